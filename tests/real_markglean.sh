#!/usr/bin/env bash
# markglean on print jobs written by enscript: the text file holds the
# marked text decoded, and Ghostscript still renders the PostScript copy,
# page for page.
set -u
markglean=$(realpath "$1")
trickle=$(realpath "$2")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require enscript gs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A fax cover letter: enscript writes every line as one string literal,
# escaping parentheses and backslashes and writing Latin-1 in octal.
write_cover_letter letter.txt
enscript -B -q -p letter.ps letter.txt || { echo "enscript failed"; exit 1; }

gs_pages() {  # renders a job and prints its page count; fails on any error
  local out
  out=$(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox "$1" 2>&1) || return 1
  if printf '%s\n' "$out" | grep -q -i error; then return 1; fi
  printf '%s\n' "$out" | grep -c '^%%HiResBoundingBox'
}

out=$("$markglean" job.ps job.txt < letter.ps)
check "markglean succeeds" same "$?" 0
check "marker lines on the console" same "$out" \
  "$(printf 'Markglean - version 1.0\r\nthis program comes with no warranty\r\n<MARKGLEAN>\r\n</MARKGLEAN>\r\n<MARKGLEAN>\r\n</MARKGLEAN>\r')"

pages=$(gs_pages letter.ps)
check "Ghostscript renders the original" [ -n "$pages" ]
check "the job has several pages" [ "${pages:-0}" -ge 3 ]
copy_pages=$(gs_pages job.ps)
check "Ghostscript renders the copy without an error" [ -n "$copy_pages" ]
check "the copy has as many pages" same "$copy_pages" "$pages"

expected=$(printf 'Pages: %-7s\r\nTo: Jane Roe (Accounts) Fax: +1 555 0100 \\ ext. 12\r\nRe: caf\351 order, 100%% paid Signed: J. Smith' "$pages")
check "text file holds the marked text, decoded" same "$(cat job.txt)" "$expected"

check "marked text is gone from the copy" [ "$(grep -c -a -e 'Jane Roe' -e 'Signed:' -e MARKGLEAN job.ps)" = 0 ]
check "the rest of the job is untouched" [ "$(grep -c -a 'Body line' job.ps)" = 150 ]
# Only marked literals changed: the copy is the original less their text.
check "nothing but the marked literals changed" same \
  "$(sed -e 's/^(\(<MARKGLEAN>\|To: Jane\|Fax: +1\|<NEWLINE>\|Re: caf\|<\/MARKGLEAN>\|Signed: J\)[^)]*\(\\)[^)]*\)*)/()/' letter.ps | cmp - job.ps && echo same)" same

# Through a pipe in small irregular pieces: the same two files.
"$trickle" 3 < letter.ps | "$markglean" piped.ps piped.txt > /dev/null
check "piped run succeeds" same "$?" 0
check "piped copy is the same" cmp -s job.ps piped.ps
check "piped text is the same" cmp -s job.txt piped.txt

# A job of about 10 MB: reads and writes of the files grow with its size,
# not with its number of literals and comments.
for i in $(seq 1 1100); do cat letter.txt; done > big.txt
enscript -B -q -p big.ps big.txt
if command -v strace > /dev/null; then
  strace -o big.strace -e trace=read,write "$markglean" big_copy.ps big_copy.txt < big.ps > /dev/null
  calls=$(grep -c -v -e '^write(1,' -e '^+++' big.strace)
  size=$(stat -c %s big.ps)
  check "a few hundred reads and writes ($calls for $size bytes)" [ "$calls" -lt 1000 ]
  check "the big copy is still valid PostScript" [ -n "$(gs_pages big_copy.ps)" ]
fi

finish
