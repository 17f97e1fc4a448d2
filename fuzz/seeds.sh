#!/usr/bin/env bash
# Seed corpora for the fuzz targets, made as the tests make their files:
# fax files from ImageMagick and tiffcp (smaller pages) and recipes for
# damaged ones, print jobs from enscript, and a few short streams that
# reach each rule of the scanner.
# Usage: fuzz/seeds.sh OUT  (writes OUT/stripflip and OUT/scanner)
set -euo pipefail
out=$(realpath -m "$1")
here=$(dirname "$(realpath "$0")")
. "$here/../scripts/samples.sh"
mkdir -p "$out/stripflip" "$out/scanner"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

write_fax_set 110
for f in $fax_set_files; do cp "$f" "$out/stripflip/$f"; done
tiffcp -B -c g3 single1.tif "$out/stripflip/big_endian.tif"
# Inputs that do not begin with "I" are recipes: the target builds a file
# of a few pages from them and damages it.
printf '\003\001\001\020\002\003\001\000\001\001\002\004\003\010\002\007' > "$out/stripflip/recipe_pages"
printf '\001\000\000\030\001\003\000\002\000\004\001\004\000\003' > "$out/stripflip/recipe_damaged"

# The scanner's inputs begin with four bytes that choose the piece sizes.
seed() {  # NAME: standard input, behind a piece-size prefix
  { printf '\x2a\x00\x00\x01'; cat; } > "$out/scanner/$1"
}
write_cover_letter letter.txt
enscript -B -q -p - letter.txt | seed letter.ps
printf 'Short note\n<MARKGLEAN>\nTo: (Sales) \\ desk\n</MARKGLEAN>\n' |
  enscript -q -p - | seed note.ps
printf '%%!PS\n%%%%Page: 1 1\n(<MARKGLEAN>) show\n(a\\101\\1)b\\\\c\\)d) show\n(<NEWLINE>) pop\n(x(y)z) pop\n(</MARKGLEAN>) show showpage %%%%Page: 2 2\r\n%%%%Pages: 2\r(\\377\\8) pop\n' |
  seed rules.ps
