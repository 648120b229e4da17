#!/usr/bin/env bash
# Makes the Debian package and the .tar.gz with cpack in a temporary directory and checks what
# they hold.
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION SANITIZED NETWORK XSPF
#
# SANITIZED is ON when the build uses the sanitizers, whose run-time libraries the package then
# depends on as well; NETWORK and XSPF are ON when kavuno-stations is built with its network side
# (libcurl) and with XSPF (expat), which it then depends on. Exits with 77 (skipped) where
# dpkg-deb is missing.
set -euo pipefail

build_dir=$1
source_dir=$2
version=$3
sanitized=$4
network=$5
xspf=$6

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing (scripts/install-deps installs it); skipping"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi

samples=$(cd "$source_dir/streams" && printf '%s\n' *.m3u | LC_ALL=C sort)
languages=$(cd "$source_dir/po" && printf '%s\n' *.po | sed 's/\.po$//' | LC_ALL=C sort)

# --- The Debian package ---
debs=("$scratch"/out/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    fail "cpack made no single .deb: ${debs[*]}"
else
    deb=${debs[0]}
    [[ $(basename "$deb") == kavuno_${version}_$(dpkg --print-architecture).deb ]] ||
        fail "the package is named $(basename "$deb")"

    field() { dpkg-deb --field "$deb" "$1"; }
    [[ $(field Package) == kavuno ]] || fail "Package: $(field Package)"
    [[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
    [[ $(field Recommends) == mpv ]] || fail "Recommends: $(field Recommends)"
    [[ -z $(field Pre-Depends) ]] || fail "Pre-Depends: $(field Pre-Depends)"

    # Depends: the C and C++ run-time libraries, those of kavuno-stations' network side (libcurl)
    # and XSPF reader (expat) where they are built, and nothing else (the sanitizers' libraries
    # in a sanitizer build).
    depends=$(field Depends)
    allowed='libc6|libgcc-s1|libstdc\+\+6'
    needed=(libc6 'libstdc\+\+6')
    [[ $sanitized == ON ]] && allowed+='|libasan[0-9]+|libubsan[0-9]+'
    if [[ $network == ON ]]; then
        allowed+='|libcurl[0-9]+(-gnutls|-nss)?'
        needed+=('libcurl[0-9]+(-gnutls|-nss)?')
    fi
    if [[ $xspf == ON ]]; then
        allowed+='|libexpat1'
        needed+=(libexpat1)
    fi
    allowed="^($allowed)$"
    for library in "${needed[@]}"; do
        grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
    done
    while IFS= read -r dependency; do
        name=${dependency%% *}
        [[ $name =~ $allowed ]] || fail "Depends names $dependency"
    done < <(printf '%s\n' "${depends//, /$'\n'}")

    # The file list: type, owner and path (with its link target) of each entry.
    contents=$(dpkg-deb --contents "$deb")
    listing=$(awk '{
        type = substr($1, 1, 1); owner = $2; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, "");
        print type " " owner " " $0 }' <<<"$contents")
    expect_entry() {
        grep -qxF -- "$1" <<<"$listing" || fail "the package lacks '$1'"
    }
    expect_entry "- root/root ./usr/lib/kavuno/kavuno"
    expect_entry "l root/root ./usr/bin/kavuno -> ../lib/kavuno/kavuno"
    expect_entry "l root/root ./usr/lib/kavuno/kavuno.ini -> /etc/kavuno/kavuno.ini"
    expect_entry "l root/root ./usr/lib/kavuno/streams -> /etc/kavuno/streams"
    expect_entry "- root/root ./usr/lib/kavuno/kavuno.ini.example"
    expect_entry "- root/root ./etc/kavuno/kavuno.ini"
    expect_entry "- root/root ./usr/share/man/man1/kavuno.1.gz"
    expect_entry "- root/root ./usr/lib/kavuno/kavuno-stations"
    expect_entry "l root/root ./usr/bin/kavuno-stations -> ../lib/kavuno/kavuno-stations"
    expect_entry "- root/root ./usr/share/man/man1/kavuno-stations.1.gz"
    while IFS= read -r name; do
        expect_entry "- root/root ./etc/kavuno/streams/$name"
    done <<<"$samples"
    while IFS= read -r language; do
        expect_entry "- root/root ./usr/lib/kavuno/locale/$language/LC_MESSAGES/kavuno.mo"
    done <<<"$languages"
    for program in kavuno kavuno-stations; do
        grep -q "^-rwxr-xr-x .* \./usr/lib/kavuno/$program\$" <<<"$contents" ||
            fail "the executable $program is not mode 755"
    done
    others=$(grep -vE '^(d|[-l] root/root \./(etc/kavuno/|usr/lib/kavuno/|usr/bin/kavuno(-stations)? |usr/share/man/man1/kavuno(-stations)?\.1\.gz$))' \
        <<<"$listing" || true)
    [[ -z $others ]] || fail "the package holds more:"$'\n'"$others"

    # Every file under /etc is a conffile, and only those are.
    dpkg-deb --control "$deb" "$scratch/control"
    conffiles=$(LC_ALL=C sort "$scratch/control/conffiles" 2>/dev/null || true)
    etc_files=$(grep '^- ' <<<"$listing" | cut -d ' ' -f 3- | sed -n 's|^\./etc/|/etc/|p' | LC_ALL=C sort)
    [[ -n $conffiles && $conffiles == "$etc_files" ]] ||
        fail "conffiles:"$'\n'"$conffiles"$'\n'"files under /etc:"$'\n'"$etc_files"

    # The contents: the settings file is the example, the manual page the one in doc/, and the
    # executable runs.
    dpkg-deb --extract "$deb" "$scratch/root"
    cmp -s "$source_dir/kavuno.ini.example" "$scratch/root/etc/kavuno/kavuno.ini" ||
        fail "/etc/kavuno/kavuno.ini is not the example"
    for program in kavuno kavuno-stations; do
        gzip -dc "$scratch/root/usr/share/man/man1/$program.1.gz" | cmp -s - "$source_dir/doc/$program.1" ||
            fail "the packaged manual page differs from doc/$program.1"
        [[ $("$scratch/root/usr/lib/kavuno/$program" -h) == "usage: $program "* ]] ||
            fail "the packaged $program -h failed"
    done
fi

# --- The .tar.gz ---
archives=("$scratch"/out/*.tar.gz)
if [[ ${#archives[@]} -ne 1 || ! -f ${archives[0]} ]]; then
    fail "cpack made no single .tar.gz: ${archives[*]}"
else
    mkdir "$scratch/unpacked"
    tar -xzf "${archives[0]}" -C "$scratch/unpacked"
    top=$(ls "$scratch/unpacked")
    tree="$scratch/unpacked/$top"
    for program in kavuno kavuno-stations; do
        [[ $(readlink "$tree/bin/$program") == ../lib/kavuno/$program ]] || fail "the archive's bin/$program is no launcher"
        [[ -x $tree/lib/kavuno/$program ]] || fail "the archive lacks the executable $program"
    done
    [[ ! -e $tree/lib/kavuno/kavuno.ini ]] || fail "the archive holds a kavuno.ini, which unpacking would overwrite"
    cmp -s "$source_dir/kavuno.ini.example" "$tree/lib/kavuno/kavuno.ini.example" || fail "the archive's example differs"
    [[ $(find "$tree/lib/kavuno/streams" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort) == "$samples" ]] ||
        fail "the archive's streams/ is not the samples"
    while IFS= read -r language; do
        [[ -f $tree/lib/kavuno/locale/$language/LC_MESSAGES/kavuno.mo ]] || fail "the archive lacks the $language catalog"
    done <<<"$languages"
    for program in kavuno kavuno-stations; do
        cmp -s "$source_dir/doc/$program.1" "$tree/share/man/man1/$program.1" ||
            fail "the archive's manual page $program.1 differs"
        [[ $("$tree/bin/$program" -h) == "usage: $program "* ]] || fail "the archive's bin/$program -h failed"
    done
fi

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "packages: all checks passed"
