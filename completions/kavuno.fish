# fish completion for kavuno
# SPDX-License-Identifier: MIT
#
# Completes the options, directories after -d, programs after -p (commands, or paths to
# executable files), and after -a the menu numbers of the stream directory the run would list:
# the one of the last -d on the line, else the `directory` of kavuno.ini beside the program, else
# streams beside it. Long options shortened to an unambiguous prefix (--dir), which the program
# takes, count as the options they stand for.

# Prints the long name of the option the word names (-d, --directory, --dir, ...); fails for a
# word that names none or more than one.
function __kavuno_option
    set -l word $argv[1]
    switch $word
        case -a
            set word --autoplay
        case -d
            set word --directory
        case -p
            set word --player
        case -h
            set word --help
    end
    string match -q -- '--?*' $word; or return 1
    set -l found
    for name in autoplay directory player debug help
        if test "--$name" = "$word"
            echo $name
            return 0
        end
        if string match -q -- "$word*" "--$name"
            test -z "$found"; or return 1
            set found $name
        end
    end
    test -n "$found"; or return 1
    echo $found
end

# True when the token before the one being completed is an option that takes a value, given in
# full or shortened: the value is being completed.
function __kavuno_value_of
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 2; or return 1
    contains -- -- $tokens; and return 1
    test "$(__kavuno_option $tokens[-1])" = $argv[1]
end

# Completes the value in a token --option=VALUE whose option is shortened (--dir=VALUE), which
# fish does not take as the option.
function __kavuno_shortened_value
    set -l token (commandline -ct)
    string match -q -- '--*=*' $token; or return
    set -l name (string replace -r -- '=.*' '' $token)
    set -l option (__kavuno_option $name); or return
    test "$name" != "--$option"; or return
    set -l value (string replace -r -- '^[^=]*=' '' $token)
    switch $option
        case autoplay
            __kavuno_menu_numbers | string replace -r -- '^' "$name="
        case directory
            __fish_complete_directories $value | string replace -r -- '^' "$name="
        case player
            __fish_complete_command
    end
end

# Prints the menu numbers of the stream directory a run of the tokens before the cursor would
# list.
function __kavuno_menu_numbers
    set -l tokens (commandline -opc)
    set -l directory
    set -l i 2
    while test $i -le (count $tokens)
        set -l word $tokens[$i]
        set i (math $i + 1)
        test "$word" = --; and break
        set -l value
        if string match -q -- '-d?*' $word
            set value (string sub -s 3 -- $word)
        else
            test "$(__kavuno_option (string replace -r -- '=.*' '' $word))" = directory; or continue
            if string match -q -- '*=*' $word
                set value (string replace -r -- '^[^=]*=' '' $word)
            else if test $i -le (count $tokens)
                set value $tokens[$i]
                set i (math $i + 1)
            else
                continue
            end
        end
        test -n "$value"; and set directory $value
    end

    if test -z "$directory"
        # The program's directory, through the links that lead to the executable.
        set -l program $tokens[1]
        string match -q -- '*/*' $program; or set program (command -s -- $program); or return 1
        set program (realpath -- $program); or return 1
        set -l program_dir (path dirname -- $program)
        set directory $program_dir/streams
        # The directory setting, if kavuno.ini gives one in the plain form key = value.
        if test -r $program_dir/kavuno.ini
            set -l section
            while read -l line
                set line (string replace -r -- '\r$' '' $line)
                if set -l header (string match -r -- '^\[(.*)\]\s*$' $line)
                    set section $header[2]
                else if test "$section" = Settings
                    and set -l setting (string match -ri -- '^\s*directory\s*[=:]\s*(.*?)\s*$' $line)
                    string match -q -- '*%*' $setting[2]; and return 1
                    set directory $setting[2]
                    test -n "$directory"; or set directory .
                end
            end <$program_dir/kavuno.ini
        end
    end

    # A playlist is an entry whose name ends in .m3u in any letter case after at least one
    # character; hidden ones count.
    set -l entries $directory/* $directory/.*
    set -l playlists (string match -ri -- '^.+\.m3u$' (path basename -- $entries))
    test (count $playlists) -gt 0; and seq (count $playlists)
end

complete -c kavuno -f
complete -c kavuno -s h -l help -d 'Show the help and exit'
complete -c kavuno -s a -l autoplay -x -a '(__kavuno_menu_numbers)' -d 'Play the stream of this menu number at start-up'
complete -c kavuno -s d -l directory -x -a '(__fish_complete_directories (commandline -ct))' -d 'Directory containing M3U files'
complete -c kavuno -s p -l player -x -a '(__fish_complete_command)' -d 'Media player executable'
complete -c kavuno -l debug -d 'Enable debug output'
# Values after long options shortened to a prefix, which fish does not take as the options.
complete -c kavuno -n '__kavuno_value_of autoplay' -x -a '(__kavuno_menu_numbers)'
complete -c kavuno -n '__kavuno_value_of directory' -x -a '(__fish_complete_directories (commandline -ct))'
complete -c kavuno -n '__kavuno_value_of player' -x -a '(__fish_complete_command)'
complete -c kavuno -n 'string match -q -- "--*=*" (commandline -ct)' -x -a '(__kavuno_shortened_value)'
