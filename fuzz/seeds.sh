#!/usr/bin/env bash
# Seed corpora for the fuzz targets, made as the tests make their files:
# fax files from ImageMagick and tiffcp (smaller pages) and recipes for
# damaged ones, the first strips of such pages and of Ghostscript's,
# print jobs from enscript, a few short streams that reach each rule of
# the scanner, and markglean's command lines, their parameters parted by
# NUL.
# Usage: fuzz/seeds.sh OUT  (writes OUT/stripflip, OUT/fillorder, OUT/scanner, OUT/options)
set -euo pipefail
out=$(realpath -m "$1")
here=$(dirname "$(realpath "$0")")
. "$here/../scripts/samples.sh"
mkdir -p "$out/stripflip" "$out/fillorder" "$out/scanner" "$out/options"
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

# The fill order check's inputs: a head of five bytes, Compression - 2,
# the T4Options or T6Options, ImageWidth (little-endian) and where the
# target cuts the strip (half way), then the first 4 KiB of the first
# strip of a page from ImageMagick, tiffcp and Ghostscript's devices.
fillorder_seed() {  # FILE
  local fields
  # Neither reader stops early: under pipefail, a writer cut off by a
  # closed pipe (status 141) would end the script.
  fields=$(tiffdump "$1" | awk '/^Directory 1:/ { done = 1 } done { next }
    { v = $0; sub(/.*</, "", v); sub(/[ >].*/, "", v) }
    /^ImageWidth / { w = v } /^Compression / { c = v } /^Group[34]Options / { o = v }
    /^StripOffsets / { at = v } /^StripByteCounts / { n = v }
    END { print c - 2, o + 0, w % 256, int(w / 256), at, (n + 0 < 4096 ? n : 4096) }')
  set -- "$1" $fields
  { printf "$(printf '\\%03o' "$2" "$3" "$4" "$5" 128)"; dd if="$1" iflag=skip_bytes,count_bytes skip="$6" count="$7" bs=64K status=none; } \
    > "$out/fillorder/${1%.tif}"
}
write_fax_job fax_job.ps
for device in tiffg32d tiffcrle; do
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=$device -dFillOrder=2 -sOutputFile=gs_$device.tif fax_job.ps
done
for f in im_fax.tif im_g4.tif tc_lsb.tif tc_row_strips.tif gs_tiffg32d.tif gs_tiffcrle.tif; do
  fillorder_seed "$f"
done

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

printf -- '-q\0-\0cover.txt' > "$out/options/quiet"
printf -- 'a.ps\0--\0-h\0--version' > "$out/options/names"
printf -- '--quiet\0/?' > "$out/options/usage"
printf -- 'a.ps\0-x\0b.txt' > "$out/options/unknown"
printf -- '-nq\0-flsb2msb\0--dry\0a.tif\0-qnf\0msb2lsb' > "$out/options/bundled"
# A short letter with a logo, from PDF through pdftops and pdftocairo: data
# read through currentfile, continued lines.
printf 'Invoice 4711\n<MARKGLEAN>\nTo: Jane Roe (Accounts)\n</MARKGLEAN>\n' > short.txt
write_letter_job short.txt short.ps 2:3
write_pdf short.ps short.pdf
pdftops short.pdf - | seed short_pdftops.ps
pdftocairo -ps short.pdf - | seed short_cairo.ps
printf '(<MARKGLEAN>To:)(a (b) \\n\\12\\8 c\\\r\nd)<~(%%~>{ currentfile /ASCII85Decode filter }\n/currentfile /x currentfile /ASCIIHexDecode filter 41(>\n%%%%BeginData: 3 Hex Lines\r\n(\r\n%%\n)\n%%%%BeginBinary: 2\n(%%(<NEWLINE>x)(</MARKGLEAN>y)\n' |
  seed literals.ps
# Hex strings, a stream of counted length as ps2write writes it, and
# page comments of an embedded document.
printf '(<MARKGLEAN>)<48656C6C6F>\n<3C2F4D41524B474C45414E3E>\n5 0 obj\n<</Length 22>>stream\n(<MARKGLEAN>)(secret)\nendstream\n%%%%Page: 1 1\n%%%%BeginDocument: a.eps\n%%%%Page: 1 1\n%%%%EndDocument\n' |
  seed hex_stream.ps
# Kerned text arrays as cairo and ps2write write them, page content with
# an inline image, a stream with a filter, SubFileDecode's data and a
# comment between currentfile and filter.
content=$(printf '[(</MARK)5(GLEAN>)]TJ\nBI /F/A85 ID\n(%%%%~>\nEI (x)Tj')
printf '[(<M)4(AR)-3(KGLEAN>)]TJ [(T)80(o: J)20.5(ane)]TJ [<01>]TJ [(a) /x (b)]\n4 0 obj\n<</Length %d>>stream\n%s\nendstream\n<</Filter/FlateDecode/Length 5>>stream\n(<M)(\nendstream\ncurrentfile 0 (~>) /SubFileDecode filter\n(%%%%~>currentfile %% c\n/ASCII85Decode filter (~>\n' \
  "${#content}" "$content" | seed kerned.ps
