#!/usr/bin/env bash
# markglean on print jobs written by enscript, a2ps and groff: the text
# file holds the marked text decoded, and Ghostscript still renders the
# PostScript copy, page for page.
set -u
markglean=$(realpath "$1")
trickle=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require enscript a2ps groff gs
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
