#!/usr/bin/env bash
# The check of a page's bit order from its data, on fax pages written by
# Ghostscript's fax devices, ImageMagick, tiffcp, fax2tiff and ppm2tiff in
# both FillOrders, judged by libtiff's decoder (tests/faxorder.cc prints a
# line a page): the check names the order in which libtiff decodes the
# page without a complaint; a white page, or a first strip that holds
# little, comes out unclear or right; a page whose data was mirrored with
# its tag left as it was comes out as the data is; a damaged strip comes
# out unclear or right, never wrong. The check's decoder reads every row
# of every first strip, and a page of every run length from 0 to 2700 in
# both colours, as libtiff wrote them. stripflip -f ORDER --by-data puts
# right the pages whose tags lie, judged by libtiff's pixels (tiffprobe).
set -u
probe=$(realpath "$1")
stripflip=$(realpath "$2")
pixels=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require convert tiffcp tiffset gs fax2tiff ppm2tiff
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
gs_opts="-q -dSAFER -dNOPAUSE -dBATCH"

# The pages: a job of three from every fax device of Ghostscript, and
# through fax2tiff from raw Group 3 pages such as a modem hands over; two
# a page drawn by ImageMagick, and copies of it by tiffcp; each in both
# orders.
write_fax_job fax_job.ps
for device in tiffg3 tiffg32d tiffg4 tiffcrle; do
  for fill in 1 2; do
    gs $gs_opts -sDEVICE=$device -dFillOrder=$fill -sOutputFile=gs_${device}_$fill.tif fax_job.ps
  done
done
gs $gs_opts -sDEVICE=tiffg4 -dMaxStripSize=8000 -sOutputFile=gs_g4_strips.tif fax_job.ps
gs $gs_opts -sDEVICE=faxg3 -sOutputFile=fax_job%d.g3 fax_job.ps
fax2tiff -M -o f2t_g3.tif fax_job1.g3 fax_job2.g3
fax2tiff -M -m -o f2t_g3_msb.tif fax_job1.g3 fax_job2.g3
fax2tiff -M -5 -p -o f2t_g3_1d.tif fax_job1.g3 fax_job2.g3
fax2tiff -M -8 -m -r 256 -o f2t_g4_strips.tif fax_job1.g3 fax_job2.g3
gs $gs_opts -sDEVICE=pbmraw -r204x196 -g1728x1078 -sOutputFile=fax_job1.pbm fax_job.ps
ppm2tiff -c g3 -r 2000 fax_job1.pbm ppm_g3.tif
draw_fax_page 1 1100 page1.png
for fill in msb lsb; do
  convert page1.png -define tiff:fill-order=$fill -compress Fax im_fax_$fill.tif
  convert page1.png -define tiff:fill-order=$fill -compress Group4 im_g4_$fill.tif
done
for coding in g3 g3:2d g3:2d:fill g4; do
  name=tc_${coding//:/_}
  tiffcp -c "$coding" im_fax_msb.tif "$name.tif"
  tiffcp -f lsb2msb -c "$coding" im_fax_msb.tif "${name}_lsb.tif"
done
tiffcp -c g4 -r 64 im_fax_msb.tif tc_strips.tif
tiffcp -c g3 -r 1 im_fax_msb.tif tc_row_strips.tif
one_strip_files="gs_tiffg3_1.tif gs_tiffg3_2.tif gs_tiffg32d_1.tif gs_tiffg32d_2.tif gs_tiffg4_1.tif
  gs_tiffg4_2.tif gs_tiffcrle_1.tif gs_tiffcrle_2.tif f2t_g3.tif f2t_g3_msb.tif f2t_g3_1d.tif
  f2t_g4_strips.tif ppm_g3.tif im_fax_msb.tif im_fax_lsb.tif im_g4_msb.tif im_g4_lsb.tif tc_g3.tif
  tc_g3_lsb.tif tc_g3_2d.tif tc_g3_2d_lsb.tif tc_g3_2d_fill.tif tc_g3_2d_fill_lsb.tif tc_g4.tif
  tc_g4_lsb.tif"
# First strips of white rows only (tiffcp -r 64, Ghostscript's
# MaxStripSize) or of one row (tiffcp -r 1).
thin_strip_files="tc_strips.tif gs_g4_strips.tif tc_row_strips.tif"

# Fields of a faxorder line: $4 FillOrder, $6 Compression, $12 the data's
# order, $13 why, $15 and $17 the rows read in each order, $19 the orders
# libtiff decodes, $21 and $23 how far the first strip decodes whole.
lines_ok() {  # file awk-condition: every line of the file meets it
  awk "!($2) { print \"  \" FILENAME \" \" \$0; bad = 1 } END { exit bad }" "$1"
}
for f in $one_strip_files $thin_strip_files; do
  "$probe" "$f" > "$f.order" || { check "$f: probed" false; continue; }
done
check "every page from every producer decodes in one order alone with libtiff" \
  lines_ok <(cat $(for f in $one_strip_files $thin_strip_files; do echo "$f.order"; done)) \
  '$19 == 1 || $19 == 2'
# Some pages of each coding, in each order.
check "pages of Compression 2, 3 and 4 in both orders" same \
  "$(cat ./*.order | awk '{ print $6 ":" $19 }' | sort -u | tr '\n' ' ')" "2:1 2:2 3:1 3:2 4:1 4:2 "
for f in $one_strip_files; do
  check "$f: the check names libtiff's order" lines_ok "$f.order" '$12 == $19 && $13 == "decodes"'
done
for f in $thin_strip_files; do
  check "$f: the check names libtiff's order, or too little tells" lines_ok "$f.order" \
    '$12 == $19 || ($12 == 0 && $13 == "little")'
done
for f in $one_strip_files $thin_strip_files; do
  check "$f: the check's decoder reads the first strip whole" lines_ok "$f.order" \
    '$21 ~ /^rows:/ && $21 == "rows:" $23'
done

# Every run length from 0 to 2700 in both colours: row m of a page 2700
# wide holds 2700 - m white, then m black. libtiff writes each run's
# codes: terminating, make-up and extended make-up codes, in rows of runs
# and in rows coded against the row above.
awk 'BEGIN { w = 2700; print "P1"; print w, w + 1
  for (i = 0; i < w; i++) { white = white "0 "; black = black "1 " }
  for (m = 0; m <= w; m++) print substr(white, 1, 2 * (w - m)) substr(black, 1, 2 * m) }' > ramp.pbm
convert ramp.pbm -compress None ramp.tif
for coding in g3 g3:2d g4; do
  tiffcp -r 4000 -c "$coding" ramp.tif "ramp_${coding//:/_}.tif"
  tiffcp -r 4000 -f lsb2msb -c "$coding" ramp.tif "ramp_${coding//:/_}_lsb.tif"
done
for f in ramp_*.tif; do
  "$probe" "$f" > "$f.order"
  check "$f: every run length decodes, and the check names libtiff's order" lines_ok "$f.order" \
    '$21 == "rows:2701" && $23 == 2701 && $12 == $19 && ($19 == 1 || $19 == 2)'
done

# White pages: the check names the right order, or finds too little that
# tells (Group 4 codes a white row in one bit, which reads alike both ways).
printf '%%!PS\n<< /PageSize [612 396] >> setpagedevice showpage\n' > white.ps
white_files=
for device in tiffg3 tiffg32d tiffg4 tiffcrle; do
  for fill in 1 2; do
    gs $gs_opts -sDEVICE=$device -dFillOrder=$fill -sOutputFile=white_${device}_$fill.tif white.ps
    white_files="$white_files white_${device}_$fill.tif"
  done
done
convert -size 1728x1100 xc:white -type bilevel -compress Group4 white_im_g4.tif
tiffcp -f lsb2msb -c g3:2d white_im_g4.tif white_tc_g32d_lsb.tif
white_files="$white_files white_im_g4.tif white_tc_g32d_lsb.tif"
for f in $white_files; do
  "$probe" "$f" > "$f.order"
  check "$f: a white page comes out right or unclear" lines_ok "$f.order" \
    '($19 == 1 || $19 == 2) && ($12 == $19 || $12 == 0) && $21 == "rows:" $23'
done

# Tags that lie: every page's data mirrored by stripflip, and the tags of
# pages 1 and 3, where there are, put back as they were. The check names the data's order,
# which libtiff needs; it disagrees with the tag on those pages alone.
for f in im_fax_msb.tif gs_tiffg4_2.tif gs_tiffg32d_1.tif gs_tiffcrle_2.tif; do
  cp "$f" "lie_$f"
  "$stripflip" -q "lie_$f"
  lied=
  for page in 1 3; do
    fill=$(awk -v p=$page 'NR == p + 1 { print $4 }' "$f.order")
    [ -n "$fill" ] || continue
    tiffset -d $page -s 266 "$fill" "lie_$f"
    lied="$lied$page "
  done
  "$probe" "lie_$f" > "lie_$f.order"
  check "lie_$f: the check names the order libtiff needs" lines_ok "lie_$f.order" '$12 == $19'
  check "lie_$f: the check and the tag disagree on pages ${lied% }" same \
    "$(awk '$12 != $4 { print $2 }' "lie_$f.order" | tr '\n' ' ')" "$lied"
done

# Damaged first strips: cut short, or 16 bytes overwritten, at the start,
# among the first rows and further on. The check names the order the data
# was written in, or none.
right_or_unclear() { [ "$1" = 0 ] || same "$1" "$2"; }
tally_right=0 tally_unclear=0
for f in gs_tiffg3_1.tif gs_tiffg32d_2.tif gs_tiffg4_1.tif gs_tiffcrle_2.tif im_g4_msb.tif \
  tc_g4_lsb.tif f2t_g3.tif tc_g3_2d.tif white_tiffg4_1.tif white_tiffg3_2.tif; do
  order=$(awk 'NR == 1 { print $19 }' "$f.order")
  for damage in "-cut 1" "-cut 3" "-cut 10" "-cut 30" "-cut 100" "-cut 400" "-garble 0" \
    "-garble 1" "-garble 5" "-garble 12" "-garble 20" "-garble 40" "-garble 90" "-garble 200"; do
    data=$("$probe" $damage "$f" | awk 'NR == 1 { print $12 }')
    check "$f, $damage: the order it was written in, or unclear" right_or_unclear "$data" "$order"
    if [ "$data" = 0 ]; then tally_unclear=$((tally_unclear + 1)); else tally_right=$((tally_right + 1)); fi
  done
done
echo "damaged first strips: $tally_right named right, $tally_unclear unclear"

# stripflip -f ORDER --by-data on files whose tags lie, in every coding:
# every page's data mirrored by a run, then the tag of page 1 put back as
# it was, which is also what a run killed between a page's strips and its
# FillOrder leaves. A dry run names exactly that page; after a run with
# either order every page has FillOrder ORDER and libtiff decodes it to
# the pixels it had; a second run changes nothing.
# Fields of a tiffprobe line: $4 FillOrder, $10 raw strip hash, $12 pixels.
decoded_as_before() {  # before after order: every page at FillOrder order, pixels as before
  awk -v order="$3" 'NR == FNR { pix[FNR] = $12; next }
    $4 != order || $12 != pix[FNR] || $12 == "-" { print "  page " FNR - 1 ": " $0; bad = 1 }
    END { exit bad }' "$1" "$2"
}
disagreeing_pages() {  # dry run output: the pages whose tag disagrees with their data
  tr -d '\r' | awk '/^FillOrder / { p++ } /\(FillOrder disagrees\)/ { printf "%d ", p - 1 }'
}
for f in gs_tiffg3_1.tif gs_tiffg32d_2.tif gs_tiffg4_1.tif gs_tiffcrle_2.tif f2t_g3.tif \
  tc_g3_2d_fill.tif; do
  "$pixels" "$f" > "$f.pixels"
  cp "$f" "liar_$f"
  "$stripflip" -q "liar_$f"
  if [ "$(wc -l < "$f.pixels")" -ge 2 ]; then
    tiffset -d 1 -s 266 "$(awk 'NR == 2 { print $4 }' "$f.pixels")" "liar_$f"
    lied="1 "
  else
    tiffset -s 266 "$(awk 'NR == 1 { print $4 }' "$f.pixels")" "liar_$f"
    lied="0 "
  fi
  check "liar_$f: a dry run names the page whose tag lies" \
    same "$("$stripflip" -n "liar_$f" | disagreeing_pages)" "$lied"
  for order in lsb2msb:2 msb2lsb:1; do
    cp "liar_$f" by_data.tif
    out=$("$stripflip" -f "${order%:*}" --by-data by_data.tif 2>&1)
    check "liar_$f -f ${order%:*} --by-data: status 0, no warning" \
      same "$?:$(printf '%s\n' "$out" | grep -c Warning)" "0:0"
    "$pixels" by_data.tif > by_data.pixels
    check "liar_$f -f ${order%:*} --by-data: every page at ${order#*:}, decoding as before" \
      decoded_as_before "$f.pixels" by_data.pixels "${order#*:}"
    cp by_data.tif by_data.first
    "$stripflip" -q -f "${order%:*}" --by-data by_data.tif
    check "liar_$f -f ${order%:*} --by-data again: no byte changed" cmp -s by_data.tif by_data.first
  done
done

# Pages whose data does not tell its order (white pages of Group 4, which
# read alike both ways) and damaged first strips (16 bytes overwritten
# among the first rows): each is put right or left alone with a warning
# and status 2, byte for byte; libtiff decodes every page as before.
overwrite() {  # file offset: 16 bytes of 0x55 there
  printf '\125%.0s' $(seq 16) | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
cp gs_tiffg4_1.tif damaged_g4.tif
overwrite damaged_g4.tif $(($(tiffinfo -s gs_tiffg4_1.tif 2> /dev/null | awk '/^ +0: \[/ { gsub(/[\[\],]/, ""); print $2; exit }') + 40))
cp gs_tiffg3_1.tif damaged_g3.tif
overwrite damaged_g3.tif $(($(tiffinfo -s gs_tiffg3_1.tif 2> /dev/null | awk '/^ +0: \[/ { gsub(/[\[\],]/, ""); print $2; exit }') + 5))
left_alone_or_right() {  # before after order
  awk -v order="$3" 'NR == FNR { fill[FNR] = $4; raw[FNR] = $10; pix[FNR] = $12; next }
    !($4 == fill[FNR] && $10 == raw[FNR] && $12 == pix[FNR]) && !($4 == order && $12 == pix[FNR]) {
      print "  page " FNR - 1 ": " $0; bad = 1 }
    END { exit bad }' "$1" "$2"
}
for f in white_tiffg4_1.tif white_im_g4.tif white_tiffg3_2.tif damaged_g4.tif damaged_g3.tif; do
  "$pixels" "$f" > "$f.pixels"
  cp "$f" by_data.tif
  out=$("$stripflip" -f lsb2msb --by-data by_data.tif 2> err)
  status=$?
  alone=$(printf '%s\n' "$out" | grep -c "^Warning: bit order unclear from the data (.*) - page left alone"$'\r$')
  check "$f: a warning for each page left alone, on standard error too, status 2 with one" \
    same "$status:$(wc -l < err)" "$([ "$alone" -gt 0 ] && echo 2 || echo 0):$alone"
  "$pixels" by_data.tif > by_data.pixels
  check "$f: each page left alone as it was, or put right" \
    left_alone_or_right "$f.pixels" by_data.pixels 2
  tally=$((${tally:-0} + alone))
done
check "white and damaged pages: some left alone" test "${tally:-0}" -gt 0

finish
