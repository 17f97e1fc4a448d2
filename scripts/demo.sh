#!/usr/bin/env bash
# Shows both tools on samples made here: a 3-page fax joined by tiffcp,
# whose page totals are wrong, and a print job with a marked cover text.
set -eu
build=$(realpath "${1:-build}")
. "$(dirname "$0")/samples.sh"
out=demo-out
rm -rf "$out"
mkdir -p "$out"
cd "$out"

echo "== stripflip: a 3-page Group 3 fax file joined by tiffcp"
for i in 1 2 3; do
  draw_fax_page "$i" 1100 "page$i.png"
  convert "page$i.png" -alpha off -type bilevel -compress Fax "page$i.tif"
done
tiffcp -c g3 page1.tif page2.tif page3.tif fax.tif
show_tags() { tiffdump fax.tif | grep -E 'FillOrder|PageNumber' | sed 's/^/    /'; }
echo "  FillOrder and PageNumber before (page, total):"
show_tags
echo "  \$ stripflip fax.tif"
"$build/stripflip" fax.tif | sed 's/\r$//; s/^/    /'
echo "  after:"
show_tags
echo "  \$ stripflip fax.tif   (again: the bit order comes back, the page numbers stay)"
"$build/stripflip" fax.tif > /dev/null
show_tags
echo

echo "== markglean: a print job from enscript with a marked cover text"
{
  printf 'Invoice 4711\n<MARKGLEAN>\nTo: Jane Roe (Accounts)\nFax: +1 555 0100\n'
  printf '<NEWLINE>\nRe: your order of 12 December\n</MARKGLEAN>\n'
  for i in $(seq 1 80); do printf 'Body line %d of the letter.\n' "$i"; done
} > letter.txt
enscript -B -q -p job.ps letter.txt
echo "  the job's marked lines:"
grep -a -n -e 'MARKGLEAN' -e 'NEWLINE' -e 'Jane' -e 'Fax:' -e 'Re: your' job.ps | sed 's/^/    /'
echo "  \$ markglean job_copy.ps job.txt < job.ps"
"$build/markglean" job_copy.ps job.txt < job.ps | sed 's/\r$//; s/^/    /'
echo "  the same lines in job_copy.ps:"
grep -a -n '^() s' job_copy.ps | sed 's/^/    /'
echo "  job.txt:"
sed 's/\r$//; s/^/    /' job.txt
echo
echo "  Ghostscript renders the copy: $(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox job_copy.ps 2>&1 | grep -c HiResBoundingBox) pages"
echo
echo "The files are in $out/."
