#!/usr/bin/env bash
# The manual pages render without a warning, the install puts programs,
# stripped, pages, icon and licence where users and desktops look, the
# pages name the licence where the install put it, the uninstall takes
# away all it put, and the Debian
# package carries them with no dependency beyond the C library, with its
# copyright file and changelog, signed by its maintainer, in a form that
# Debian's tools accept.
set -u
source_dir=$(realpath "$1")
build=$(realpath "$2")
sanitized=${3:-OFF}  # a sanitizer build links the sanitizers' runtimes
. "$source_dir/tests/lib.sh"
require man cpack dpkg-deb dpkg-parsechangelog identify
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
/opt/fax/share/doc/faxprint/copyright
/opt/fax/share/icons/hicolor/32x32/apps/stripflip.png
/opt/fax/share/man/man1/markglean.1.gz
/opt/fax/share/man/man1/stripflip.1.gz"
check "install layout" same "$(cd "$work/root" && find . -type f | sed 's/^\.//' | sort)" "$expected"
check "installed stripflip runs" "$work/root/opt/fax/bin/stripflip" --help > /dev/null
stripped() { ! readelf -S "$1" | grep -q -e '\.symtab' -e '\.debug_'; }
for program in stripflip markglean; do
  check "installed $program is stripped" stripped "$work/root/opt/fax/bin/$program"
done
licence_named() {  # the path of the licence that a gzipped page names
  zcat "$1" | sed -n 's/^\.IR \\%\(.*\) \.$/\1/p'
}
for page in stripflip markglean; do
  installed="$work/root/opt/fax/share/man/man1/$page.1.gz"
  check "installed $page.1 is the page, the licence under the prefix" same "$(zcat "$installed")" \
    "$(sed 's|/usr/share/doc/faxprint/copyright|/opt/fax/share/doc/faxprint/copyright|' "$source_dir/man/$page.1")"
  check "installed $page.1 names the installed licence" [ -f "$work/root$(licence_named "$installed")" ]
done
check "icon is 32 by 32 in at most 16 colours" same \
  "$(identify -format '%w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' \
    "$work/root/opt/fax/share/icons/hicolor/32x32/apps/stripflip.png")" "32 32 3 4"

# The copyright file is in Debian's machine-readable format and holds the
# whole of LICENSE: its copyright line and, indented, its text.
copyright="$work/root/opt/fax/share/doc/faxprint/copyright"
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

maintainer=$(sed -n 's/^FAXPRINT_MAINTAINER:[A-Z]*=//p' "$build/CMakeCache.txt")
signers() {  # the maintainers who signed the entries of a changelog, each once
  dpkg-parsechangelog -l "$1" --format rfc822 --all 2> /dev/null | sed -n 's/^Maintainer: //p' | sort -u
}
dates() {  # the dates of a changelog's entries
  dpkg-parsechangelog -l "$1" --format rfc822 --all 2> /dev/null | sed -n 's/^Date: //p'
}
lintian_clean() {  # shows lintian's report when it finds an error or fails
  local report
  report=$(lintian --fail-on error "$1" 2>&1) || { printf '%s\n' "$report"; return 1; }
}
(cd "$build" && cpack -G DEB -B "$work/deb" > "$work/cpack.log" 2>&1)
check "cpack builds the package" [ -f "$work"/deb/faxprint_*.deb ]
deb=$(ls "$work"/deb/faxprint_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  if [ "$sanitized" = OFF ]; then
    check "package depends on the C library alone" same "$(dpkg-deb -f "$deb" Depends | sed 's/ (.*)//')" libc6
  fi
  check "package name and section" same "$(dpkg-deb -f "$deb" Package Section | tr '\n' ' ')" \
    "Package: faxprint Section: utils "
  check "package contents" same \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's/^\.//' | sort)" \
    "$(printf '%s\n' "$expected" /opt/fax/share/doc/faxprint/changelog.gz | sed 's|^/opt/fax|/usr|' | sort)"
  dpkg-deb -x "$deb" "$work/x"
  for page in stripflip markglean; do
    check "packaged $page.1 names the packaged licence" same \
      "$(licence_named "$work/x/usr/share/man/man1/$page.1.gz")" /usr/share/doc/faxprint/copyright
  done
  check "maintainer is FAXPRINT_MAINTAINER" same "$(dpkg-deb -f "$deb" Maintainer)" "$maintainer"
  check "changelog signed by FAXPRINT_MAINTAINER" same \
    "$(signers "$work/x/usr/share/doc/faxprint/changelog.gz")" "$maintainer"
fi

# cpack given a real address, in a build whose umask keeps files private:
# the changelog is one that dpkg reads, of the package's version, every
# entry signed by that address; the modes are 0755 for directories and
# programs and 0644 for the rest; and lintian finds no error.
jane="Jane Doe <jane@example.org>"
(cd "$build" && umask 077 && cpack -G DEB -B "$work/real" -D CPACK_DEBIAN_PACKAGE_MAINTAINER="$jane" \
  > "$work/cpack.log" 2>&1)
real=$(ls "$work"/real/faxprint_*.deb 2>/dev/null | head -n 1)
check "cpack builds the package with a real address" [ -n "$real" ]
if [ -n "$real" ]; then
  check "maintainer is the address given" same "$(dpkg-deb -f "$real" Maintainer)" "$jane"
  dpkg-deb -x "$real" "$work/real/x"
  log="$work/real/x/usr/share/doc/faxprint/changelog.gz"
  check "changelog.gz is gzip" gzip -t "$log"
  check "dpkg reads the changelog without a complaint" same \
    "$(dpkg-parsechangelog -l "$log" 2>&1 > /dev/null || echo failed)" ""
  check "changelog is of the package's version" same \
    "$(dpkg-parsechangelog -l "$log" -S Version 2> /dev/null)" "$(dpkg-deb -f "$real" Version)"
  check "every changelog entry signed by the address given" same \
    "$(signers "$log")" "$jane"
  check "changelog dates have the right weekdays" same "$(dates "$log")" \
    "$(dates "$log" | while read -r d; do date -u -R -d "$d"; done)"
  check "modes in the package" same \
    "$(dpkg-deb -c "$real" | awk '{ print $1, $NF }' | grep -v -e '^drwxr-xr-x .*/$' \
        -e '^-rwxr-xr-x ./usr/bin/' -e '^-rw-r--r-- ./usr/share/')" ""
  if [ "$sanitized" = OFF ] && command -v lintian > /dev/null; then
    check "lintian finds no error" lintian_clean "$real"
  fi
fi

finish
