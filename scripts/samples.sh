# Sample fax pages for the demo, the tests and the benchmark: sourced.

# draw_fax_page N HEIGHT OUT.png: page N at fax width (1728 pixels), black
# shapes on white that differ from page to page, bilevel as a fax is.
draw_fax_page() {
  local i=$1 height=$2 unit=$(($2 / 11))
  convert -size "1728x$height" xc:white -fill black \
    -draw "rectangle $((i * 150)),$unit $((i * 150 + 400)),$((unit * 5))" \
    -draw "circle 1200,$((unit * 3 + i * 100)) 1300,$((unit * 3 + 50 + i * 100))" \
    -draw "line 0,$((unit * 9 + i * 20)) 1727,$((unit * 7 + i * 50))" \
    -alpha off -type bilevel "$3"
}

# write_fax_set HEIGHT: in the current folder, the fax files the tests
# judge with libtiff, from ImageMagick and tiffcp: G3 and G4, one strip a
# page, many strips, a strip a row, uncompressed, and LSB-first.
write_fax_set() {
  local i
  for i in 1 2 3 4; do
    draw_fax_page "$i" "$1" "page$i.png"
    convert "page$i.png" -alpha off -type bilevel -compress Fax "single$i.tif"
  done
  convert page1.png page2.png page3.png page4.png -alpha off -type bilevel -compress Fax im_fax.tif
  convert page1.png page2.png page3.png -alpha off -type bilevel -compress Group4 im_g4.tif
  tiffcp -c g3 single1.tif single2.tif single3.tif single4.tif tc_joined.tif
  tiffcp -c g4 -r 64 single1.tif single2.tif single3.tif tc_strips.tif
  tiffcp -c g3 -r 1 single1.tif tc_row_strips.tif
  tiffcp -c none single1.tif single2.tif tc_none.tif
  tiffcp -f lsb2msb -c g4 single1.tif single2.tif single3.tif tc_lsb.tif
}
fax_set_files="im_fax.tif im_g4.tif tc_joined.tif tc_strips.tif tc_row_strips.tif tc_none.tif tc_lsb.tif"

# write_cover_letter OUT.txt: a fax cover letter for enscript, with marked
# passages, a forced line break, parentheses, a backslash and Latin-1.
write_cover_letter() {
  local i
  {
    printf 'Invoice 4711\n'
    printf '<MARKGLEAN>\n'
    printf 'To: Jane Roe (Accounts)\n'
    printf 'Fax: +1 555 0100 \\ ext. 12\n'
    printf '<NEWLINE>\n'
    printf 'Re: caf\351 order, 100%% paid\n'
    printf '</MARKGLEAN>\n'
    for i in $(seq 1 150); do printf 'Body line %d of the letter, not for the cover sheet.\n' "$i"; done
    printf '<MARKGLEAN>\n'
    printf 'Signed: J. Smith\n'
    printf '</MARKGLEAN>\n'
    printf 'The end.\n'
  } > "$1"
}
