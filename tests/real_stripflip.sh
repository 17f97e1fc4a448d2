#!/usr/bin/env bash
# stripflip on fax files written by ImageMagick, Ghostscript's fax devices
# and libtiff's tiffcp, fax2tiff and ppm2tiff, and on each of them in
# big-endian order (tiffcp -B), judged by libtiff: the pixels stay, the
# bits and FillOrder flip, the pages are numbered, and a second run gives
# the strips back. A page without a FillOrder entry keeps its strips, with
# a warning, and so does a page of a damaged file whose strip reaches into
# a directory or past the end, and a tiled or JPEG page beside fax pages;
# each such run ends with status 2. A dry run changes nothing; the whole
# set at once, as find -exec runs it, goes to one FillOrder and stays
# there.
set -u
stripflip=$(realpath "$1")
probe=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require convert tiffcp gs fax2tiff ppm2tiff
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Four pages with different shapes on them, at fax width; and a job of
# three rendered by Ghostscript to TIFF and to raw fax for fax2tiff.
write_fax_set 1100
write_fax_peer_set
big_files=
for f in $fax_set_files $fax_peer_files; do
  tiffcp -B "$f" "be_$f"
  big_files="$big_files be_$f"
done
check "tiffcp -B writes big-endian files" same "$(head -c 2 be_tc_strips.tif)" MM

# Fields of a tiffprobe line: $4 FillOrder, $6 PageNumber, $8 strips,
# $10 raw strip hash, $12 pixel hash.
after_first_run_ok() {  # before after pages
  awk -v n="$3" 'NR == FNR { fill[FNR] = $4; raw[FNR] = $10; pix[FNR] = $12; next }
    { i = FNR; p = i - 1
      if ($4 != 3 - fill[i]) { print "  page " p ": FillOrder " $4 " after " fill[i]; bad = 1 }
      if ($6 != p "/" n)     { print "  page " p ": PageNumber " $6; bad = 1 }
      if ($10 == raw[i])     { print "  page " p ": strips not mirrored"; bad = 1 }
      if ($12 != pix[i])     { print "  page " p ": pixels changed"; bad = 1 } }
    END { exit bad }' "$1" "$2"
}

after_second_run_ok() {  # before again pages
  awk -v n="$3" 'NR == FNR { fill[FNR] = $4; raw[FNR] = $10; pix[FNR] = $12; next }
    { i = FNR; p = i - 1
      if ($4 != fill[i] || $10 != raw[i] || $12 != pix[i]) { print "  page " p " not restored"; bad = 1 }
      if ($6 != p "/" n) { print "  page " p ": PageNumber " $6; bad = 1 } }
    END { exit bad }' "$1" "$2"
}

for f in $fax_set_files $fax_peer_files $big_files; do
  "$probe" "$f" > "$f.before" || { check "$f: libtiff reads the original" false; continue; }
  pages=$(wc -l < "$f.before")
  size=$(stat -c %s "$f")
  out=$("$stripflip" "$f" 2> err)
  status=$?
  check "$f: first run succeeds" same "$status" 0
  check "$f: nothing on standard error" same "$(cat err)" ""
  check "$f: count line" same "$(printf '%s\n' "$out" | tail -n 1)" "$pages pages - setting PageNumber tags"$'\r'
  check "$f: no warnings" same "$(printf '%s\n' "$out" | grep -c Warning)" 0
  check "$f: size unchanged" same "$(stat -c %s "$f")" "$size"
  "$probe" "$f" > "$f.after" || { check "$f: libtiff reads the result" false; continue; }
  check "$f: pixels kept, bits and FillOrder flipped, pages numbered" after_first_run_ok "$f.before" "$f.after" "$pages"
  "$stripflip" "$f" > /dev/null
  check "$f: second run succeeds" same "$?" 0
  "$probe" "$f" > "$f.again"
  check "$f: second run restores strips and FillOrder" after_second_run_ok "$f.before" "$f.again" "$pages"
done

# Several strips per page are really in the files that claim to have them.
check "tiffcp -r gives several strips" same "$(awk '$8 > 1' tc_strips.tif.before | wc -l)" 3
check "Ghostscript's MaxStripSize gives several strips" same "$(awk '$8 > 1' gs_g4_strips.tif.before | wc -l)" 3
check "fax2tiff -r gives several strips" same "$(awk '$8 > 1' f2t_g4_strips.tif.before | wc -l)" 2

# Without a FillOrder entry, which in-place repair cannot add, each page
# gets a warning and keeps its strips; without PageNumber entries the
# file stays as it was, byte for byte.
for f in $fax_files_without_fillorder; do
  "$probe" "$f" > "$f.before" || { check "$f: libtiff reads the original" false; continue; }
  pages=$(wc -l < "$f.before")
  check "$f: really has no FillOrder entry" same "$(awk '$4 != 0' "$f.before" | wc -l)" 0
  cp "$f" "$f.orig"
  out=$("$stripflip" "$f" 2> err)
  check "$f: status 2, pages left alone" same "$?" 2
  check "$f: a warning a page" same "$(printf '%s\n' "$out" | grep -c -x $'Warning: unsupported FillOrder 0\r')" "$pages"
  check "$f: each on standard error too, naming its page" \
    same "$(cat err)" "$(seq 1 "$pages" | sed "s|.*|stripflip: $f: page &: unsupported FillOrder 0|")"
  check "$f: count line" same "$(printf '%s\n' "$out" | tail -n 1)" "$pages pages - setting PageNumber tags"$'\r'
  check "$f: unchanged" cmp -s "$f" "$f.orig"
  "$probe" "$f" > "$f.after" || { check "$f: libtiff reads the result" false; continue; }
  check "$f: libtiff sees the same pages" cmp -s "$f.before" "$f.after"
done

# Damaged files, made from real ones as an adversary would: a strip that
# reaches 2 bytes into its own directory (libtiff reads it without
# complaint), and a last strip 400 bytes too long, past the end of the
# file. The damaged page gets one warning and is left alone, FillOrder
# included; libtiff sees the other pages flipped and every page numbered,
# and a second run gives back every byte but the PageNumber values.
u16() { od -A n -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }
u32() { od -A n -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
put32() {  # file offset value
  printf "$(printf '\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
directory_of() {  # file page
  local d i
  d=$(u32 "$1" 4)
  for ((i = 0; i < $2; i++)); do d=$(u32 "$1" $((d + 2 + 12 * $(u16 "$1" "$d")))); done
  echo "$d"
}
value_field_of() {  # file directory tag
  local i n
  n=$(u16 "$1" "$2")
  for ((i = 0; i < n; i++)); do
    if [ "$(u16 "$1" $(($2 + 2 + 12 * i)))" = "$3" ]; then echo $(($2 + 2 + 12 * i + 8)); return; fi
  done
}

after_damaged_run_ok() {  # before after pages damaged-page
  awk -v n="$3" -v d="$4" 'NR == FNR { line[FNR] = $0; fill[FNR] = $4; raw[FNR] = $10; next }
    { i = FNR; p = i - 1
      if ($6 != p "/" n) { print "  page " p ": PageNumber " $6; bad = 1 }
      if (p == d) { $6 = ""; split(line[i], b); b[6] = ""; same = 1
        for (k = 1; k <= NF; k++) if ($k != b[k]) same = 0
        if (!same) { print "  page " p ": changed though left alone"; bad = 1 } }
      else if ($4 != 3 - fill[i] || $10 == raw[i]) { print "  page " p ": not converted"; bad = 1 } }
    END { exit bad }' "$1" "$2"
}

damage() {  # name source page warning: makes name.tif from source with the page damaged
  local name=$1 source=$2 page=$3 warning=$4 dir counts pages out status
  cp "$source" "$name.tif"
  dir=$(directory_of "$name.tif" "$page")
  counts=$(value_field_of "$name.tif" "$dir" 279)
  case $name in
    into_directory)
      local offset=$(u32 "$name.tif" "$(value_field_of "$name.tif" "$dir" 273)")
      put32 "$name.tif" "$counts" $((dir - offset + 2)) ;;
    past_the_end)
      local last=$(($(u32 "$name.tif" "$counts") + 4 * ($(u32 "$name.tif" $((counts - 4))) - 1)))
      put32 "$name.tif" "$last" $(($(u32 "$name.tif" "$last") + 400)) ;;
  esac
  cp "$name.tif" "$name.orig"
  "$probe" "$name.tif" > "$name.before" 2> /dev/null
  pages=$(wc -l < "$name.before")
  out=$("$stripflip" "$name.tif" 2> err)
  status=$?
  check "$name: first run ends with status 2" same "$status" 2
  check "$name: one warning" same "$(printf '%s\n' "$out" | grep Warning)" "$warning"$'\r'
  check "$name: on standard error too, naming the page" \
    same "$(cat err)" "stripflip: $name.tif: page $((page + 1)): ${warning#Warning: }"
  check "$name: size unchanged" same "$(stat -c %s "$name.tif")" "$(stat -c %s "$name.orig")"
  "$probe" "$name.tif" > "$name.after" 2> /dev/null
  check "$name: libtiff sees every page" same "$(wc -l < "$name.after")" "$pages"
  check "$name: the damaged page alone, the others flipped, all numbered" \
    after_damaged_run_ok "$name.before" "$name.after" "$pages" "$page"
  "$stripflip" -q "$name.tif" 2> /dev/null
  check "$name: second run ends with status 2" same "$?" 2
  # Every byte back but the PageNumber values.
  local p field
  for ((p = 0; p < pages; p++)); do
    field=$(value_field_of "$name.orig" "$(directory_of "$name.orig" "$p")" 297)
    [ -n "$field" ] && put32 "$name.tif" "$field" "$(u32 "$name.orig" "$field")"
  done
  check "$name: second run restores the file" cmp -s "$name.tif" "$name.orig"
}
damage into_directory tc_joined.tif 0 "Warning: strip overlaps a directory - strip left alone"
damage past_the_end tc_strips.tif 2 "Warning: a strip runs past the end of the file - strips left alone"

# Pages whose bits FillOrder does not govern, as producers write them:
# tiles (tiffcp -t, ImageMagick's tile-geometry) and an ImageMagick JPEG
# colour page, alone and joined by tiffcp after fax pages. Each such page
# is left alone with one warning that names why, on standard error too;
# the fax pages beside it are converted; the status is 2, which a dry run
# foretells. After one run, plain and with each -f, libtiff decodes every
# page to the pixels it had, and finds a page left alone as it was.
tiffcp -t -w 256 -l 256 tc_joined.tif tc_tiled.tif
convert page1.png -define tiff:tile-geometry=256x256 -compress group4 im_tiled.tif
convert -size 300x200 gradient:red-blue -compress jpeg im_jpeg.tif
tiffcp im_g4.tif im_jpeg.tif joined_jpeg.tif
after_mixed_run_ok() {  # before after fill-asked alone-pages: fill-asked 0 toggles
  awk -v want="$3" -v alone=" $4 " 'NR == FNR { fill[FNR] = $4; raw[FNR] = $10; pix[FNR] = $12; next }
    { i = FNR; p = i - 1
      if ($12 != pix[i] || $12 == "-") { print "  page " p ": pixels changed"; bad = 1 }
      if (index(alone, " " p " ")) {
        if ($4 != fill[i] || $10 != raw[i]) { print "  page " p ": changed though left alone"; bad = 1 }
      } else if ($4 != (want ? want : 3 - fill[i])) { print "  page " p ": FillOrder " $4; bad = 1 } }
    END { exit bad }' "$1" "$2"
}
mixed() {  # file warning alone-pages...
  local f=$1 warning=$2 mode out status
  shift 2
  "$probe" "$f" > "$f.before"
  for mode in "" lsb2msb msb2lsb; do
    cp "$f" mixed.tif
    "$stripflip" -n ${mode:+-f $mode} mixed.tif > /dev/null 2>&1
    check "$f ${mode:-toggled}: a dry run foretells status 2" same "$?" 2
    out=$("$stripflip" ${mode:+-f $mode} mixed.tif 2> err)
    status=$?
    check "$f ${mode:-toggled}: status 2" same "$status" 2
    check "$f ${mode:-toggled}: a warning for each page left alone" \
      same "$(printf '%s\n' "$out" | grep -c -x "Warning: $warning"$'\r')" $#
    check "$f ${mode:-toggled}: each on standard error too, naming its page" \
      same "$(cat err)" "$(for p in "$@"; do echo "stripflip: mixed.tif: page $((p + 1)): $warning"; done)"
    "$probe" mixed.tif > mixed.after
    local want=0
    [ "$mode" = lsb2msb ] && want=2
    [ "$mode" = msb2lsb ] && want=1
    check "$f ${mode:-toggled}: every page decodes as before, those left alone as they were" \
      after_mixed_run_ok "$f.before" mixed.after "$want" "$*"
  done
}
mixed tc_tiled.tif "tiles, not strips - page left alone" 0 1 2 3
mixed im_tiled.tif "tiles, not strips - page left alone" 0
mixed im_jpeg.tif "Compression 7 - page left alone" 0
mixed joined_jpeg.tif "Compression 7 - page left alone" "$(($(wc -l < im_g4.tif.before)))"

# A dry run on a real file: a line a page, the file as it was to its
# modification time.
cp tc_strips.tif dry.tif
touch -d '2001-09-09 01:46:40' dry.tif
cp -p dry.tif dry.orig
out=$("$stripflip" -n -f lsb2msb dry.tif)
check "dry run: status 0" same "$?" 0
check "dry run: a line a page" same "$(printf '%s\n' "$out" | grep -c $' - would mirror and set FillOrder 2\r$')" 3
check "dry run: count line" same "$(printf '%s\n' "$out" | tail -n 1)" "3 pages - nothing changed (dry run)"$'\r'
check "dry run: bytes kept" cmp -s dry.tif dry.orig
check "dry run: modification time kept" same "$(stat -c %Y dry.tif)" "$(stat -c %Y dry.orig)"

# A folder of received faxes, both byte orders, converted at once as
# find -exec runs it: every page that has a FillOrder ends at the one
# asked for, pixels kept, and running it again changes nothing.
mkdir store
for f in $fax_set_files $fax_peer_files $big_files; do cp "$f" "store/$f"; done
for f in store/*.tif; do "$probe" "$f" > "$f.probe"; done
fill_orders_are() {  # fill file...: every page of each file at that FillOrder, pixels as probed before
  local fill=$1 f bad=0
  shift
  for f in "$@"; do
    "$probe" "$f" | awk -v fill="$fill" -v f="$f" 'NR == FNR { pix[FNR] = $12; next }
      $4 != fill || $12 != pix[FNR] { print "  " f " page " FNR - 1 ": FillOrder " $4; bad = 1 }
      END { exit bad }' "$f.probe" - || bad=1
  done
  return $bad
}
for fill in lsb2msb:2 msb2lsb:1; do
  err=$(find store -name '*.tif' -exec "$stripflip" -q -f "${fill%:*}" {} + 2>&1)
  check "find -exec stripflip -f ${fill%:*}: quiet, no warning" same "$err" ""
  check "find -exec stripflip -f ${fill%:*}: every page at ${fill#*:}" fill_orders_are "${fill#*:}" store/*.tif
  rm -rf first && cp -a store first && touch marker
  find store -name '*.tif' -exec "$stripflip" -q -f "${fill%:*}" {} +
  check "find -exec stripflip -f ${fill%:*} again: no byte changed" diff -r -q first store
  check "find -exec stripflip -f ${fill%:*} again: no file written" \
    same "$(find store -name '*.tif' -newer marker | wc -l)" 0
done

# The system calls on the file grow with the pages and the strip bytes,
# not with the strips: at most 7 a page (its directory read by the survey,
# which both passes go by, its two strip arrays, its FillOrder and its
# PageNumber written, each write after a look at the size) and 3 per piece of 256 KiB
# of its strips, which lie side by side in these files (read, look, write;
# the last piece may be shorter), and 5 for the header, the first link
# and the reads that meet the end of the file.
# A sanitizer build's runtime reads files of its own: counted natively only.
within_budget() { [ "$1" -ge 3 ] && [ "$2" -gt 0 ] && [ "$2" -le "$3" ]; }  # fd calls budget
if command -v strace > /dev/null && ! ldd "$stripflip" | grep -q libasan; then
  for f in $fax_set_files; do
    cp "$f" counted.tif
    strace -o counted.strace -e trace=openat,read,write,pread64,pwrite64,lseek "$stripflip" counted.tif > counted.out
    fd=$(sed -n 's/^openat(.*"counted\.tif".* = \([0-9]*\)$/\1/p' counted.strace)
    calls=$(awk -v fd="${fd:-none}" '/^openat\(.*"counted\.tif"/ { open = 1 }
      open && $0 ~ "^(read|write|pread64|pwrite64|lseek)\\(" fd "," { n++ } END { print n + 0 }' counted.strace)
    budget=$(tr -d '\r' < counted.out | awk '
      /^FillOrder / { pages++; pieces += int($6 / 262144) + 1 }
      END { print 7 * pages + 3 * pieces + 5 }')
    check "$f: $calls calls on the file, at most $budget" within_budget "${fd:-0}" "$calls" "$budget"
  done
fi

finish
