#!/usr/bin/env bash
# Both tools side by side with reference commands on the same inputs, in
# one run: wall-time ratios (medians, each pair run alternately), the
# splitter's instructions per input byte under callgrind, and read and
# write calls per MiB of input.
set -eu
build=$(realpath "${1:-build}")
. "$(dirname "$0")/../scripts/samples.sh"
rounds=${ROUNDS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Inputs. A print job of about 10 MB from enscript, with marked text.
{
  for i in $(seq 1 100); do printf 'Body line %d of the letter, not for the cover sheet (really).\n' "$i"; done
  printf '<MARKGLEAN>\nTo: Jane Roe (Accounts)\nFax: +1 555 0100 \\ ext. 12\n<NEWLINE>\nRe: caf\351 order\n</MARKGLEAN>\n'
} > letter.txt
for i in $(seq 1 1400); do cat letter.txt; done > job.txt
enscript -B -q -p job.ps job.txt
# A 200-page fax: four pages drawn and compressed to Group 3, joined by tiffcp.
for i in 1 2 3 4; do
  draw_fax_page "$i" 2200 "page$i.png"
  convert "page$i.png" -alpha off -type bilevel -compress Fax "page$i.tif"
done
pages=()
for i in $(seq 1 50); do pages+=(page1.tif page2.tif page3.tif page4.tif); done
tiffcp -c g3 "${pages[@]}" fax.tif

# Median wall times of our command and the reference, run in turn.
row() {  # row label-ours label-reference target 'our command' 'reference'
  local times
  times=$("$build/timepair" "$rounds" "$4" "$5")
  awk -v o="$1" -v r="$2" -v t="$3" -v a="${times% *}" -v b="${times#* }" 'BEGIN {
    ratio = a / b
    printf "| %-26s | %-36s | %8.2f ms | %8.2f ms | %6.3f | <= %-4s | %-6s |\n", o, r, a / 1000, b / 1000, ratio,
      t, (ratio <= t ? "met" : "MISSED") }'
}

mg="$build/markglean"
sf="$build/stripflip"
job_mb=$(awk -v s="$(stat -c %s job.ps)" 'BEGIN { printf "%.1f", s / 1048576 }')
fax_mb=$(awk -v s="$(stat -c %s fax.tif)" 'BEGIN { printf "%.1f", s / 1048576 }')
echo "Inputs: job.ps ${job_mb} MiB (enscript, marked text); fax.tif 200 pages, ${fax_mb} MiB (tiffcp); $rounds rounds"
echo
echo "| ours                       | reference                            | ours        | reference   | ratio  | target  |        |"
echo "|---|---|---|---|---|---|---|"
row "markglean < job.ps" "cat job.ps > copy.ps" 2 "$mg out.ps out.txt <job.ps" "cat job.ps >copy.ps"
row "stripflip fax.tif" "dd conv=notrunc bs=8192 (in place)" 1.5 "$sf fax.tif" \
  "dd if=fax.tif of=fax.tif conv=notrunc bs=8192 status=none"
# tiffcp writes a whole new file each round; kept in memory where the
# machine allows, its write-back does not land in the next round of ours.
lsb=lsb.tif
if [ -d /dev/shm ] && [ -w /dev/shm ]; then lsb=$(mktemp -p /dev/shm lsb.XXXXXX.tif); fi
row "stripflip fax.tif" "tiffcp -f lsb2msb fax.tif lsb.tif" 0.05 "$sf fax.tif" "tiffcp -f lsb2msb fax.tif $lsb"
[ "$lsb" = lsb.tif ] || rm -f "$lsb"
echo

if command -v valgrind > /dev/null; then
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$mg" out.ps out.txt < job.ps > /dev/null 2> cg.err
  refs=$(awk '/Collected/ { print $NF }' cg.err)
  awk -v r="$refs" -v s="$(stat -c %s job.ps)" 'BEGIN {
    ipb = r / s
    printf "markglean under callgrind: %.2f instructions per input byte (target <= 15: %s)\n", ipb, (ipb <= 15 ? "met" : "MISSED") }'
fi
if command -v strace > /dev/null; then
  calls() {  # calls input command...: read and write calls per MiB of input, all and on files
    local input=$1
    shift
    strace -f -o calls.txt -e trace=read,write,pread64,pwrite64 "$@" > /dev/null
    awk -v s="$(stat -c %s "$input")" '/^[0-9]+ +(read|write|pread64|pwrite64)\(/ { n++; if ($2 !~ /^write\(1,/) f++ }
      END { printf "%.1f (%.1f on files)", n / (s / 1048576), f / (s / 1048576) }' calls.txt
  }
  echo "read and write calls (pread and pwrite included) per MiB of input, console lines included:"
  echo "  markglean: $(calls job.ps sh -c "'$mg' out.ps out.txt < job.ps")"
  echo "  stripflip: $(calls fax.tif "$sf" fax.tif)"
  echo "  cat:       $(calls job.ps sh -c "cat job.ps > copy.ps")"
  echo "  dd:        $(calls fax.tif dd if=fax.tif of=fax.tif conv=notrunc bs=8192 status=none)"
fi
echo "shared libraries: $(ldd "$mg" "$sf" | awk '/=>/ { print $1 }' | sort -u | tr '\n' ' ')"
