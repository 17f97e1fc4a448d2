#!/usr/bin/env bash
# The manual pages render without a warning, the install puts programs,
# pages and icon where users and desktops look, and the Debian package
# carries them with no dependency beyond the C library.
set -u
source_dir=$(realpath "$1")
build=$(realpath "$2")
sanitized=${3:-OFF}  # a sanitizer build links the sanitizers' runtimes
. "$source_dir/tests/lib.sh"
require man cpack dpkg-deb identify
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for page in stripflip markglean; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$source_dir/man/$page.1" 2>&1 > /dev/null)
  check "$page.1 renders without warnings" same "$warnings" ""
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES CAVEATS; do
    check "$page.1 has $section" grep -q "^\.SH $section\$" "$source_dir/man/$page.1"
  done
done

DESTDIR="$work/root" cmake --install "$build" --prefix /opt/fax > /dev/null
expected="/opt/fax/bin/markglean
/opt/fax/bin/stripflip
/opt/fax/share/icons/hicolor/32x32/apps/stripflip.png
/opt/fax/share/man/man1/markglean.1.gz
/opt/fax/share/man/man1/stripflip.1.gz"
check "install layout" same "$(cd "$work/root" && find . -type f | sed 's/^\.//' | sort)" "$expected"
check "installed stripflip runs" "$work/root/opt/fax/bin/stripflip" --help > /dev/null
check "installed page is the page" same "$(zcat "$work/root/opt/fax/share/man/man1/stripflip.1.gz")" \
  "$(cat "$source_dir/man/stripflip.1")"
check "icon is 32 by 32 in at most 16 colours" same \
  "$(identify -format '%w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' \
    "$work/root/opt/fax/share/icons/hicolor/32x32/apps/stripflip.png")" "32 32 3 4"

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
    "$(printf '%s\n' "$expected" | sed 's|^/opt/fax|/usr|')"
fi

finish
