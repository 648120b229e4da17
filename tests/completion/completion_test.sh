#!/usr/bin/env bash
# Tests of the shell completion in completions/.
#
#   completion_test.sh SHELL SOURCE_DIR
#
# SHELL is one of:
#   bash  loads kavuno.bash and calls its function with COMP_WORDS and COMP_CWORD set, as bash
#         does, for each row of a table of command lines and the answers expected
#   zsh   zsh reads _kavuno without a syntax error, compinit takes it as kavuno's completion, and
#         an interactive zsh on a pseudo-terminal (zsh_complete.zsh) offers what each row of a
#         table expects
#   fish  fish reads kavuno.fish without a syntax error, and `complete -C` answers each row of a
#         table as expected
#
# The command lines run in a scratch directory that holds directories to complete, a program
# directory prog/ with a stream directory of three playlists, and programs on PATH. Exits with 77
# (skipped) when the shell is missing.
set -euo pipefail

shell=$1
source_dir=$2

if ! command -v "$shell" >/dev/null; then
    echo "$shell is missing (scripts/install-deps installs it); skipping"
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
checked=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The working directory:
#   bin/kvplayer-one, bin/kvplayer-two  executables; bin/kvplayer-data is not one
#   bin/kvplayer-dir/                   a directory
#   bin/kavuno -> ../prog/kavuno        the program along PATH, through a link
#   music/                              four playlists
#   my radio/                           two playlists
#   prog/kavuno, prog/streams/          the program and its default stream directory: three
#                                       playlists (one hidden, one in capitals), and what is none
#   prog-ini/kavuno, prog-ini/kavuno.ini  a program whose settings name music/ as its directory
#   file.txt                            a file, which is no directory
mkdir "$scratch/work"
cd "$scratch/work"
mkdir -p bin/kvplayer-dir music "my radio" prog/streams prog-ini/streams
for name in kvplayer-one kvplayer-two; do
    printf '#!/bin/sh\n' >"bin/$name"
    chmod +x "bin/$name"
done
printf 'data\n' >bin/kvplayer-data
printf '#!/bin/sh\n' >prog/kavuno
cp prog/kavuno prog-ini/kavuno
chmod +x prog/kavuno prog-ini/kavuno
ln -s ../prog/kavuno bin/kavuno
touch music/{1,2,3,4}.m3u "my radio"/{a,b}.m3u prog-ini/streams/only.m3u
touch prog/streams/{a.m3u,B.M3U,.hidden.m3u,.m3u,notes.txt,list.m3u8}
printf '[Other]\ndirectory = elsewhere\n[Settings]\nDirectory = %s/music\n' "$PWD" >prog-ini/kavuno.ini
touch file.txt
export PATH="$PWD/bin:/usr/bin:/bin"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_DATA_HOME="$scratch/home/data"
mkdir -p "$HOME"

all_options='-h|--help|-a|--autoplay|-d|--directory|-p|--player|--debug'

case $shell in
bash)
    # shellcheck source=/dev/null
    source "$source_dir/completions/kavuno.bash"
    [[ $(complete -p kavuno) == "complete -F _kavuno kavuno" ]] || fail "kavuno's completion is: $(complete -p kavuno)"

    # Each row: the words of the command line as bash splits them ("=" is a word of its own, as
    # COMP_WORDBREAKS has it), the last being the one completed; then, after a tab, the answers
    # expected, sorted, separated by "|".
    while IFS=$'\t' read -r line expected; do
        [[ -n $line ]] || continue
        eval "COMP_WORDS=($line)"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=${COMP_WORDS[*]}
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        # As in an interactive shell: no exit on a failing command, unset variables are empty.
        set +eu
        _kavuno kavuno "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        set -eu
        answers=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
        expected=$(tr '|' '\n' <<<"$expected" | LC_ALL=C sort | paste -sd '|')
        checked=$((checked + 1))
        [[ $answers == "$expected" ]] || fail "[$line]: '$answers', expected '$expected'"
    done <<ROWS
kavuno ''	$all_options
kavuno -	$all_options
kavuno --d	--directory|--debug
kavuno --deb	--debug
kavuno --di	--directory
kavuno --debug ''	$all_options
kavuno something	
kavuno -- ''	
kavuno -- -	
kavuno -d ''	bin|music|my radio|prog|prog-ini
kavuno -d m	music|my radio
kavuno --directory mu	music
kavuno --dir mu	music
kavuno --dir = mu	music
kavuno --dir = ''	bin|music|my radio|prog|prog-ini
kavuno --dir=mu	--dir=music
kavuno --d mu	
kavuno -d file	
kavuno -p kvplayer	kvplayer-one|kvplayer-two
kavuno --pl kvplayer	kvplayer-one|kvplayer-two
kavuno --player = kvplayer-o	kvplayer-one
kavuno -p bin/kvp	bin/kvplayer-dir|bin/kvplayer-one|bin/kvplayer-two
prog/kavuno -a ''	1|2|3
prog/kavuno -a 2	2
prog/kavuno --auto ''	1|2|3
kavuno -a ''	1|2|3
prog/kavuno -d music -a ''	1|2|3|4
prog/kavuno -dmusic --au ''	1|2|3|4
prog/kavuno --dir = music --auto = ''	1|2|3|4
prog/kavuno -d "'my radio'" -a ''	1|2
prog/kavuno -d 'my\\ radio' -a ''	1|2
prog/kavuno -d music -d '' -a ''	1|2|3|4
prog-ini/kavuno -a ''	1|2|3|4
prog-ini/kavuno -d prog-ini/streams -a ''	1
prog/kavuno -d empty -a ''	
ROWS
    ;;

zsh)
    zsh -n "$source_dir/completions/_kavuno" || fail "zsh -n finds errors in _kavuno"
    # compinit reads the #compdef line of each file along fpath.
    mkdir "$scratch/functions"
    cp "$source_dir/completions/_kavuno" "$scratch/functions/"
    registered=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2"; print -r -- $_comps[kavuno]' \
        zsh "$scratch/functions" "$scratch/zcompdump" 2>&1) || fail "zsh with compinit failed: $registered"
    checked=$((checked + 1))
    [[ $registered == _kavuno ]] || fail "compinit gives kavuno the completion '$registered'"

    # Each row: a command line, the cursor at its end; then, after a tab, the matches expected,
    # sorted, separated by "|". zsh_complete.zsh completes each in an interactive zsh.
    rows=$(
        cat <<'ROWS'
kavuno -	--autoplay|--debug|--directory|--help|--player|-a|-d|-h|-p
kavuno --d	--debug|--directory
kavuno --di	--directory
kavuno x	
kavuno -- -	
kavuno -d m	music|my\ radio
kavuno --directory mu	music
kavuno --dir mu	music
kavuno --dir=mu	music
kavuno -p kvplayer-	kvplayer-one|kvplayer-two
kavuno --pl kvplayer-	kvplayer-one|kvplayer-two
kavuno -a 	1|2|3
prog/kavuno --auto 	1|2|3
prog/kavuno -d music -a 	1|2|3|4
prog/kavuno -dmusic --au 	1|2|3|4
prog/kavuno --dir=music --au=	1|2|3|4
prog/kavuno -d 'my radio' -a 	1|2
prog-ini/kavuno -a 	1|2|3|4
ROWS
    )
    answers=$(cut -f 1 <<<"$rows" | zsh -f "$source_dir/tests/completion/zsh_complete.zsh" "$scratch/functions") ||
        fail "zsh_complete.zsh failed"
    while IFS=$'\t' read -r line expected <&3 && IFS= read -r answer <&4; do
        checked=$((checked + 1))
        [[ $answer == "$expected" ]] || fail "[$line]: '$answer', expected '$expected'"
    done 3<<<"$rows" 4<<<"$answers"
    ;;

fish)
    fish --no-execute "$source_dir/completions/kavuno.fish" || fail "fish --no-execute finds errors in kavuno.fish"

    # Each row: a command line, the cursor at its end; then, after a tab, the answers expected
    # (without their descriptions), sorted, separated by "|".
    while IFS=$'\t' read -r line expected; do
        [[ -n $line ]] || continue
        answers=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$source_dir/completions/kavuno.fish" "$line" |
            cut -f 1 | LC_ALL=C sort | paste -sd '|') || fail "fish failed on [$line]"
        expected=$(tr '|' '\n' <<<"$expected" | LC_ALL=C sort | paste -sd '|')
        checked=$((checked + 1))
        [[ $answers == "$expected" ]] || fail "[$line]: '$answers', expected '$expected'"
    done <<'ROWS'
kavuno --	--autoplay|--debug|--directory|--help|--player
kavuno --d	--debug|--directory
kavuno --di	--directory
kavuno -d m	music/|my radio/
kavuno --directory mu	music/
kavuno --dir mu	music/
kavuno --dir=mu	--dir=music/
kavuno -p kvplayer	kvplayer-one|kvplayer-two
kavuno --pl kvplayer	kvplayer-one|kvplayer-two
prog/kavuno -a 	1|2|3
prog/kavuno --auto 	1|2|3
kavuno -a 	1|2|3
prog/kavuno -d music -a 	1|2|3|4
prog/kavuno -dmusic --au 	1|2|3|4
prog/kavuno --dir=music --autoplay=	--autoplay=1|--autoplay=2|--autoplay=3|--autoplay=4
prog/kavuno --dir 'my radio' --au=	--au=1|--au=2
prog-ini/kavuno -a 	1|2|3|4
ROWS
    ;;

*)
    echo "unknown shell: $shell" >&2
    exit 2
    ;;
esac

if ((failures > 0)); then
    echo "$failures of $checked check(s) failed" >&2
    exit 1
fi
echo "$shell: $checked checks passed"
