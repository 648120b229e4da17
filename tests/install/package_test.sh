#!/usr/bin/env bash
# Tests of the Debian package and the .tar.gz that cpack makes.
#
#   package_test.sh CASE BUILD_DIR SOURCE_DIR PACKAGES_DIR VERSION REVISION MAINTAINER SANITIZED HARDENED
#
# CASE is one of:
#   make      runs cpack, putting the packages into PACKAGES_DIR (the other cases read them there)
#   contents  what the packages hold: control fields, files, links, conffiles, maintainer scripts,
#             documentation
#   upgrade   the Debian package installed with dpkg into a scratch root: the samples come into
#             the stream directory on the first installation; the administrator's edits, additions
#             and deletions survive an upgrade to a newer version that changes the samples, with no
#             question asked; remove, purge and installing again
#   lint      lintian -EvIL +pedantic reports nothing but what the overrides explain, and the
#             packaged executable is hardened (hardening-check); for builds with HARDENED ON only
#
# SANITIZED is ON when the build uses the sanitizers, whose run-time libraries the package then
# depends on as well. Exits with 77 (skipped) when a tool the case needs is missing.
set -euo pipefail

case_name=$1
build_dir=$2
source_dir=$3
packages=$4
version=$5
revision=$6
maintainer=$7
sanitized=$8
hardened=$9
network=${10}
xspf=${11}

deb_version=$version-$revision

needs() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing (scripts/install-deps --all installs it); skipping"
            exit 77
        fi
    done
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "$case_name: all checks passed"
    exit 0
}

# The sample playlists of the source tree, by name, one a line, sorted.
sample_names() {
    (cd "$source_dir/streams" && printf '%s\n' *.m3u | LC_ALL=C sort)
}

# The package with its version in its name, which kavuno.deb leads to.
versioned_deb() {
    local name
    name=$(readlink "$packages/kavuno.deb") || {
        echo "FAIL: $packages/kavuno.deb is no link; run the make case first" >&2
        exit 1
    }
    printf '%s\n' "$packages/$name"
}

if [[ $case_name == make ]]; then
    needs cpack dpkg-deb dpkg-shlibdeps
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

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

case $case_name in
contents)
    needs dpkg-deb
    arch=$(dpkg --print-architecture)
    samples=$(sample_names)
    languages=$(cd "$source_dir/po" && printf '%s\n' *.po | sed 's/\.po$//' | LC_ALL=C sort)

    # Each package once, with its version in its name, and a link without the version to it.
    for row in "kavuno.deb kavuno_${deb_version}_$arch.deb" \
        "kavuno-Linux.tar.gz kavuno-$version-Linux.tar.gz"; do
        read -r stable named <<<"$row"
        [[ -f $packages/$named && ! -L $packages/$named ]] || fail "no package $named"
        [[ $(readlink "$packages/$stable" || true) == "$named" ]] || fail "$stable does not lead to $named"
    done
    others=$(cd "$packages" && find . -mindepth 1 ! -name cpack.log -printf '%P\n' | LC_ALL=C sort)
    expected=$(printf '%s\n' kavuno.deb "kavuno_${deb_version}_$arch.deb" kavuno-Linux.tar.gz \
        "kavuno-$version-Linux.tar.gz" | LC_ALL=C sort)
    [[ $others == "$expected" ]] || fail "cpack made:"$'\n'"$others"

    # --- The Debian package ---
    deb=$(versioned_deb)
    field() { dpkg-deb --field "$deb" "$1"; }
    [[ $(field Package) == kavuno ]] || fail "Package: $(field Package)"
    [[ $(field Version) == "$deb_version" ]] || fail "Version: $(field Version)"
    [[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer: $(field Maintainer)"
    [[ $(field Recommends) == mpv ]] || fail "Recommends: $(field Recommends)"
    [[ -z $(field Pre-Depends) ]] || fail "Pre-Depends: $(field Pre-Depends)"

    # Depends: the C and C++ run-time libraries, utf8proc for kavuno-stations' tables, libcurl and
    # expat for kavuno-stations where it is built with them, and nothing else (the sanitizers'
    # libraries in a sanitizer build).
    depends=$(field Depends)
    allowed='^(libc6|libgcc-s1|libstdc\+\+6|libutf8proc2|libcurl4|libexpat1)$'
    [[ $sanitized == ON ]] && allowed='^(libc6|libgcc-s1|libstdc\+\+6|libutf8proc2|libcurl4|libexpat1|libasan[0-9]+|libubsan[0-9]+)$'
    needed_libraries=(libc6 'libstdc++6' libutf8proc2)
    [[ $network == ON ]] && needed_libraries+=(libcurl4)
    [[ $xspf == ON ]] && needed_libraries+=(libexpat1)
    for needed in "${needed_libraries[@]}"; do
        grep -qE "(^|, )${needed//+/\\+}( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
    done
    while IFS= read -r dependency; do
        name=${dependency%% *}
        [[ $name =~ $allowed ]] || fail "Depends names $dependency"
    done < <(printf '%s\n' "${depends//, /$'\n'}")

    # The file list: type, owner and path (with its link target) of each entry but directories.
    contents=$(dpkg-deb --contents "$deb")
    listing=$(awk '{
        type = substr($1, 1, 1); owner = $2; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, "");
        if (type != "d") print type " " owner " " $0 }' <<<"$contents" | LC_ALL=C sort)
    expected=$(
        cat <<'ENTRIES'
l root/root ./usr/bin/kavuno -> ../lib/kavuno/kavuno
- root/root ./usr/lib/kavuno/kavuno
- root/root ./usr/lib/kavuno/kavuno-stations
l root/root ./usr/bin/kavuno-stations -> ../lib/kavuno/kavuno-stations
- root/root ./usr/share/man/man1/kavuno-stations.1.gz
l root/root ./usr/lib/kavuno/kavuno.ini -> /etc/kavuno/kavuno.ini
l root/root ./usr/lib/kavuno/streams -> /etc/kavuno/streams
- root/root ./usr/lib/kavuno/kavuno.ini.example
- root/root ./etc/kavuno/kavuno.ini
- root/root ./usr/share/man/man1/kavuno.1.gz
- root/root ./usr/share/bash-completion/completions/kavuno
- root/root ./usr/share/zsh/vendor-completions/_kavuno
- root/root ./usr/share/fish/vendor_completions.d/kavuno.fish
- root/root ./usr/share/doc/kavuno/copyright
- root/root ./usr/share/doc/kavuno/changelog.Debian.gz
- root/root ./usr/share/doc/kavuno/changelog.gz
- root/root ./usr/share/doc/kavuno/README.md.gz
- root/root ./usr/share/lintian/overrides/kavuno
ENTRIES
        while IFS= read -r name; do
            echo "- root/root ./usr/share/kavuno/streams/$name"
        done <<<"$samples"
        while IFS= read -r language; do
            echo "- root/root ./usr/lib/kavuno/locale/$language/LC_MESSAGES/kavuno.mo"
        done <<<"$languages"
    )
    expected=$(LC_ALL=C sort <<<"$expected")
    [[ $listing == "$expected" ]] ||
        fail "the package's files differ from what is expected:"$'\n'"$(diff <(echo "$expected") - <<<"$listing")"
    for program in kavuno kavuno-stations; do
        grep -q "^-rwxr-xr-x .* \./usr/lib/kavuno/$program\$" <<<"$contents" || fail "$program is not mode 755"
    done
    bad_modes=$(grep '^-' <<<"$contents" | grep -v '^-rw-r--r-- \|^-rwxr-xr-x .* \./usr/lib/kavuno/kavuno\(-stations\)\?$' || true)
    [[ -z $bad_modes ]] || fail "files of other modes:"$'\n'"$bad_modes"

    # The settings file is the only conffile: the samples are copied by postinst instead, so that
    # an upgrade never asks about them.
    dpkg-deb --control "$deb" "$scratch/control"
    [[ $(cat "$scratch/control/conffiles" 2>/dev/null) == /etc/kavuno/kavuno.ini ]] ||
        fail "conffiles: $(cat "$scratch/control/conffiles" 2>/dev/null)"
    for script in postinst postrm; do
        [[ -x $scratch/control/$script ]] || fail "no executable $script"
        sh -n "$scratch/control/$script" || fail "$script is no valid sh script"
    done
    for script in preinst prerm; do
        [[ ! -e $scratch/control/$script ]] || fail "an unexpected $script"
    done

    # The contents.
    dpkg-deb --extract "$deb" "$scratch/root"
    root=$scratch/root
    doc=$root/usr/share/doc/kavuno
    cmp -s "$source_dir/kavuno.ini.example" "$root/etc/kavuno/kavuno.ini" ||
        fail "/etc/kavuno/kavuno.ini is not the example"
    while IFS= read -r name; do
        cmp -s "$source_dir/streams/$name" "$root/usr/share/kavuno/streams/$name" ||
            fail "the sample $name differs"
    done <<<"$samples"
    gzip -dc "$root/usr/share/man/man1/kavuno.1.gz" | cmp -s - "$build_dir/kavuno.1" ||
        fail "the packaged manual page differs from the built one"
    gzip -dc "$doc/README.md.gz" | cmp -s - "$source_dir/README.md" || fail "README.md.gz is not README.md"
    gzip -dc "$doc/changelog.gz" | cmp -s - "$source_dir/CHANGELOG.md" || fail "changelog.gz is not CHANGELOG.md"
    for copy in usr/share/bash-completion/completions/kavuno:kavuno.bash \
        usr/share/zsh/vendor-completions/_kavuno:_kavuno usr/share/fish/vendor_completions.d/kavuno.fish:kavuno.fish; do
        cmp -s "$source_dir/completions/${copy#*:}" "$root/${copy%%:*}" || fail "${copy%%:*} differs"
    done
    [[ $("$root/usr/lib/kavuno/kavuno" -h) == "usage: kavuno "* ]] || fail "the packaged kavuno -h failed"

    # The newest entry of the upstream changelog is this version.
    newest=$(grep -m 1 '^## ' "$source_dir/CHANGELOG.md" || true)
    [[ $newest == "## $version" || $newest == "## $version "* ]] ||
        fail "CHANGELOG.md's newest entry is '$newest', not version $version"

    # The Debian changelog: one entry, this version, signed by the maintainer.
    changelog=$(gzip -dc "$doc/changelog.Debian.gz")
    [[ $(head -n 1 <<<"$changelog") == "kavuno ($deb_version) "* ]] ||
        fail "changelog.Debian starts: $(head -n 1 <<<"$changelog")"
    grep -q "^ -- $maintainer  [A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]\{4\} [0-9:]\{8\} +0000$" <<<"$changelog" ||
        fail "changelog.Debian has no trailer line by $maintainer:"$'\n'"$changelog"

    # copyright: machine-readable, Expat for every file, and the licence text of LICENSE.
    copyright=$doc/copyright
    [[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
        fail "copyright is not in the machine-readable format"
    holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
    [[ $holder == "2026 The KaVuNo developers" ]] || fail "LICENSE names '$holder'"
    for line in "Files: *" "Copyright: $holder" "License: Expat" "Upstream-Contact: $maintainer"; do
        grep -qxF "$line" "$copyright" || fail "copyright lacks '$line'"
    done
    license_text=$(awk '/^License: Expat$/ { paragraphs++; next } paragraphs == 2' "$copyright" | sed 's/^ //; s/^\.$//')
    expected_text=$(sed '1,/^Copyright (c)/d' "$source_dir/LICENSE" | sed '/./,$!d')
    [[ $license_text == "$expected_text" ]] ||
        fail "copyright's licence text differs from LICENSE:"$'\n'"$(diff <(echo "$expected_text") - <<<"$license_text")"

    # Each override of lintian comes with its reason, the comment line above it.
    previous=
    overrides=0
    while IFS= read -r line; do
        if [[ $line == kavuno:* ]]; then
            overrides=$((overrides + 1))
            [[ $previous == "# "?* ]] || fail "the override '$line' has no reason above it"
        fi
        previous=$line
    done <"$root/usr/share/lintian/overrides/kavuno"
    ((overrides > 0)) || fail "no overrides read"

    # --- The .tar.gz ---
    mkdir "$scratch/unpacked"
    tar -xzf "$packages/kavuno-Linux.tar.gz" -C "$scratch/unpacked"
    tree="$scratch/unpacked/kavuno-$version-Linux"
    [[ -d $tree ]] || fail "the archive's top directory is not kavuno-$version-Linux: $(ls "$scratch/unpacked")"
    [[ $(readlink "$tree/bin/kavuno") == ../lib/kavuno/kavuno ]] || fail "the archive's bin/kavuno is no launcher"
    [[ -x $tree/lib/kavuno/kavuno ]] || fail "the archive lacks the executable"
    [[ ! -e $tree/lib/kavuno/kavuno.ini ]] || fail "the archive holds a kavuno.ini, which unpacking would overwrite"
    cmp -s "$source_dir/kavuno.ini.example" "$tree/lib/kavuno/kavuno.ini.example" || fail "the archive's example differs"
    for directory in lib/kavuno/streams share/kavuno/streams; do
        [[ $(find "$tree/$directory" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort) == "$samples" ]] ||
            fail "the archive's $directory/ is not the samples"
    done
    while IFS= read -r language; do
        [[ -f $tree/lib/kavuno/locale/$language/LC_MESSAGES/kavuno.mo ]] || fail "the archive lacks the $language catalog"
    done <<<"$languages"
    cmp -s "$build_dir/kavuno.1" "$tree/share/man/man1/kavuno.1" || fail "the archive's manual page differs"
    for file in share/bash-completion/completions/kavuno share/zsh/site-functions/_kavuno \
        share/fish/vendor_completions.d/kavuno.fish share/doc/kavuno/LICENSE; do
        [[ -f $tree/$file ]] || fail "the archive lacks $file"
    done
    [[ $("$tree/bin/kavuno" -h) == "usage: kavuno "* ]] || fail "the archive's bin/kavuno -h failed"
    ;;

upgrade)
    needs dpkg dpkg-deb
    deb=$(versioned_deb)
    root=$scratch/root
    streams=$root/etc/kavuno/streams
    shipped=$root/usr/share/kavuno/streams
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"

    # dpkg on the scratch root, as an administrator runs it: no answers given in advance and
    # none to be had (standard input is empty), so a question about a configuration file would
    # fail the run. The maintainer scripts run outside a chroot, with DPKG_ROOT set; the scratch
    # root has none of the package's dependencies.
    run_dpkg() {
        local log=$scratch/dpkg.out status=0
        dpkg --root="$root" --log="$scratch/dpkg.log" --force-script-chrootless --force-depends \
            --force-not-root --force-unsafe-io "$@" </dev/null >"$log" 2>&1 || status=$?
        if ((status != 0)); then
            cat "$log" >&2
            fail "dpkg $* ended with status $status"
        fi
        if grep -q 'Configuration file\|conffile' "$log"; then
            fail "dpkg $* spoke of a configuration file:"$'\n'"$(cat "$log")"
        fi
    }
    package_status() {
        dpkg-query --admindir="$root/var/lib/dpkg" --showformat='${db:Status-Abbrev}${Version}' \
            --show kavuno 2>/dev/null || true
    }

    mapfile -t samples < <(sample_names)
    ((${#samples[@]} >= 3)) || fail "the test needs three samples or more"
    edited=${samples[0]}
    deleted=${samples[1]}
    changed=${samples[2]}

    # The first installation: the stream directory with every sample, and the settings file.
    run_dpkg --install "$deb"
    [[ $(package_status) == "ii $deb_version" ]] || fail "after the installation: $(package_status)"
    installed=$(find "$streams" -mindepth 1 -printf '%f\n' | LC_ALL=C sort)
    [[ $installed == "$(sample_names)" ]] || fail "the stream directory holds:"$'\n'"$installed"
    for name in "${samples[@]}"; do
        cmp -s "$source_dir/streams/$name" "$streams/$name" || fail "the installed sample $name differs"
    done
    cmp -s "$source_dir/kavuno.ini.example" "$root/etc/kavuno/kavuno.ini" || fail "kavuno.ini is not the example"

    # The administrator edits a sample and the settings, deletes a sample and adds a station.
    printf '#EXTM3U\nhttps://example.org/edited\n' >"$streams/$edited"
    rm "$streams/$deleted"
    printf 'https://example.org/own\n' >"$streams/99-Own station.m3u"
    printf '[Settings]\nplayer = my-player\n' >"$root/etc/kavuno/kavuno.ini"
    cp -a "$streams" "$scratch/streams.before"

    # A newer version of the package, whose samples changed: the one edited here, another one,
    # and a new one.
    newer_version="$deb_version+1"
    dpkg --compare-versions "$newer_version" gt "$deb_version" || fail "$newer_version is not newer"
    dpkg-deb --raw-extract "$deb" "$scratch/newer"
    sed -i "s/^Version: .*/Version: $newer_version/" "$scratch/newer/DEBIAN/control"
    for name in "$edited" "$changed"; do
        printf '#EXTM3U\nhttps://example.org/changed\n' >"$scratch/newer/usr/share/kavuno/streams/$name"
    done
    printf 'https://example.org/new\n' >"$scratch/newer/usr/share/kavuno/streams/50-New.m3u"
    (cd "$scratch/newer" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
        >"$scratch/newer/DEBIAN/md5sums"
    dpkg-deb --root-owner-group --build "$scratch/newer" "$scratch/newer.deb" >/dev/null

    # The upgrade asks nothing and leaves the stream directory and the settings as they were,
    # while the shipped samples are the new ones.
    run_dpkg --install "$scratch/newer.deb"
    [[ $(package_status) == "ii $newer_version" ]] || fail "after the upgrade: $(package_status)"
    diff -r "$scratch/streams.before" "$streams" >/dev/null ||
        fail "the upgrade changed the stream directory:"$'\n'"$(diff -r "$scratch/streams.before" "$streams" || true)"
    [[ $(cat "$root/etc/kavuno/kavuno.ini") == $'[Settings]\nplayer = my-player' ]] ||
        fail "the upgrade changed kavuno.ini"
    [[ $(cat "$shipped/$changed") == *example.org/changed ]] || fail "the upgrade did not bring the new samples"
    [[ -f $shipped/50-New.m3u ]] || fail "the upgrade did not bring the added sample"

    # Removing keeps the administrator's files; installing again adds no sample.
    run_dpkg --remove kavuno
    [[ $(package_status) == "rc $newer_version" ]] || fail "after the removal: $(package_status)"
    diff -r "$scratch/streams.before" "$streams" >/dev/null || fail "the removal changed the stream directory"
    [[ -f $root/etc/kavuno/kavuno.ini ]] || fail "the removal removed kavuno.ini"
    run_dpkg --install "$scratch/newer.deb"
    diff -r "$scratch/streams.before" "$streams" >/dev/null ||
        fail "installing after a removal changed the stream directory"

    # A purge removes the samples, edited or not, and the settings, but keeps the station the
    # administrator added.
    run_dpkg --purge kavuno
    [[ -z $(package_status) ]] || fail "after the purge: $(package_status)"
    installed=$(find "$root/etc/kavuno" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
    [[ $installed == $'streams\nstreams/99-Own station.m3u' ]] || fail "after the purge, /etc/kavuno holds:"$'\n'"$installed"
    [[ ! -e $root/var/lib/kavuno ]] || fail "the purge left /var/lib/kavuno"
    if [[ -e $root/usr/lib/kavuno || -e $shipped ]]; then
        fail "the purge left the program's files"
    fi

    # After a purge, the next installation is a first one again; with nothing left in
    # /etc/kavuno, the purge removes it whole.
    rm "$streams/99-Own station.m3u"
    run_dpkg --install "$scratch/newer.deb"
    installed=$(find "$streams" -mindepth 1 -printf '%f\n' | LC_ALL=C sort)
    [[ $installed == "$(printf '%s\n' "${samples[@]}" 50-New.m3u | LC_ALL=C sort)" ]] ||
        fail "installing after the purge gave:"$'\n'"$installed"
    run_dpkg --purge kavuno
    [[ ! -e $root/etc/kavuno ]] || fail "the purge left: $(find "$root/etc/kavuno")"
    ;;

lint)
    if [[ $hardened != ON ]]; then
        echo "this build is not hardened (KAVUNO_HARDENING, the release and package presets); skipping"
        exit 77
    fi
    needs lintian hardening-check dpkg-deb readelf cc
    deb=$(versioned_deb)

    # Every tag lintian knows, pedantic and experimental ones too: nothing may be reported but
    # what the overrides in the package explain.
    report=$(lintian -EvIL +pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    # (The overrides of what depends on the code of the day, misspellings read in machine code and
    # calls left unfortified, may find nothing to override in another build.)
    tags=$(grep '^[EWIPX]: ' <<<"$report" |
        grep -v -e '^I: kavuno: unused-override spelling-error-in-binary \* \[usr/lib/kavuno/kavuno-stations\]' \
            -e '^I: kavuno: unused-override hardening-no-fortify-functions \[usr/lib/kavuno/kavuno\]' || true)
    [[ -z $tags ]] || fail "lintian reports:"$'\n'"$report"
    overridden=$(lintian -EvIL +pedantic --show-overrides "$deb" 2>&1 | grep -c '^O: ' || true)
    ((overridden > 0)) || fail "lintian read no override from the package"

    # The packaged executable, as dpkg installs it.
    dpkg-deb --extract "$deb" "$scratch/root"
    executable=$scratch/root/usr/lib/kavuno/kavuno
    # A call becomes a checked one only where the compiler knows the buffer's size but cannot
    # prove the call in bounds; with no such call, hardening-check cannot tell, so the flag is checked where it is given, in the compile
    # commands of the program's sources. The marks of control-flow protection need a C library
    # whose start files carry them (Debian 12's do not): required where a program built here
    # gets them.
    skip=(--nofortify)
    printf 'int main(void) { return 0; }\n' >"$scratch/probe.c"
    if ! cc -fcf-protection -o "$scratch/probe" "$scratch/probe.c" 2>/dev/null ||
        ! readelf -n "$scratch/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
        skip+=(--nocfprotection)
    fi
    for executable in "$executable" "$scratch/root/usr/lib/kavuno/kavuno-stations"; do
        hardening-check "${skip[@]}" "$executable" || fail "hardening-check ${skip[*]} $executable failed"
    done

    commands=$(grep -o '"command": "[^"]*"' "$build_dir/compile_commands.json" | grep -F "$source_dir/src/" || true)
    [[ -n $commands ]] || fail "no compile commands of the program's sources"
    unfortified=$(grep -v -- '-D_FORTIFY_SOURCE=[23] ' <<<"$commands" || true)
    [[ -z $unfortified ]] || fail "sources compiled without _FORTIFY_SOURCE:"$'\n'"$unfortified"
    ;;

*)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac

finish
