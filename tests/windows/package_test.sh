#!/usr/bin/env bash
# Tests of the Windows packages that cpack makes, run under Wine.
#
#   package_test.sh CASE BUILD_DIR SOURCE_DIR PACKAGES_DIR VERSION WINE WINEPREFIX
#
# CASE is one of:
#   make       runs cpack, putting the ZIP and the installer into PACKAGES_DIR (the other cases
#              read them there)
#   zip        the portable ZIP holds the program directory, and the program unpacked from it
#              lists the samples and answers 0 with "Bye!"
#   installer  a silent installation into a scratch directory: the program directory, the
#              Start-menu entry and the entry among the installed programs; the installed program
#              answers 0 with "Bye!"; installing again keeps the user's settings and playlists;
#              a silent uninstallation removes the program and leaves the user's files
#
# Exits with 77 (skipped) where makensis or Wine is missing.
set -euo pipefail

case_name=$1
build_dir=$2
source_dir=$3
packages=$4
version=$5
wine=$6
export WINEPREFIX=$7
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The sample playlists of the source tree, by name, one a line, sorted.
sample_names() {
    (cd "$source_dir/streams" && printf '%s\n' *.m3u | LC_ALL=C sort)
}

# The program directory's files, one a line, sorted: the executables, the catalogs, the example
# settings, the licence and the README.
program_files() {
    printf '%s\n' kavuno.exe kavuno-stations.exe kavuno.ini.example LICENSE.txt README.md
    local po
    for po in "$source_dir"/po/*.po; do
        printf 'locale/%s/LC_MESSAGES/kavuno.mo\n' "$(basename "$po" .po)"
    done
}

# Runs a Windows program under Wine, bounded in time.
run_wine() {
    timeout 300 "$wine" "$@"
}

# Runs the program at PATH from its directory with "0" as its input, and checks that it lists the
# samples and says goodbye.
check_runs() {
    local program=$1 output status=0
    output=$(cd "$(dirname "$program")" && printf '0\n' | run_wine "$program" 2>&1 | tr -d '\r') || status=$?
    [[ $status -eq 0 ]] || fail "$program ended with status $status:"$'\n'"$output"
    grep -qx 'Program number (0 to exit): Bye!' <<<"$output" || fail "$program did not answer 0 with Bye!:"$'\n'"$output"
    local first
    first=$(sample_names | head -n 1)
    first=${first%.m3u}
    grep -qx "1. ${first#[0-9][0-9]-}" <<<"$output" || fail "$program did not list the samples:"$'\n'"$output"
}

if [[ $case_name == make ]]; then
    if ! command -v makensis >/dev/null; then
        echo "makensis is missing (scripts/install-deps --all installs it); skipping"
        exit 77
    fi
    rm -rf "$packages"
    mkdir -p "$packages"
    if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$packages" >"$packages/cpack.log" 2>&1; then
        cat "$packages/cpack.log" >&2
        echo "FAIL: cpack" >&2
        exit 1
    fi
    rm -rf "$packages/_CPack_Packages"
    ls -l "$packages"
    exit 0
fi

if [[ ! -x $wine ]]; then
    echo "Wine is missing (scripts/install-deps --all installs it); skipping"
    exit 77
fi
if [[ ! -e $packages/kavuno-win64.exe ]]; then
    echo "makensis is missing, so no packages were made; skipping"
    exit 77
fi

# Paths without spaces: the installer takes /D= only unquoted.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[[ $scratch != *" "* ]] || {
    echo "FAIL: the scratch directory $scratch holds a space" >&2
    exit 1
}

case $case_name in
zip)
    for row in "kavuno-win64.zip kavuno-$version-win64.zip" "kavuno-win64.exe kavuno-$version-win64.exe"; do
        read -r stable named <<<"$row"
        [[ -f $packages/$named && ! -L $packages/$named ]] || fail "no package $named"
        [[ $(readlink "$packages/$stable" || true) == "$named" ]] || fail "$stable does not lead to $named"
    done

    (cd "$scratch" && cmake -E tar xf "$packages/kavuno-win64.zip")
    tree=$scratch/kavuno-$version-win64
    [[ -d $tree ]] || fail "the ZIP's top directory is not kavuno-$version-win64: $(ls "$scratch")"
    expected=$( (program_files && sample_names | sed 's|^|streams/|') | LC_ALL=C sort)
    held=$(cd "$tree" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [[ $held == "$expected" ]] || fail "the ZIP differs from what is expected:"$'\n'"$(diff <(echo "$expected") - <<<"$held")"
    cmp -s "$source_dir/kavuno.ini.example" "$tree/kavuno.ini.example" || fail "the ZIP's example differs"
    while IFS= read -r name; do
        cmp -s "$source_dir/streams/$name" "$tree/streams/$name" || fail "the ZIP's streams/$name differs"
    done < <(sample_names)
    check_runs "$tree/kavuno.exe"
    ;;

installer)
    directory=$scratch/KaVuNo
    windows_directory="Z:${directory//\//\\}"
    uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KaVuNo'
    start_menu_entry() {
        find "$WINEPREFIX/drive_c/users" -path '*/Start Menu/Programs/KaVuNo.lnk' 2>/dev/null || true
    }
    # A stale entry of an earlier run that failed half-way goes first.
    while IFS= read -r entry; do
        [[ -n $entry ]] && rm -f "$entry"
    done < <(start_menu_entry)

    run_wine "$packages/kavuno-win64.exe" /S "/D=$windows_directory" || fail "the installer failed"
    expected=$( (program_files && printf '%s\n' Uninstall.exe kavuno.ini &&
        sample_names | sed 's|^|streams/|' && sample_names | sed 's|^|samples/|') | LC_ALL=C sort)
    held=$(cd "$directory" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [[ $held == "$expected" ]] || fail "the installation differs from what is expected:"$'\n'"$(diff <(echo "$expected") - <<<"$held")"
    cmp -s "$source_dir/kavuno.ini.example" "$directory/kavuno.ini" || fail "kavuno.ini is not the example"
    [[ -n $(start_menu_entry) ]] || fail "no Start-menu entry"
    registered=$(run_wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r') || fail "no entry among the installed programs"
    grep -q "DisplayVersion *REG_SZ *$version\$" <<<"$registered" || fail "the entry does not name version $version:"$'\n'"$registered"
    grep -qF "UninstallString    REG_SZ    \"$windows_directory\\Uninstall.exe\"" <<<"$registered" ||
        fail "the entry's uninstaller is not the installed one:"$'\n'"$registered"
    check_runs "$directory/kavuno.exe"

    # The user edits the settings and a sample, deletes a sample and adds a station; installing
    # again keeps it all.
    mapfile -t samples < <(sample_names)
    printf '[Settings]\r\nplayer = vlc\r\n' >"$directory/kavuno.ini"
    printf 'https://example.org/edited\r\n' >"$directory/streams/${samples[0]}"
    rm "$directory/streams/${samples[1]}"
    printf 'https://example.org/own\r\n' >"$directory/streams/99-Own.m3u"
    cp -a "$directory/streams" "$scratch/streams.before"
    cp "$directory/kavuno.ini" "$scratch/kavuno.ini.before"
    run_wine "$packages/kavuno-win64.exe" /S "/D=$windows_directory" || fail "installing again failed"
    diff -r "$scratch/streams.before" "$directory/streams" >/dev/null || fail "installing again changed streams\\"
    cmp -s "$scratch/kavuno.ini.before" "$directory/kavuno.ini" || fail "installing again changed kavuno.ini"

    # The uninstaller copies itself away and returns at once; it is done when it is gone.
    run_wine "$directory/Uninstall.exe" /S || fail "the uninstaller failed"
    deadline=$((SECONDS + 120))
    while [[ -e $directory/Uninstall.exe ]] && ((SECONDS < deadline)); do
        sleep 0.2
    done
    [[ ! -e $directory/Uninstall.exe ]] || fail "the uninstaller did not finish within 120 s"
    held=$(cd "$directory" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    expected=$( (echo kavuno.ini && cd "$scratch/streams.before" && find . -type f -printf 'streams/%P\n') | LC_ALL=C sort)
    [[ $held == "$expected" ]] || fail "after the uninstallation the directory holds:"$'\n'"$held"
    diff -r "$scratch/streams.before" "$directory/streams" >/dev/null || fail "the uninstallation changed streams\\"
    cmp -s "$scratch/kavuno.ini.before" "$directory/kavuno.ini" || fail "the uninstallation changed kavuno.ini"
    [[ -z $(start_menu_entry) ]] || fail "the Start-menu entry is left: $(start_menu_entry)"
    if run_wine reg query "$uninstall_key" >/dev/null 2>&1; then
        fail "the entry among the installed programs is left"
    fi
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
