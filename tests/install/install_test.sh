#!/usr/bin/env bash
# Installs the built program with `cmake --install` into a temporary prefix and checks the result.
#
#   install_test.sh CASE BUILD_DIR SOURCE_DIR FAKE_PLAYER VERSION
#
# CASE is one of:
#   layout       the installed tree (program directory, samples, manual page, shell completion,
#                documentation), in a prefix with a space in its name and under DESTDIR
#   upgrade      a second install keeps the user's kavuno.ini and playlists
#   end_to_end   the installed program, started through its launcher on PATH, plays and stops
#                a stream with the fake player, reading its settings and catalogs in place
#   manual_page  groff finds nothing to warn about, the page matches the program's help and
#                names the version
set -euo pipefail

case_name=$1
build_dir=$2
source_dir=$3
fake_player=$4
version=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Installs into PREFIX (under DESTDIR when it is set), quietly unless it fails.
install_into() {
    local log="$scratch/install.log"
    if ! cmake --install "$build_dir" --prefix "$1" >"$log" 2>&1; then
        cat "$log" >&2
        echo "FAIL: cmake --install into $1" >&2
        exit 1
    fi
}

# The sample playlists of the source tree, by name, one a line, sorted.
sample_names() {
    (cd "$source_dir/streams" && printf '%s\n' *.m3u | LC_ALL=C sort)
}

# Checks that DIR holds the complete tree of a fresh install.
check_tree() {
    local root=$1 program="$1/lib/kavuno"

    [[ -f $program/kavuno && ! -L $program/kavuno && -x $program/kavuno ]] ||
        fail "$program/kavuno is not an executable file"

    if [[ -L $root/bin/kavuno ]]; then
        local target
        target=$(readlink "$root/bin/kavuno")
        [[ $target == ../lib/kavuno/kavuno ]] || fail "bin/kavuno links to '$target', not ../lib/kavuno/kavuno"
        [[ $(readlink -f "$root/bin/kavuno") == $(readlink -f "$program/kavuno") ]] ||
            fail "bin/kavuno does not lead to the installed executable"
    else
        fail "$root/bin/kavuno is not a symbolic link"
    fi

    local po language
    for po in "$source_dir"/po/*.po; do
        language=$(basename "$po" .po)
        cmp -s "$build_dir/locale/$language/LC_MESSAGES/kavuno.mo" \
            "$program/locale/$language/LC_MESSAGES/kavuno.mo" ||
            fail "the $language catalog is not installed as built"
    done
    local extra
    extra=$(find "$program/locale" -type f ! -name kavuno.mo)
    [[ -z $extra ]] || fail "locale/ holds other files: $extra"

    cmp -s "$source_dir/kavuno.ini.example" "$program/kavuno.ini.example" || fail "kavuno.ini.example differs"
    cmp -s "$source_dir/kavuno.ini.example" "$program/kavuno.ini" || fail "kavuno.ini is not the example"

    local installed
    installed=$(find "$program/streams" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
    [[ $installed == "$(sample_names)" ]] || fail "streams/ holds:"$'\n'"$installed"
    local name
    while IFS= read -r name; do
        cmp -s "$source_dir/streams/$name" "$program/streams/$name" || fail "streams/$name differs"
    done < <(sample_names)

    # The samples as shipped, for restoring one.
    installed=$(find "$root/share/kavuno/streams" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
    [[ $installed == "$(sample_names)" ]] || fail "share/kavuno/streams/ holds:"$'\n'"$installed"
    while IFS= read -r name; do
        cmp -s "$source_dir/streams/$name" "$root/share/kavuno/streams/$name" ||
            fail "share/kavuno/streams/$name differs"
    done < <(sample_names)

    # Files installed as they are in the build or source tree: each path in the prefix, then
    # the file it must equal.
    local copies=(
        share/man/man1/kavuno.1 "$build_dir/kavuno.1"
        share/man/man1/kavuno-stations.1 "$source_dir/doc/kavuno-stations.1"
        share/bash-completion/completions/kavuno "$source_dir/completions/kavuno.bash"
        share/zsh/site-functions/_kavuno "$source_dir/completions/_kavuno"
        share/fish/vendor_completions.d/kavuno.fish "$source_dir/completions/kavuno.fish"
        share/doc/kavuno/README.md "$source_dir/README.md"
        share/doc/kavuno/CHANGELOG.md "$source_dir/CHANGELOG.md"
        share/doc/kavuno/LICENSE "$source_dir/LICENSE"
    )
    local i
    for ((i = 0; i < ${#copies[@]}; i += 2)); do
        cmp -s "${copies[i + 1]}" "$root/${copies[i]}" || fail "${copies[i]} is not ${copies[i + 1]}"
    done

    # And nothing else.
    local expected
    expected=$(
        printf '%s\n' bin/kavuno lib/kavuno/kavuno lib/kavuno/kavuno.ini lib/kavuno/kavuno.ini.example
        printf '%s\n' bin/kavuno-stations lib/kavuno/kavuno-stations
        for ((i = 0; i < ${#copies[@]}; i += 2)); do printf '%s\n' "${copies[i]}"; done
        for po in "$source_dir"/po/*.po; do
            printf 'lib/kavuno/locale/%s/LC_MESSAGES/kavuno.mo\n' "$(basename "$po" .po)"
        done
        sample_names | sed 's|^|lib/kavuno/streams/|'
        sample_names | sed 's|^|share/kavuno/streams/|'
    )
    installed=$(cd "$root" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
    [[ $installed == "$(LC_ALL=C sort <<<"$expected")" ]] ||
        fail "the tree differs from what is expected:"$'\n'"$(diff <(LC_ALL=C sort <<<"$expected") - <<<"$installed")"
}

case $case_name in
layout)
    prefix="$scratch/a prefix/with spaces"
    install_into "$prefix"
    check_tree "$prefix"
    if command -v man >/dev/null; then
        found=$(MANPATH="$prefix/share/man" man -w kavuno 2>/dev/null || true)
        [[ $found == "$prefix/share/man/man1/kavuno.1" ]] || fail "man -w kavuno gives '$found'"
    fi
    # The help works through the link and leaves the tree as it is.
    before=$(cd "$prefix" && find . | LC_ALL=C sort)
    help=$(cd "$scratch" && "$prefix/bin/kavuno" -h) || fail "kavuno -h through the launcher failed"
    [[ $help == usage:\ kavuno* ]] || fail "kavuno -h printed: $help"
    [[ $(cd "$prefix" && find . | LC_ALL=C sort) == "$before" ]] || fail "kavuno -h changed the installed tree"

    # Staged installs, as packagers make them: everything lands under DESTDIR.
    DESTDIR="$scratch/stage" install_into /opt/kavuno
    check_tree "$scratch/stage/opt/kavuno"
    ;;

upgrade)
    prefix="$scratch/prefix"
    program="$prefix/lib/kavuno"
    install_into "$prefix"

    # The user's own changes...
    printf '[Settings]\nplayer = my-player\n' >"$program/kavuno.ini"
    cp "$program/kavuno.ini" "$scratch/kavuno.ini.mine"
    mapfile -t samples < <(sample_names)
    first=${samples[0]}
    last=${samples[-1]}
    printf '#EXTM3U\nhttps://example.org/edited\n' >"$program/streams/$first"
    cp "$program/streams/$first" "$scratch/edited.m3u"
    printf 'https://example.org/mine\n' >"$program/streams/99-Mine.m3u"
    rm "$program/streams/$last"
    echo "stale" >>"$program/kavuno.ini.example"
    rm "$program/kavuno"

    # ...survive a second install, which brings the program's own files up to date.
    install_into "$prefix"
    cmp -s "$scratch/kavuno.ini.mine" "$program/kavuno.ini" || fail "the upgrade overwrote kavuno.ini"
    cmp -s "$scratch/edited.m3u" "$program/streams/$first" || fail "the upgrade overwrote the edited $first"
    [[ -f $program/streams/99-Mine.m3u ]] || fail "the upgrade removed an added playlist"
    [[ ! -e $program/streams/$last ]] || fail "the upgrade brought back the deleted $last"
    cmp -s "$source_dir/kavuno.ini.example" "$program/kavuno.ini.example" ||
        fail "the upgrade left a stale kavuno.ini.example"
    [[ -x $program/kavuno ]] || fail "the upgrade did not install the executable"

    # A settings file that is a link (to a dotfile, say) stays a link, and nothing is written
    # through it, even when it leads nowhere.
    for link_target in "$scratch/kavuno.ini.mine" "$scratch/nowhere.ini"; do
        rm -f "$program/kavuno.ini"
        ln -s "$link_target" "$program/kavuno.ini"
        install_into "$prefix"
        [[ $(readlink "$program/kavuno.ini") == "$link_target" ]] || fail "the link to $link_target was replaced"
        [[ ! -e $scratch/nowhere.ini ]] || fail "the install wrote through a dangling kavuno.ini link"
    done
    cmp -s <(printf '[Settings]\nplayer = my-player\n') "$scratch/kavuno.ini.mine" ||
        fail "the install wrote through the kavuno.ini link"

    # The samples come only into a stream directory without playlists. A playlist is what the
    # program lists: any letter case of .m3u, hidden names too, but not a bare ".m3u".
    # Each row: what the directory holds (| between names), and whether the samples come.
    while IFS=';' read -r holds samples_expected; do
        rm -rf "$program/streams"
        mkdir "$program/streams"
        IFS='|' read -r -a names <<<"$holds"
        for name in "${names[@]}"; do
            [[ -n $name ]] && echo "https://example.org/$name" >"$program/streams/$name"
        done
        install_into "$prefix"
        if [[ -f "$program/streams/$first" ]]; then came=yes; else came=no; fi
        [[ $came == "$samples_expected" ]] || fail "streams/ holding '$holds': samples installed: $came"
        for name in "${names[@]}"; do
            [[ -z $name || -f $program/streams/$name ]] || fail "streams/ holding '$holds' lost $name"
        done
    done <<'ROWS'
;yes
notes.txt|list.m3u8|list.pls;yes
.m3u;yes
Mine.m3u;no
LOUD.M3U;no
.hidden.m3u;no
notes.txt|a.b.M3u;no
ROWS

    # Staged installs (DESTDIR) look for the user's files under DESTDIR.
    staged="$scratch/stage/opt/kavuno/lib/kavuno"
    DESTDIR="$scratch/stage" install_into /opt/kavuno
    cp "$scratch/kavuno.ini.mine" "$staged/kavuno.ini"
    rm "$staged/streams/$last"
    DESTDIR="$scratch/stage" install_into /opt/kavuno
    cmp -s "$scratch/kavuno.ini.mine" "$staged/kavuno.ini" || fail "a staged upgrade overwrote kavuno.ini"
    [[ ! -e $staged/streams/$last ]] || fail "a staged upgrade brought back the deleted $last"

    # A missing stream directory is made anew; one that is not a directory is left alone.
    rm -rf "$program/streams"
    install_into "$prefix"
    [[ -f $program/streams/$first ]] || fail "a removed streams/ did not come back with the samples"
    rm -rf "$program/streams"
    echo "not a directory" >"$program/streams"
    install_into "$prefix"
    [[ -f $program/streams ]] || fail "a file named streams was replaced"
    ;;

end_to_end)
    prefix="$scratch/prefix"
    program="$prefix/lib/kavuno"
    install_into "$prefix"
    # The fake player comes from the installed kavuno.ini, which also switches debug output on.
    sed -i -e "s|^player = mpv\$|player = $fake_player|" -e 's/^debug = no$/debug = yes/' "$program/kavuno.ini"
    grep -qx "player = $fake_player" "$program/kavuno.ini" || fail "could not set the player in kavuno.ini"

    # A "clear" that prints nothing, so that no terminal is needed.
    mkdir -p "$scratch/bin" "$scratch/elsewhere"
    printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/clear"
    chmod +x "$scratch/bin/clear"

    mapfile -t samples < <(sample_names)
    first=${samples[0]}
    name=${first%.m3u}
    name=${name#[0-9][0-9]-}
    address=$(awk '!/^#/ && NF { print; exit }' "$program/streams/$first")

    # Runs the installed program by its name along PATH, from another directory, with the
    # environment variables given (NAME=value...), feeding "1", waiting until the player has
    # started, then "0". Sets $status; the output goes to $scratch/out.
    run_program() {
        local log="$scratch/player.log"
        rm -f "$log" "$scratch/input"
        mkfifo "$scratch/input"
        (
            cd "$scratch/elsewhere"
            # shellcheck disable=SC2163 # the arguments are NAME=value assignments
            export PATH="$scratch/bin:$prefix/bin:$PATH" KAVUNO_FAKE_PLAYER_LOG="$log" "$@"
            exec timeout 30 kavuno <"$scratch/input" >"$scratch/out" 2>&1
        ) &
        local pid=$!
        exec 3>"$scratch/input"
        echo 1 >&3
        local deadline=$((SECONDS + 25))
        until grep -q '^start' "$log" 2>/dev/null || ((SECONDS >= deadline)); do
            sleep 0.1
        done
        echo 0 >&3
        exec 3>&-
        status=0
        wait "$pid" || status=$?
    }

    run_program
    [[ $status -eq 0 ]] || fail "kavuno ended with status $status"
    out=$(cat "$scratch/out")
    grep -qF "Now playing: $name" <<<"$out" || fail "no 'Now playing: $name' in:"$'\n'"$out"
    grep -qF "Command: $fake_player --no-terminal $address" <<<"$out" || fail "no player command line in:"$'\n'"$out"
    grep -qF "Bye!" <<<"$out" || fail "no 'Bye!' in:"$'\n'"$out"
    if grep -qF "Unexpected error" <<<"$out"; then
        fail "the installed kavuno.ini was not read in full:"$'\n'"$out"
    fi
    start=$(awk '/^start/ { print; exit }' "$scratch/player.log")
    [[ $start == *$'\t'"$address" ]] || fail "the player did not get $address: $start"
    pid=$(cut -f 2 <<<"$start")
    grep -q "^term"$'\t'"$pid"$'\t' "$scratch/player.log" || fail "the player was not stopped with SIGTERM"
    [[ -z $(ls -A "$scratch/elsewhere") ]] || fail "kavuno wrote into its working directory"

    # The catalogs are found beside the executable too.
    bye_de=$(sed -n '/^msgid "Bye!"$/{n;s/^msgstr "\(.*\)"$/\1/p}' "$source_dir/po/de.po")
    [[ -n $bye_de ]] || fail "no German 'Bye!' in po/de.po"
    run_program LANGUAGE=de
    [[ $status -eq 0 ]] || fail "kavuno (German) ended with status $status"
    out=$(cat "$scratch/out")
    grep -qF "$bye_de" <<<"$out" || fail "no '$bye_de' in:"$'\n'"$out"
    ;;

manual_page)
    page="$build_dir/kavuno.1"
    th=$(grep '^\.TH ' "$page")
    [[ $th == *"\"KaVuNo $version\""* ]] || fail "the page's title line does not name version $version: $th"
    ! grep -q '@[A-Z_]*@' "$page" || fail "the page holds a placeholder: $(grep '@[A-Z_]*@' "$page")"
    warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null) || fail "groff failed"
    [[ -z $warnings ]] || fail "groff -ww warns:"$'\n'"$warnings"

    # The options and their help texts, as the program prints them, are all in the page.
    rendered=$(groff -man -Tascii -P-cbou -rLL=1000n "$page" 2>/dev/null | tr -s ' ')
    help=$("$build_dir/kavuno" -h)
    usage=$(head -n 1 <<<"$help")
    [[ $usage == "usage: kavuno "* ]] || fail "unexpected usage line: $usage"
    grep -qF -- "${usage#usage: }" <<<"$rendered" || fail "the synopsis is not '${usage#usage: }'"
    checked=0
    while IFS= read -r line; do
        line=${line#"${line%%[! ]*}"}
        [[ -n $line ]] || continue
        # An option line may carry its help text after two or more spaces.
        for piece in "${line%%  *}" "$(sed -n 's/^[^ ].*  \+\([^ ].*\)$/\1/p' <<<"$line")"; do
            [[ -n $piece ]] || continue
            checked=$((checked + 1))
            grep -qF -- "$(tr -s ' ' <<<"$piece")" <<<"$rendered" || fail "the manual page lacks '$piece'"
        done
    done < <(sed -n '/^options:$/,$p' <<<"$help" | tail -n +2)
    ((checked >= 10)) || fail "only $checked pieces of the help were found to check"

    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
        grep -qx "$section" <<<"$rendered" || fail "the manual page has no $section section"
    done
    for word in kavuno.ini kavuno.ini.example streams locale LANGUAGE LC_ALL LC_MESSAGES LANG PATH \
        player player_options autoplay directory language debug; do
        grep -qw -- "$word" <<<"$rendered" || fail "the manual page never mentions $word"
    done
    ;;

*)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "$case_name: all checks passed"
