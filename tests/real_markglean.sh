#!/usr/bin/env bash
# markglean on print jobs written by enscript, a2ps and groff, and by
# pdftops and pdftocairo from PDF files: the text file holds the marked
# text decoded, and Ghostscript still renders the PostScript copy, page for
# page.
set -u
markglean=$(realpath "$1")
trickle=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require enscript a2ps groff gs ps2ps pdftops pdftocairo perl rsvg-convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A fax cover letter with marked passages, printed by each producer. All
# three write every line as one string literal, escaping parentheses and
# backslashes and writing Latin-1 in octal.
# a2ps sets two pages on a sheet and writes its page headers (file name,
# page number, date) after each page's text: the marked passages stay
# within a page, so the headers stay out of the text file. groff keeps a
# line in one literal only in no-fill mode and with a fixed-pitch font:
# a proportional font splits the text at kerning pairs.
write_cover_letter letter.txt
{ printf '.nf\n'; sed 's/\\/\\e/g' letter.txt; } > letter.tr
producers="enscript a2ps groff"
print_job() {  # producer out.ps
  case $1 in
    enscript) enscript -B -q -p "$2" letter.txt ;;
    a2ps) a2ps -q -o "$2" letter.txt ;;
    groff) groff -Tps -fC letter.tr > "$2" ;;
  esac
}
min_pages() {  # producer: the pages, or sheets, the letter fills at least
  case $1 in
    a2ps) echo 2 ;;
    *) echo 3 ;;
  esac
}

for p in $producers; do
  print_job "$p" "$p.ps" || { check "$p prints the letter" false; continue; }
  out=$("$markglean" "$p.job.ps" "$p.job.txt" < "$p.ps")
  check "$p: markglean succeeds" same "$?" 0
  check "$p: marker lines on the console" same "$out" \
    "$(printf 'Markglean - version 1.0\r\nthis program comes with no warranty\r\n<MARKGLEAN>\r\n</MARKGLEAN>\r\n<MARKGLEAN>\r\n</MARKGLEAN>\r')"

  pages=$(gs_pages "$p.ps")
  check "$p: Ghostscript renders the original" [ -n "$pages" ]
  check "$p: the job has several pages" [ "${pages:-0}" -ge "$(min_pages "$p")" ]
  copy_pages=$(gs_pages "$p.job.ps")
  check "$p: Ghostscript renders the copy without an error" [ -n "$copy_pages" ]
  check "$p: the copy has as many pages" same "$copy_pages" "$pages"

  expected=$(printf 'Pages: %-7s\r\nTo: Jane Roe (Accounts) Fax: +1 555 0100 \\ ext. 12\r\nRe: caf\351 order, 100%% paid Signed: J. Smith' "$pages")
  check "$p: text file holds the marked text, decoded" same "$(cat "$p.job.txt")" "$expected"

  check "$p: marked text is gone from the copy" \
    [ "$(grep -c -a -e 'Jane Roe' -e 'Signed:' -e MARKGLEAN "$p.job.ps")" = 0 ]
  check "$p: the rest of the job is untouched" \
    [ "$(grep -o -a 'Body line [0-9]* ' "$p.job.ps" | wc -l)" = 150 ]
  # Only marked literals changed: the copy is the original less their text.
  # groff writes several literals on a line, the others one at its start.
  check "$p: nothing but the marked literals changed" same \
    "$(sed -e 's/(\(<MARKGLEAN>\|To: Jane\|Fax: +1\|<NEWLINE>\|Re: caf\|<\/MARKGLEAN>\|Signed: J\)\([^)\\]\|\\.\)*)/()/g' "$p.ps" | cmp - "$p.job.ps" && echo same)" same

  # Through a pipe in small irregular pieces: the same two files.
  "$trickle" 3 < "$p.ps" | "$markglean" "$p.piped.ps" "$p.piped.txt" > /dev/null
  check "$p: piped run succeeds" same "$?" 0
  check "$p: piped copy is the same" cmp -s "$p.job.ps" "$p.piped.ps"
  check "$p: piped text is the same" cmp -s "$p.job.txt" "$p.piped.txt"
done

# Jobs printed back from PDF files, as users print letters they keep as
# PDF: made with Ghostscript, printed with poppler's pdftops and with cairo
# (pdftocairo -ps), and a long line from groff. markglean runs on each,
# and each is judged whole: the console's marker lines, the text file byte
# for byte, the copy rendered page for page and compared with the original
# less the marked literals, and the same from a pipe in small pieces.

render() {  # job: "N pages" as Ghostscript renders it, or its first error line
  local out
  if ! out=$(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox "$1" 2>&1) ||
    printf '%s\n' "$out" | grep -q -i error; then
    printf '%s\n' "$out" | grep -i -m 1 error || echo "Ghostscript failed"
    return
  fi
  echo "$(printf '%s\n' "$out" | grep -c '^%%HiResBoundingBox') pages"
}

same_file() {  # actual expected: alike, or where they part, shown from both
  local at from part
  at=$(cmp -- "$2" "$1" 2>&1) && return 0
  from=$(printf '%s\n' "$at" | grep -o 'byte [0-9]*' | grep -o '[0-9]*')
  case $at in
    *"after byte"*) at=$((from + 1)) ;;
    *byte*) at=$from ;;
    *) at=1 ;;  # one of them is empty
  esac
  from=$((at > 24 ? at - 24 : 1))
  echo "  $1 parts from $2 at byte $at; from byte $from on:"
  part=$(tail -c +"$from" "$2" | head -c 96)
  echo "  expected: ${part@Q}"
  part=$(tail -c +"$from" "$1" | head -c 96)
  echo "  actual:   ${part@Q}"
  return 1
}

# The marked literals as the producers write them, continued lines
# included: emptied, they turn the original into the copy.
marked_literal='\((?:<MARKGLEAN>|<\/MARKGLEAN>|<NEWLINE>|To: Jane|Fax: \+1|Re: caf|Signed: J|Please call)(?:[^)\\]|\\.)*\)'
banner=$'Markglean - version 1.0\r\nthis program comes with no warranty\r\n'

judge() {  # label job.ps 'markers ...' text: markglean on the job, judged whole
  local label=$1 job=$2 markers=$3 text=$4 pages
  "$markglean" "$job.copy" "$job.txt" < "$job" > "$job.console"
  check "$label: markglean succeeds" same "$?" 0
  printf '%s%s\r\n' "$banner" "${markers// /$'\r\n'}" > "$job.console.expected"
  check "$label: marker lines on the console" same_file "$job.console" "$job.console.expected"
  pages=$(render "$job")
  check "$label: Ghostscript renders the original ($pages)" [ "${pages% pages}" -ge 1 ] 2> /dev/null
  check "$label: Ghostscript renders the copy, as many pages" same "$(render "$job.copy")" "$pages"
  printf 'Pages: %-7s\r\n%s' "${pages% pages}" "$text" > "$job.txt.expected"
  check "$label: text file holds the marked text, decoded" same_file "$job.txt" "$job.txt.expected"
  perl -0777 -pe "s/$marked_literal/()/gs" "$job" > "$job.copy.expected"
  check "$label: nothing but the marked literals changed" same_file "$job.copy" "$job.copy.expected"
  "$trickle" 3 < "$job" | "$markglean" "$job.piped" "$job.piped.txt" > /dev/null
  check "$label: piped copy is the same" cmp -s "$job.copy" "$job.piped"
  check "$label: piped text is the same" cmp -s "$job.txt" "$job.piped.txt"
}

print_pdf() {  # producer in.pdf out.ps
  case $1 in
    pdftops) pdftops "$2" "$3" ;;
    pdftocairo) pdftocairo -ps "$2" "$3" ;;
  esac
}

# The cover letter with two small logos of random pixels: one before its
# first marked lines, one inside them. Both producers write each logo's
# pixels as ASCII85 text that the image operator reads through
# currentfile: "(", ")", "%" and "\" in it are data, not syntax, and no
# scanner may take them for a literal or a comment. Each seed gives other
# pixels, so other data.
cover_markers='<MARKGLEAN> </MARKGLEAN> <MARKGLEAN> </MARKGLEAN>'
cover_text=$(printf 'To: Jane Roe (Accounts) Fax: +1 555 0100 \\ ext. 12\r\nRe: caf\351 order, 100%% paid Signed: J. Smith')
for seed in 1 2 3 4 5 6; do
  write_letter_job letter.txt "logos$seed.ps" "2:$seed" "4:$((seed + 101))"
  write_pdf "logos$seed.ps" "logos$seed.pdf" || { check "Ghostscript makes logos$seed.pdf" false; continue; }
  for p in pdftops pdftocairo; do
    job=logos$seed.$p.ps
    print_pdf "$p" "logos$seed.pdf" "$job" || { check "$p prints logos$seed.pdf" false; continue; }
    check "$p, logos of seed $seed: both logos are ASCII85 data read through currentfile" same \
      "$(perl -0777 -ne 'print scalar(() = /currentfile\s+\/ASCII85Decode\s+filter/g)' "$job")" 2
    judge "$p, logos of seed $seed" "$job" "$cover_markers" "$cover_text"
  done
done

# A marked line of 76 characters: groff in no-fill mode with a fixed-pitch
# font, and pdftops and cairo from a PDF file, continue it on the next line
# after a backslash, which PostScript drops together with the line break.
write_long_line_letter long.txt
{ printf '.nf\n'; sed 's/\\/\\e/g' long.txt; } | groff -Tps -fC > long.groff.ps
write_letter_job long.txt long.ps
write_pdf long.ps long.pdf || check "Ghostscript makes long.pdf" false
for p in groff pdftops pdftocairo; do
  job=long.$p.ps
  [ "$p" = groff ] || print_pdf "$p" long.pdf "$job" || { check "$p prints long.pdf" false; continue; }
  check "$p: the long line is continued after a backslash" grep -q -a '(Please call.*\\$' "$job"
  judge "$p, a line of 76 characters" "$job" '<MARKGLEAN> </MARKGLEAN>' \
    "To: Jane Roe (Accounts) $long_marked_line"
done

# Jobs that earlier went wrong, as their producers write them.
txt_of() { gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- "$1" 2> /dev/null; }
no_marked_text() {  # copy: neither its bytes nor Ghostscript's text of it hold the marked text
  ! grep -a -q -e 'Jane Roe' -e 'Signed: J' -e 'ukasz' "$1" && ! txt_of "$1" | grep -q -e 'Jane Roe' -e 'Signed: J' -e 'ukasz' -e 'Ł'
}
enscript -B -q -p letter.ps letter.txt

# Ghostscript's ps2write, as ps2ps and CUPS's PostScript from text on
# Debian use it, with fonts embedded and not: each page's content is a
# stream of counted length, the fonts ASCII85 data in streams with a
# filter. The fonts stay data; the page content, which names no filter,
# is read, and its marked literals emptied with spaces after them, so that
# each stream keeps its length: the markers are read, with --strict too,
# and the copy renders without the marked text.
ps2ps letter.ps pw_ps2ps.ps
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ps2write -sOutputFile=pw_embedded.ps letter.ps
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ps2write -dEmbedAllFonts=false -sOutputFile=pw_plain.ps letter.ps
letter_text=$(printf 'To: Jane Roe (Accounts) Fax: +1 555 0100 \\ ext. 12\r\nRe: caf\351 order, 100%% paid Signed: J. Smith')
for job in pw_ps2ps pw_embedded pw_plain; do
  check "$job: a stream of counted length" grep -a -q '/Length [0-9]*>>stream' "$job.ps"
  pages=$(gs_pages "$job.ps")
  "$markglean" -q --strict "$job.copy" "$job.txt" < "$job.ps" 2> "$job.err"
  check "$job: markglean --strict succeeds" same "$?" 0
  check "$job: nothing said on standard error" same "$(cat "$job.err")" ""
  check "$job: the text file holds the marked text" same "$(cat "$job.txt")" \
    "$(printf 'Pages: %-7s\r\n%s' "$pages" "$letter_text")"
  check "$job: the copy renders, as many pages" same "$(gs_pages "$job.copy")" "$pages"
  check "$job: none of the marked text in the copy" no_marked_text "$job.copy"
  check "$job: the rest is there" eval 'txt_of "$job.copy" | grep -q "Body line 150"'
  check "$job: the copy is as long as the job" same "$(stat -c %s "$job.copy")" "$(stat -c %s "$job.ps")"
done

# cairo sets a glyph outside its first font subset as a hex string (<01>):
# in a region it is emptied, and its byte goes to the text file.
cat > lslash.ps << 'PS'
%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%Page: 1 1
/Courier findfont dup length dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding ISOLatin1Encoding 256 array copy dup 163 /Lslash put def currentdict
end /Courier-L exch definefont pop
/Courier-L 10 selectfont
72 700 moveto (Invoice 4711) show
72 688 moveto (<MARKGLEAN>) show
72 676 moveto (To: \243ukasz Nowak \(Accounts\)) show
72 664 moveto (</MARKGLEAN>) show
72 652 moveto (The end.) show
showpage
%%EOF
PS
write_pdf lslash.ps lslash.pdf
pdftocairo -ps lslash.pdf lslash.cairo.ps
check "cairo: the glyph outside its first subset is a hex string" grep -a -q '^<01>Tj' lslash.cairo.ps
"$markglean" -q --strict lslash.copy lslash.txt < lslash.cairo.ps
check "cairo, hex string: markglean --strict succeeds" same "$?" 0
check "cairo, hex string: its byte in the text file" same "$(tail -n +2 lslash.txt | od -An -c | tr -s ' ')" \
  "$(printf 'To: \001ukasz Nowak (Accounts)' | od -An -c | tr -s ' ')"
check "cairo, hex string: the copy renders" same "$(gs_pages lslash.copy)" 1
check "cairo, hex string: nothing of the marked line in the rendered copy" no_marked_text lslash.copy
check "cairo, hex string: the rest is there" eval 'txt_of lslash.copy | grep -q "The end."'

# Kerned text: cairo writes a line whose glyphs it kerns as one array of
# strings and numbers ([(<MAR)3(KGLEAN>)]TJ), in the PDF files it makes
# (here from SVG through rsvg-convert) and in its PostScript (pdftocairo
# -ps); ps2write writes the PDF's arrays as they are, in its page content;
# LibreOffice writes such arrays in its PDF files, as the small file below
# does by hand. The strings of such an array are read as one text. pdftops
# writes each piece as a literal of its own, and a keyword split so is in
# none: markglean says so, and --strict refuses.
write_kerned_pdf() {  # out.pdf: one page in Helvetica, its lines kerned as LibreOffice writes them
  local content='BT /F1 12 Tf 72 720 Td [(Invoice 4711)] TJ 0 -14 Td [(<M)4(AR)-3(KGLEAN>)] TJ 0 -14 Td [(T)80(o: J)20(ane R)10(oe)] TJ 0 -14 Td [(</MARK)5(GLEAN>)] TJ 0 -14 Td (The end.) Tj ET'
  local objects=() offsets=() body i xref
  objects[1]='<< /Type /Catalog /Pages 2 0 R >>'
  objects[2]='<< /Type /Pages /Kids [3 0 R] /Count 1 >>'
  objects[3]='<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>'
  objects[4]='<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'
  objects[5]=$(printf '<< /Length %d >>\nstream\n%s\nendstream' "${#content}" "$content")
  body=$'%PDF-1.4\n'
  for i in 1 2 3 4 5; do
    offsets[i]=${#body}
    body+=$(printf '%d 0 obj\n%s\nendobj' "$i" "${objects[i]}")$'\n'
  done
  xref=${#body}
  body+=$'xref\n0 6\n0000000000 65535 f \n'
  for i in 1 2 3 4 5; do body+=$(printf '%010d 00000 n ' "${offsets[i]}")$'\n'; done
  body+=$(printf 'trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF' "$xref")$'\n'
  printf '%s' "$body" > "$1"
}
cat > kerned.svg << 'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="120" font-family="DejaVu Sans" font-size="12">
<text x="10" y="20">Invoice 4711</text>
<text x="10" y="40">&lt;MARKGLEAN&gt;</text>
<text x="10" y="60">To: Jane Roe AVAWAY Tokyo</text>
<text x="10" y="80">&lt;/MARKGLEAN&gt;</text>
<text x="10" y="100">The end.</text>
</svg>
SVG
rsvg-convert -f pdf -o kerned.pdf kerned.svg
write_kerned_pdf handmade.pdf
for pdf in kerned handmade; do
  pdftocairo -ps $pdf.pdf $pdf.cairo.ps
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ps2write -sOutputFile=$pdf.ps2write.ps $pdf.pdf
  pdftops $pdf.pdf $pdf.pdftops.ps
done
kerned_text() { case $1 in kerned) echo 'To: Jane Roe AVAWAY Tokyo' ;; *) echo 'To: Jane Roe' ;; esac; }
for job in kerned.cairo kerned.ps2write handmade.cairo handmade.ps2write; do
  check "$job: a keyword split across the strings of one array" grep -a -q '\[(<M\?[A-Z]*)[-0-9.]*(' "$job.ps"
  "$markglean" -q --strict "$job.copy" "$job.txt" < "$job.ps" 2> "$job.err"
  check "$job: markglean --strict succeeds" same "$?" 0
  check "$job: nothing said on standard error" same "$(cat "$job.err")" ""
  check "$job: the text file holds the marked text" same "$(tail -n +2 "$job.txt")" "$(kerned_text "${job%%.*}")"
  check "$job: the copy renders" same "$(gs_pages "$job.copy")" 1
  check "$job: nothing of the marked text in the rendered copy" eval '! txt_of "$job.copy" | grep -q -e "ane" -e "KGLE"'
  check "$job: the rest is there" eval 'txt_of "$job.copy" | grep -q "end\."'
done
check "pdftops: a keyword in literals of their own" grep -a -q '^(<M)$' handmade.pdftops.ps
"$markglean" -q handmade.copy handmade.txt < handmade.pdftops.ps 2> handmade.err
check "pdftops, a keyword split: markglean ends with 0" same "$?" 0
check "pdftops, a keyword split: said" grep -q 'MARKGLEAN at offset [0-9]* is in no marker that acted' handmade.err
"$markglean" -q --strict handmade.strict handmade.txt < handmade.pdftops.ps 2> /dev/null
check "pdftops, a keyword split: --strict refuses" same "$?" 6
check "pdftops, a keyword split: --strict leaves none of the marked text in the copy" \
  eval '! txt_of handmade.strict | grep -q "ane"'

# enscript -e with an EPS, whose own %%Page: lies between %%BeginDocument
# and %%EndDocument: a page of the EPS, not of the job.
printf '%%!PS\n%%%%Pages: 1\n%%%%Page: 1 1\n0 0 moveto 50 50 rlineto stroke showpage\n' > logo.src.ps
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=eps2write -sOutputFile=logo.eps logo.src.ps
{ sed -n 1,3p letter.txt; printf '#epsf{logo.eps}\n'; sed -n '4,$p' letter.txt; } > eps_letter.txt
enscript -e# -B -q -p eps.ps eps_letter.txt
check "enscript -e: the EPS brings a %%Page: of its own" \
  eval '[ "$(sed -n "/^%%BeginDocument/,/^%%EndDocument/p" eps.ps | grep -c "^%%Page:")" = 1 ]'
"$markglean" -q --strict eps.copy eps.txt < eps.ps
check "enscript -e: markglean --strict succeeds" same "$?" 0
check "enscript -e: the pages Ghostscript prints" same "$(head -n 1 eps.txt)" "$(printf 'Pages: %-7s\r' "$(gs_pages eps.ps)")"
check "enscript -e: nothing of the marked text in the rendered copy" no_marked_text eps.copy

# A region that never closes: status 4, with or without --strict, and
# every literal after its start emptied, so that the copy renders blank
# there and holds none of it.
sed '$d' letter.txt | sed '$d' > open.txt  # without the last </MARKGLEAN> and what follows
enscript -B -q -p open.ps open.txt
for strict in "" --strict; do
  "$markglean" -q $strict open.copy open.txt.out < open.ps 2> open.err
  check "a region left open${strict:+, $strict}: status 4" same "$?" 4
  check "a region left open${strict:+, $strict}: said" grep -q 'ends inside a marked region' open.err
  check "a region left open${strict:+, $strict}: the copy renders" same "$(gs_pages open.copy)" "$(gs_pages open.ps)"
  check "a region left open${strict:+, $strict}: no marked text in the copy" no_marked_text open.copy
done

# A stack of 256 KiB: the buffers are not on it.
(ulimit -s 256 && exec "$markglean" -q stack.copy stack.txt < letter.ps)
check "a stack of 256 KiB: markglean succeeds" same "$?" 0
check "a stack of 256 KiB: the same copy" eval '"$markglean" -q ref.copy ref.txt < letter.ps && cmp -s ref.copy stack.copy'

# A job of about 10 MB: reads and writes of the files grow with its size,
# not with its number of literals and comments.
for i in $(seq 1 1100); do cat letter.txt; done > big.txt
enscript -B -q -p big.ps big.txt
"$markglean" big_copy.ps big_copy.txt < big.ps > /dev/null
check "the big job's run succeeds" same "$?" 0
check "the big copy is still valid PostScript" [ -n "$(gs_pages big_copy.ps)" ]
# A sanitizer build's runtime reads files of its own: counted natively only.
if command -v strace > /dev/null && ! ldd "$markglean" | grep -q libasan; then
  strace -o big.strace -e trace=read,write "$markglean" big_copy.ps big_copy.txt < big.ps > /dev/null
  calls=$(grep -c -v -e '^write(1,' -e '^+++' big.strace)
  size=$(stat -c %s big.ps)
  per_mib=$((calls * 1048576 / size))
  check "at most 40 reads and writes per MiB ($calls for $size bytes)" [ "$per_mib" -le 40 ]
fi

finish
