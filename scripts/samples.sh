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

# write_fax_job OUT.ps: a three-page PostScript job of shapes and a line
# of text, half a letter page high, for Ghostscript's fax devices.
write_fax_job() {
  cat > "$1" <<'PS'
%!PS-Adobe-3.0
%%Pages: 3
%%EndComments
<< /PageSize [612 396] >> setpagedevice
/Courier findfont 20 scalefont setfont
1 1 3 {
  /i exch def
  72 i 40 mul add 180 200 120 rectfill
  400 120 i 30 mul add 50 0 360 arc fill
  4 setlinewidth 0 40 i 20 mul add moveto 612 100 i 50 mul add lineto stroke
  72 340 moveto (Fax page ) show i 1 string cvs show
  showpage
} for
PS
}

# write_fax_peer_set: in the current folder, fax files of the same job from
# Ghostscript's fax devices and from libtiff's fax2tiff and ppm2tiff.
# Ghostscript writes FillOrder and PageNumber i/0, fax2tiff FillOrder 2
# and PageNumber i/n, ppm2tiff (joined by tiffcp) neither entry.
write_fax_peer_set() {
  local gs_opts="-q -dSAFER -dNOPAUSE -dBATCH"
  write_fax_job fax_job.ps
  gs $gs_opts -sDEVICE=tiffg3 -sOutputFile=gs_g3.tif fax_job.ps
  gs $gs_opts -sDEVICE=tiffg32d -dFillOrder=2 -sOutputFile=gs_g32d_lsb.tif fax_job.ps
  gs $gs_opts -sDEVICE=tiffg4 -dMaxStripSize=8000 -sOutputFile=gs_g4_strips.tif fax_job.ps
  # Raw Group 3 pages as a fax modem hands them over, bits most significant first.
  gs $gs_opts -sDEVICE=faxg3 -sOutputFile=fax_job%d.g3 fax_job.ps
  fax2tiff -M -o f2t_g3.tif fax_job1.g3 fax_job2.g3 fax_job3.g3
  fax2tiff -M -8 -m -r 256 -o f2t_g4_strips.tif fax_job1.g3 fax_job2.g3
  gs $gs_opts -sDEVICE=pbmraw -r204x196 -g1728x1078 -sOutputFile=fax_job%d.pbm fax_job.ps
  ppm2tiff -c g4 fax_job1.pbm ppm1.tif
  ppm2tiff -c g3 -r 256 fax_job2.pbm ppm2.tif
  tiffcp ppm1.tif ppm2.tif ppm_joined.tif
}
fax_peer_files="gs_g3.tif gs_g32d_lsb.tif gs_g4_strips.tif f2t_g3.tif f2t_g4_strips.tif"
fax_files_without_fillorder="ppm_joined.tif"

# write_long_line_letter OUT.txt: a short letter whose marked passage holds
# a line of 76 characters, longer than pdftops (64), cairo (72) and groff
# (about 71, by column) let a line of a string literal grow: they continue
# it after a backslash on the next line. Parentheses put escapes near the
# break.
long_marked_line='Please call back before noon on Monday (12 May) about order 4711 (Accounts).'
write_long_line_letter() {
  printf 'Invoice 4711\n<MARKGLEAN>\nTo: Jane Roe (Accounts)\n%s\n</MARKGLEAN>\nThe end.\n' \
    "$long_marked_line" > "$1"
}

# write_letter_job TEXT OUT.ps [LINE:SEED...]: a PostScript job that sets
# TEXT line by line in Courier (Latin-1) on letter pages, 58 lines a page,
# each line one show. Before each LINE given (counted from 1) it draws a
# small logo of random pixels beside the text: 16 to 64 pixels a side, grey
# or RGB, as SEED picks, the pixels from Ghostscript's rand seeded with
# SEED, so a seed gives the same image on every run.
write_letter_job() {
  local text=$1 out=$2
  shift 2
  awk -v images="$*" '
    BEGIN {
      n = split(images, logo, " ")
      for (i = 1; i <= n; i++) { split(logo[i], f, ":"); seed[f[1]] = f[2] }
      print "%!PS-Adobe-3.0"
      print "%%EndComments"
      print "<< /PageSize [612 792] >> setpagedevice"
      print "/Courier findfont dup length dict begin"
      print "  { 1 index /FID ne { def } { pop pop } ifelse } forall"
      print "  /Encoding ISOLatin1Encoding def currentdict"
      print "end /Courier-Latin1 exch definefont pop"
      print "/Logo {  % x y width height grey? seed"
      print "  srand /grey exch def /h exch def /w exch def"
      print "  gsave translate w h scale"
      print "  /data w h mul grey { 1 } { 3 } ifelse mul string def"
      print "  0 1 data length 1 sub { data exch rand -8 bitshift 255 and put } for"
      print "  w h 8 [w 0 0 h neg 0 h] data grey { image } { false 3 colorimage } ifelse"
      print "  grestore"
      print "} bind def"
      print "/L { 72 y moveto show /y y 12 sub def } bind def"
      perpage = 58
    }
    (NR - 1) % perpage == 0 {
      if (NR > 1) print "showpage"
      page = (NR - 1) / perpage + 1
      printf "%%%%Page: %d %d\n/Courier-Latin1 10 selectfont /y 750 def\n", page, page
    }
    NR in seed {
      s = seed[NR]
      printf "460 %d %d %d %s %d Logo\n", 740 - (NR - 1) % perpage * 12,
        16 + s * 37 % 49, 16 + s * 53 % 49, s % 2 ? "true" : "false", s
    }
    {
      t = $0
      gsub(/[()\\]/, "\\\\&", t)
      print "(" t ") L"
    }
    END { print "showpage"; print "%%EOF" }' "$text" > "$out"
}

# write_pdf IN.ps OUT.pdf: the job as a PDF file from Ghostscript, as a
# user makes one to print again later.
write_pdf() {
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$2" "$1"
}
