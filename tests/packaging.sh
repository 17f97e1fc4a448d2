#!/usr/bin/env bash
# The manual pages render without a warning; `make install` puts the
# programs, stripped, the pages, the icon and the licence where users and
# desktops look, the pages naming the licence where it put it, and `make
# uninstall` takes away all it put. `make deb` builds the Debian source
# package from the files git tracks and its binary packages from that,
# with debhelper: lintian finds neither an error nor a warning, every
# compile and link has the hardening flags, the programs are stripped
# into the -dbgsym package, the package holds what it should with the
# right modes, its changelog is the project's, signed by the maintainer
# debian/control names, and it installs and purges cleanly in a scratch
# root.
set -u
source_dir=$(realpath "$1")
build=$(realpath "$2")
. "$source_dir/tests/lib.sh"
require man dpkg-deb dpkg-parsechangelog dpkg-buildpackage dh lintian identify readelf git
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for page in stripflip markglean; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$source_dir/man/$page.1" 2>&1 > /dev/null)
  check "$page.1 renders without warnings" same "$warnings" ""
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES CAVEATS; do
    check "$page.1 has $section" grep -q "^\.SH $section\$" "$source_dir/man/$page.1"
  done
done

# As `make install PREFIX=/opt/fax` does it.
DESTDIR="$work/root" cmake --install "$build" --prefix /opt/fax --strip > /dev/null
expected="/opt/fax/bin/markglean
/opt/fax/bin/stripflip
/opt/fax/lib/cups/filter/markglean-cups
/opt/fax/share/doc/faxprint/copyright
/opt/fax/share/doc/faxprint/examples/markglean-cups.ppd
/opt/fax/share/icons/hicolor/32x32/apps/stripflip.png
/opt/fax/share/man/man1/markglean.1.gz
/opt/fax/share/man/man1/stripflip.1.gz"
check "install layout" same "$(cd "$work/root" && find . -type f | sed 's/^\.//' | sort)" "$expected"
check "installed stripflip runs" "$work/root/opt/fax/bin/stripflip" --help > /dev/null
stripped() { ! readelf -S "$1" | grep -q -e '\.symtab' -e '\.debug_'; }
for program in bin/stripflip bin/markglean lib/cups/filter/markglean-cups; do
  check "installed $program is stripped" stripped "$work/root/opt/fax/$program"
done
licence_named() {  # the path of the licence that a gzipped page names
  zcat "$1" | sed -n 's/^\.IR \\%\(.*\) \.$/\1/p'
}
for page in stripflip markglean; do
  installed="$work/root/opt/fax/share/man/man1/$page.1.gz"
  check "installed $page.1 is the page, its documents under the prefix" same "$(zcat "$installed")" \
    "$(sed 's|/usr/share/doc/faxprint/|/opt/fax/share/doc/faxprint/|' "$source_dir/man/$page.1")"
  check "installed $page.1 names the installed licence" [ -f "$work/root$(licence_named "$installed")" ]
done
check "installed markglean.1 names the installed example" \
  [ -f "$work/root$(zcat "$work/root/opt/fax/share/man/man1/markglean.1.gz" |
    sed -n 's/^\.I \\%\(.*markglean\\-cups.ppd\)$/\1/p' | head -n 1 | sed 's/\\-/-/g')" ]
check "icon is 32 by 32 in at most 16 colours" same \
  "$(identify -format '%w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' \
    "$work/root/opt/fax/share/icons/hicolor/32x32/apps/stripflip.png")" "32 32 3 4"

# The copyright file, debian/copyright as installed, is in Debian's
# machine-readable format and holds the whole of LICENSE: its copyright
# line and, indented, its text.
copyright="$work/root/opt/fax/share/doc/faxprint/copyright"
check "copyright file is debian/copyright" cmp -s "$copyright" "$source_dir/debian/copyright"
check "copyright file: machine-readable format" same "$(head -n 1 "$copyright")" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
check "copyright file: every file under ISC" same \
  "$(sed -n '/^Files:/,/^License:/p' "$copyright")" \
  "$(printf 'Files: *\nCopyright: %s\nLicense: ISC' "$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")")"
check "copyright file: the licence text in full" same \
  "$(sed -n '/^License: ISC/,$p' "$copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//')" \
  "$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")"

make -s -C "$source_dir" uninstall DESTDIR="$work/root" PREFIX=/opt/fax > /dev/null 2>&1
check "uninstall leaves no file" same "$(cd "$work/root" && find . -type f)" ""
check "uninstall takes the package's folder" [ ! -e "$work/root/opt/fax/share/doc/faxprint" ]
check "uninstall leaves the shared folders" [ -d "$work/root/opt/fax/share/man/man1" ]

# The packages, as `make deb` builds them, in a build folder of the test's
# own; it fails when lintian finds an error or a warning.
out=$work/b/deb
if ! make -C "$source_dir" deb BUILD="$work/b" > "$work/deb.log" 2>&1; then
  check "make deb builds the packages, and lintian accepts them" false
  tail -n 40 "$work/deb.log"
  finish
  exit
fi
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
check "make deb's outputs" same "$(cd "$out" && ls -p | grep -v /$)" \
  "$(printf '%s\n' "faxprint-dbgsym_${version}_$arch.deb" "faxprint_$version.dsc" \
    "faxprint_$version.tar.xz" "faxprint_${version}_$arch.buildinfo" \
    "faxprint_${version}_$arch.changes" "faxprint_${version}_$arch.deb" | LC_ALL=C sort)"
check "lintian said nothing but infos" same "$(grep -E '^(E|W): ' "$work/deb.log")" ""

# The source package: native, built by debhelper at the compat level of
# Debian stable, of the files git tracks.
dsc="$out/faxprint_$version.dsc"
check "source format" same "$(sed -n 's/^Format: //p' "$dsc")" "3.0 (native)"
check "built with debhelper's compat level 13" grep -q '^Build-Depends:.*debhelper-compat (= 13)' "$dsc"
check "the source package holds the files git tracks, but for git's own" same \
  "$(tar -tJf "$out/faxprint_$version.tar.xz" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)" \
  "$(git -C "$source_dir" ls-files | grep -v -x -F .gitignore | LC_ALL=C sort)"

# The hardening flags dpkg-buildflags gives, on every compile and link of
# the programs, and what they make of them.
compiles=$(grep -c -E '^/usr/bin/c\+\+ .* -c ' "$work/deb.log")
check "the package build compiles" [ "$compiles" -gt 0 ]
check "every compile fortified, its stack protected" same \
  "$(grep -E '^/usr/bin/c\+\+ .* -c ' "$work/deb.log" | grep -c -e '-D_FORTIFY_SOURCE=2 .*-fstack-protector-strong\|-fstack-protector-strong .*-D_FORTIFY_SOURCE=2')" \
  "$compiles"
for program in stripflip markglean markglean-cups; do
  check "$program linked with relro and bindnow" \
    grep -q -E "^/usr/bin/c\+\+ .*-Wl,-z,relro -Wl,-z,now .* -o $program " "$work/deb.log"
done

deb="$out/faxprint_${version}_$arch.deb"
dbgsym="$out/faxprint-dbgsym_${version}_$arch.deb"
maintainer=$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")
check "package name and section" same "$(dpkg-deb -f "$deb" Package Section | tr '\n' ' ')" \
  "Package: faxprint Section: utils "
check "package version" same "$(dpkg-deb -f "$deb" Version)" "$version"
check "package depends on the C library alone" same \
  "$(dpkg-deb -f "$deb" Depends | sed 's/ (.*)//')" libc6
check "maintainer is debian/control's" same "$(dpkg-deb -f "$deb" Maintainer)" "$maintainer"
check "package contents" same \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's/^\.//' | sort)" \
  "$(printf '%s\n' "$expected" /opt/fax/share/doc/faxprint/changelog.gz \
      /opt/fax/lib/tmpfiles.d/faxprint.conf | sed 's|^/opt/fax|/usr|' | sort)"
check "the package has the filter's spool folder" \
  grep -q -x '\./var/spool/faxprint/' <(dpkg-deb -c "$deb" | awk '{ print $NF }')
check "its tmpfiles rule is debian/faxprint.tmpfiles" same \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/tmpfiles.d/faxprint.conf)" \
  "$(cat "$source_dir/debian/faxprint.tmpfiles")"
check "modes and owners in the package" same \
  "$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $NF }' | grep -v -e '^drwxr-xr-x root/root .*/$' \
      -e '^-rwxr-xr-x root/root ./usr/bin/' -e '^-rwxr-xr-x root/root ./usr/lib/cups/filter/' \
      -e '^-rw-r--r-- root/root ./usr/share/' -e '^-rw-r--r-- root/root ./usr/lib/tmpfiles.d/')" ""
dpkg-deb -x "$deb" "$work/x"
dpkg-deb -x "$dbgsym" "$work/dbg"
for program in bin/stripflip bin/markglean lib/cups/filter/markglean-cups; do
  binary=$work/x/usr/$program
  check "packaged $program is stripped" stripped "$binary"
  check "packaged $program is a position-independent executable" \
    grep -q 'Type: *DYN' <(readelf -h "$binary")
  check "packaged $program is bound now" grep -q 'BIND_NOW' <(readelf -d "$binary")
  check "packaged $program has a read-only relocation segment" grep -q 'GNU_RELRO' <(readelf -l "$binary")
  id=$(readelf -n "$binary" | sed -n 's/.*Build ID: //p')
  check "faxprint-dbgsym holds $program's debug symbols" \
    grep -q '\.debug_info' <(readelf -S "$work/dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>&1)
done
for page in stripflip markglean; do
  check "packaged $page.1 names the packaged licence" same \
    "$(licence_named "$work/x/usr/share/man/man1/$page.1.gz")" /usr/share/doc/faxprint/copyright
done

# The changelog in the package is debian/changelog: one that dpkg reads,
# of the package's version, every entry signed by the maintainer, its
# dates on the right weekdays.
log="$work/x/usr/share/doc/faxprint/changelog.gz"
signers() {  # the maintainers who signed the entries of a changelog, each once
  dpkg-parsechangelog -l "$1" --format rfc822 --all 2> /dev/null | sed -n 's/^Maintainer: //p' | sort -u
}
dates() {  # the dates of a changelog's entries
  dpkg-parsechangelog -l "$1" --format rfc822 --all 2> /dev/null | sed -n 's/^Date: //p'
}
check "changelog is debian/changelog" same "$(zcat "$log")" "$(cat "$source_dir/debian/changelog")"
check "dpkg reads the changelog without a complaint" same \
  "$(dpkg-parsechangelog -l "$log" 2>&1 > /dev/null || echo failed)" ""
check "changelog is of the package's version" same "$(dpkg-parsechangelog -l "$log" -S Version)" \
  "$version"
check "every changelog entry signed by the maintainer" same "$(signers "$log")" "$maintainer"
check "changelog dates have the right weekdays" same "$(dates "$log")" \
  "$(dates "$log" | while read -r d; do date -u -R -d "$d"; done)"

# Installed and purged in a scratch root of its own, maintainer scripts
# and all (run outside it, with DPKG_ROOT set, as dpkg does for a root
# without a shell); the C library and the user lp stand outside it.
root=$work/scratch
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
scratch_dpkg() {
  dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" \
    > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; return 1; }
}
check "the package installs" scratch_dpkg --install "$deb"
check "it is installed" same "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Status}' faxprint)" \
  "install ok installed"
check "its files are where the package put them" same \
  "$(cd "$root" && find usr -type f | sed 's|^|/|' | sort)" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's/^\.//' | sort)"
check "the filter's spool folder is lp's, readable by the group lp" same \
  "$(stat -c %U:%G:%a "$root/var/spool/faxprint" 2> /dev/null)" lp:lp:750
check "the installed markglean runs" same "$("$root/usr/bin/markglean" --version)" \
  "$(printf 'markglean 1.0 (faxprint %s)\r' "$version")"
check "the package purges" scratch_dpkg --purge faxprint
check "nothing of it is left" same "$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print)" \
  "$(printf '%s\n' . ./var ./var/lib)"

finish
