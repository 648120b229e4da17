# bash completion for kavuno                                       -*- shell-script -*-
# SPDX-License-Identifier: MIT
#
# Completes the options, with long options also in any unambiguous shortened form (--dir, as the
# program takes it), directories after -d, programs after -p (names along PATH, or paths to
# executable files), and after -a the menu numbers of the stream directory the run would list:
# the one of the last -d on the line, else the `directory` of kavuno.ini beside the program, else
# streams beside it. Needs nothing but bash; bash-completion loads it by the command's name.

# Prints the long name of the option WORD names (-d, --directory, --dir, ...), or nothing for a
# word that names none or more than one.
_kavuno_option()
{
    local word=$1 name found=
    case $word in
    -a) word=--autoplay ;;
    -d) word=--directory ;;
    -p) word=--player ;;
    -h) word=--help ;;
    esac
    [[ $word == --?* ]] || return 0
    for name in autoplay directory player debug help; do
        if [[ --$name == "$word" ]]; then
            printf '%s\n' "$name"
            return 0
        fi
        if [[ --$name == "$word"* ]]; then
            [[ -z $found ]] || return 0
            found=$name
        fi
    done
    [[ -z $found ]] || printf '%s\n' "$found"
}

# Prints WORD as the shell would pass it: quotes and backslashes removed, a leading ~/ expanded.
_kavuno_dequote()
{
    local word=$1
    case $word in
    \'*\') word=${word:1:${#word}-2} ;;
    \"*\") word=${word:1:${#word}-2} ;;
    *) word=${word//\\/} ;;
    esac
    [[ $word == "~/"* ]] && word=$HOME/${word#"~/"}
    printf '%s\n' "$word"
}

# Prints the menu numbers of the stream directory a run of the command line would list.
_kavuno_menu_numbers()
(
    local directory= given=false word option i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -- ]] && break
        if [[ $word == -d?* ]]; then
            word=$(_kavuno_dequote "${word#-d}")
            [[ -n $word ]] && directory=$word given=true
            continue
        fi
        option=$(_kavuno_option "${word%%=*}")
        [[ $option == directory ]] || continue
        if [[ $word == *=* ]]; then
            word=${word#*=}
        elif [[ ${COMP_WORDS[i + 1]} == = ]] && ((i + 2 < COMP_CWORD)); then
            i=$((i + 2))
            word=${COMP_WORDS[i]}
        elif ((i + 1 < COMP_CWORD)); then
            i=$((i + 1))
            word=${COMP_WORDS[i]}
        else
            continue
        fi
        word=$(_kavuno_dequote "$word")
        [[ -n $word ]] && directory=$word given=true
    done

    if ! $given; then
        # The program's directory, through the links that lead to the executable.
        local program
        program=$(_kavuno_dequote "${COMP_WORDS[0]}")
        [[ $program == */* ]] || program=$(type -P -- "$program") || return 0
        program=$(readlink -f -- "$program") || return 0
        local program_dir=${program%/*}
        directory=$program_dir/streams
        # The directory setting, if kavuno.ini gives one in the plain form key = value.
        local line section= value
        shopt -s nocasematch
        if [[ -r $program_dir/kavuno.ini ]]; then
            while IFS= read -r line || [[ -n $line ]]; do
                line=${line%$'\r'}
                if [[ $line =~ ^\[(.*)\][[:space:]]*$ ]]; then
                    section=${BASH_REMATCH[1]}
                elif [[ $section == Settings && $line =~ ^[[:space:]]*directory[[:space:]]*[=:][[:space:]]*(.*)$ ]]; then
                    value=${BASH_REMATCH[1]}
                    value=${value%"${value##*[![:space:]]}"}
                    [[ $value == *%* ]] && return 0
                    directory=${value:-.}
                fi
            done <"$program_dir/kavuno.ini"
        fi
        shopt -u nocasematch
    fi

    # A playlist is an entry whose name ends in .m3u in any letter case after at least one
    # character; hidden ones count.
    shopt -s nullglob dotglob nocaseglob
    local playlists=("$directory"/?*.m3u)
    ((${#playlists[@]} > 0)) && seq 1 "${#playlists[@]}"
)

_kavuno()
{
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]} prefix= option= i

    # Nothing follows "--": the program takes no arguments.
    for ((i = 1; i < cword; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done

    # The option whose value is being completed: --opt=VALUE (one word, or three when "=" breaks
    # words, as it does by default), or a value-taking option in the word before.
    if [[ $cur == = && $cword -ge 2 ]]; then
        option=$(_kavuno_option "${COMP_WORDS[cword - 1]}")
        cur=
    elif [[ $cword -ge 3 && ${COMP_WORDS[cword - 1]} == = ]]; then
        option=$(_kavuno_option "${COMP_WORDS[cword - 2]}")
    elif [[ $cur == --*=* ]]; then
        option=$(_kavuno_option "${cur%%=*}")
        prefix=${cur%%=*}=
        cur=${cur#*=}
    elif [[ $cword -ge 2 ]]; then
        option=$(_kavuno_option "${COMP_WORDS[cword - 1]}")
        case $option in autoplay | directory | player) ;; *) option= ;; esac
    fi

    COMPREPLY=()
    case $option in
    directory)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        ;;
    player)
        compopt -o filenames 2>/dev/null
        if [[ $cur == */* ]]; then
            # A path: directories to go on with, and executable files.
            local file
            while IFS= read -r file; do
                [[ -d $file || -x $file ]] && COMPREPLY+=("$file")
            done < <(compgen -f -- "$cur")
        else
            # A name: the executable files along PATH.
            local directory file IFS=:
            for directory in $PATH; do
                for file in "${directory:-.}/$cur"*; do
                    [[ -f $file && -x $file ]] && COMPREPLY+=("${file##*/}")
                done
            done
            IFS=$' \t\n'
            mapfile -t COMPREPLY < <(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u)
            [[ -n ${COMPREPLY[0]} ]] || COMPREPLY=()
        fi
        ;;
    autoplay)
        mapfile -t COMPREPLY < <(compgen -W "$(_kavuno_menu_numbers)" -- "$cur")
        ;;
    help | debug)
        # These take no value.
        ;;
    *)
        if [[ $cur == -* || -z $cur ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-h --help -a --autoplay -d --directory -p --player --debug' -- "$cur")
        fi
        ;;
    esac

    if [[ -n $prefix ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    fi
    return 0
}

complete -F _kavuno kavuno
