#!/usr/bin/env bash
# Both tools against reference commands on inputs made here, in one run:
# - CPU time (user plus system) of ours over the reference's, as the
#   median of the ratios of pairs run in turn, each side of a pair being
#   a unit of at least UNIT_MS of CPU (bench/timepair.cc);
# - instructions per input byte under callgrind;
# - read and write calls per MiB of input as strace -y sees them, where a
#   write to a regular file counts as one whatever its descriptor, and
#   console writes (pipe, terminal, /dev/null) are counted apart;
# - what stripflip costs on a page of a million one-byte strips.
# Targets are marked met or MISSED; the run never fails on them.
#
# ROUNDS (15): pairs per row. UNIT_MS (200): CPU milliseconds a unit takes
# at least. BENCH_BIG=0 leaves out the fax of about 500 MB. BENCH_DIR: where
# the inputs go (a new folder in /dev/shm when it has room, else in TMPDIR).
# BENCH_TRACE_ALL=1 traces the million-strip run with strace even when it
# makes a million calls or more (a minute or two), to count every call.
set -eu
build=$(realpath "${1:-build}")
. "$(dirname "$0")/../scripts/samples.sh"
rounds=${ROUNDS:-15}
unit_ms=${UNIT_MS:-200}
big=${BENCH_BIG:-1}
started=$SECONDS

# Memory-backed files keep the disk's write-back out of the figures.
base=${BENCH_DIR:-}
if [ -z "$base" ]; then
  base=${TMPDIR:-/tmp}
  if [ -d /dev/shm ] && [ -w /dev/shm ] &&
    [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((3 * 1024 * 1024)) ]; then
    base=/dev/shm
  fi
fi
work=$(mktemp -d -p "$base" bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

mib() { awk -v s="$(stat -c %s "$1")" 'BEGIN { printf "%.1f MiB", s / 1048576 }'; }

# (a) An ordinary print job: the cover letter with its two marked passages,
# then about 8 MB of text with parentheses, backslashes and Latin-1 as
# enscript escapes them, and two more marked passages, in the middle and at
# the end.
write_cover_letter plain.txt
body() {  # body FIRST COUNT: COUNT lines of text, the same on every machine
  awk -v first="$1" -v count="$2" 'BEGIN {
    n = split("the of and to in for on with as by at from invoice order payment account " \
      "delivery terms price total item number date page fax copy balance due net " \
      "shipment carrier customer supplier reference statement quantity unit", w, " ")
    s = first
    for (line = first; line < first + count; line++) {
      text = sprintf("%06d", line)
      for (k = 0; k < 9; k++) { s = s * 16807 % 2147483647; text = text " " w[1 + s % n] }
      if (line % 7 == 0) text = text " (see page " line % 97 ")"
      if (line % 53 == 0) text = text " C:\\ORDERS\\" line
      if (line % 31 == 0) text = text " caf\351"
      print text
    }
  }'
}
{
  body 1 70000
  printf '<MARKGLEAN>\nMid-job note: batch 7 of 12\n</MARKGLEAN>\n'
  body 70001 70000
  printf '<MARKGLEAN>\nArchive: ledger (final)\n</MARKGLEAN>\n'
} >> plain.txt
enscript -B -q -p plain.ps plain.txt

# (b) The marker-heavy job: 1,400 letters, each with a marked passage,
# far more than the text file holds: markglean says so on standard error,
# which the timed runs send to mg.err.
{
  for i in $(seq 1 100); do printf 'Body line %d of the letter, not for the cover sheet (really).\n' "$i"; done
  printf '<MARKGLEAN>\nTo: Jane Roe (Accounts)\nFax: +1 555 0100 \\ ext. 12\n<NEWLINE>\nRe: caf\351 order\n</MARKGLEAN>\n'
} > letter.txt
for i in $(seq 1 1400); do cat letter.txt; done > marks.txt
enscript -B -q -p marks.ps marks.txt

# (c) A 200-page Group 3 fax: four pages of the ordinary job, rendered by
# Ghostscript's fax device as a fax machine would send them, joined fifty
# times over by tiffcp.
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffg3 -r204x196 -dFirstPage=1 -dLastPage=4 \
  -sOutputFile=page%d.tif plain.ps
pages=()
for i in $(seq 1 50); do pages+=(page1.tif page2.tif page3.tif page4.tif); done
tiffcp -c g3 "${pages[@]}" fax.tif

# (d) 2,000 pages, about 190 MB: the 200 joined 10 times over; and about
# 500 MB, 7,000 pages: the 200 joined 35 times over.
copies=()
for i in $(seq 1 10); do copies+=(fax.tif); done
tiffcp "${copies[@]}" midfax.tif
if [ "$big" != 0 ]; then
  copies=()
  for i in $(seq 1 35); do copies+=(fax.tif); done
  tiffcp "${copies[@]}" bigfax.tif
fi

# (e) One page of a million one-byte strips, side by side.
"$build/manystrips" 1000000 strips.tif

mg="$build/markglean"
sf="$build/stripflip"
echo "Inputs ($work, $(df -PT . | awk 'NR == 2 { print $2 }'), made in $((SECONDS - started)) s):"
echo "  plain.ps  $(mib plain.ps), ordinary enscript job, $("$mg" o.ps o.txt < plain.ps 2>/dev/null | grep -c '^<MARKGLEAN>') marked passages"
echo "  marks.ps  $(mib marks.ps), marker-heavy enscript job, $("$mg" o.ps o.txt < marks.ps 2>/dev/null | wc -l) console lines"
echo "  fax.tif   $(mib fax.tif), 200 Group 3 pages joined by tiffcp"
echo "  midfax.tif $(mib midfax.tif), 2000 pages"
[ "$big" = 0 ] || echo "  bigfax.tif $(mib bigfax.tif), $((200 * 35)) pages"
echo "  strips.tif $(mib strips.tif), one page of 1000000 one-byte strips"
echo "Machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo

# One row: CPU time of ours over the reference's, median of $rounds pairs;
# timepair's line is kept in $last_pair for what follows.
row() {  # row LABEL REFERENCE-LABEL TARGET|- 'our command' 'reference command'
  local out
  out=$("$build/timepair" "$rounds" "$unit_ms" "$4" "$5")
  last_pair=$out
  awk -v label="$1" -v ref="$2" -v t="$3" -v out="$out" 'BEGIN {
    split(out, f, " ")
    verdict = t == "-" ? "" : sprintf("<= %-4s %s", t, f[1] <= t + 0 ? "met" : "MISSED")
    printf "%-34s %-38s %8.2f %8.2f %6.3f  %5.3f-%5.3f  %3d/%-3d %s\n",
      label, ref, f[4], f[5], f[1], f[2], f[3], f[6], f[7], verdict }'
}

echo "CPU time, user + system: median of $rounds pair ratios; units of >= $unit_ms ms CPU"
printf '%-34s %-38s %8s %8s %6s  %-11s  %-7s %s\n' ours reference "ours ms" "ref ms" ratio quartiles runs/unit target
for job in plain marks; do
  ps=$job.ps
  row "markglean <$ps, console pipe" "dd bs=64K $ps to a file" 1.35 \
    "$mg out.ps out.txt <$ps >| 2>mg.err" "dd if=$ps of=copy.ps bs=64K status=none"
  row "markglean <$ps, console null" "dd bs=64K $ps to a file" 1.35 \
    "$mg out.ps out.txt <$ps 2>mg.err" "dd if=$ps of=copy.ps bs=64K status=none"
  row "markglean <$ps, console pipe" "cat $ps > file" - \
    "$mg out.ps out.txt <$ps >| 2>mg.err" "cat $ps >copy.ps"
  row "markglean <$ps, console null" "cat $ps > file" - \
    "$mg out.ps out.txt <$ps 2>mg.err" "cat $ps >copy.ps"
  row "markglean <pipe of $ps" "cat <pipe of $ps > file" 1.15 \
    "$mg out.ps out.txt <|$ps 2>mg.err" "cat <|$ps >copy.ps"
done
# System calls a page, every call strace sees (startup included), of
# stripflip and of the reference in the row above.
per_page() {  # per_page PAGES command...
  local pages=$1
  shift
  "$@" > /dev/null
  awk -v pages="$pages" '!/^(\+\+\+|---)/ { n++ } END { printf "%.2f", n / pages }' calls.txt
}
page_calls() {  # page_calls FILE PAGES
  command -v strace > /dev/null || return 0
  printf '  system calls a page: stripflip %s, dd bs=64K %s\n' \
    "$(per_page "$2" strace -o calls.txt "$sf" "$1")" \
    "$(per_page "$2" strace -o calls.txt dd if="$1" of="$1" conv=notrunc bs=64K status=none)"
}
row "stripflip fax.tif" "dd bs=64K in place" 1.1 \
  "$sf fax.tif" "dd if=fax.tif of=fax.tif conv=notrunc bs=64K status=none"
stripflip_ms=$(echo "$last_pair" | awk '{ print $4 }')
page_calls fax.tif 200
row "stripflip fax.tif" "dd bs=8192 in place" - \
  "$sf fax.tif" "dd if=fax.tif of=fax.tif conv=notrunc bs=8192 status=none"
row "stripflip midfax.tif" "dd bs=64K in place" 1.3 \
  "$sf midfax.tif" "dd if=midfax.tif of=midfax.tif conv=notrunc bs=64K status=none"
page_calls midfax.tif 2000
if [ "$big" != 0 ]; then
  row "stripflip bigfax.tif" "dd bs=64K in place" 1.3 \
    "$sf bigfax.tif" "dd if=bigfax.tif of=bigfax.tif conv=notrunc bs=64K status=none"
  page_calls bigfax.tif 7000
fi
row "stripflip fax.tif" "tiffcp -f lsb2msb fax.tif new.tif" 0.05 \
  "$sf fax.tif" "tiffcp -f lsb2msb fax.tif lsb.tif"
echo

# The check of a page's bit order from its data (stripflip/fillorder.h):
# the decoder alone over fax.tif's pages, as a run makes it, beside what
# stripflip takes a page; and in a run, -f lsb2msb --by-data beside
# -f lsb2msb on a copy whose pages are all there already, so that the
# difference is the reading and the check of each page's first rows.
echo "The check of each page's bit order from its data, on fax.tif:"
check_line=$("$build/ordercheck" fax.tif "$unit_ms")
echo "  $check_line"
pages=${check_line%% *}
awk -v line="$check_line" -v ms="$stripflip_ms" -v pages="$pages" 'BEGIN {
  n = split(line, f, " "); us = f[n - 3]; sf = ms * 1000 / pages
  printf "  CPU a page: the check %.2f us, stripflip fax.tif %.1f us (its median above): %.1f %%\n",
    us, sf, 100 * us / sf }'
if command -v valgrind > /dev/null; then
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='DataFillOrder*' \
    "$build/ordercheck" fax.tif > /dev/null 2> cg.err
  check_ir=$(awk '/Collected/ { print $NF }' cg.err)
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$sf" fax.tif > /dev/null 2> cg.err
  awk -v c="$check_ir" -v s="$(awk '/Collected/ { print $NF }' cg.err)" -v pages="$pages" 'BEGIN {
    printf "  instructions a page under callgrind: the check %.0f, stripflip fax.tif %.0f: %.1f %%\n",
      c / pages, s / pages, 100 * c / s }'
fi
cp fax.tif twos.tif
"$sf" -q -f lsb2msb twos.tif
row "  stripflip -f lsb2msb --by-data" "stripflip -f lsb2msb, pages there" - \
  "$sf -f lsb2msb --by-data twos.tif" "$sf -f lsb2msb twos.tif"
awk -v line="$last_pair" -v ms="$stripflip_ms" -v pages="$pages" 'BEGIN {
  split(line, f, " "); us = (f[4] - f[5]) * 1000 / pages; sf = ms * 1000 / pages
  printf "  CPU a page in a run: --by-data adds %.2f us, stripflip fax.tif takes %.1f us: %.1f %%\n",
    us, sf, 100 * us / sf }'
echo

if command -v valgrind > /dev/null; then
  echo "Instructions per input byte under callgrind:"
  instructions() {  # instructions INPUT TARGET|- LABEL command...
    local input=$1 target=$2 label=$3
    shift 3
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" > /dev/null 2> cg.err
    awk -v r="$(awk '/Collected/ { print $NF }' cg.err)" -v s="$(stat -c %s "$input")" \
      -v t="$target" -v label="$label" 'BEGIN {
      ipb = r / s
      verdict = t == "-" ? "" : sprintf("<= %-4s %s", t, ipb <= t + 0 ? "met" : "MISSED")
      printf "  %-34s %8.2f  %s\n", label, ipb, verdict }'
  }
  instructions marks.ps 5 "markglean <marks.ps" "$mg" out.ps out.txt < marks.ps
  instructions plain.ps 5 "markglean <plain.ps" "$mg" out.ps out.txt < plain.ps
  instructions fax.tif - "stripflip fax.tif" "$sf" fax.tif
  echo
fi

if command -v strace > /dev/null; then
  echo "Read and write calls (pread and pwrite too) per MiB of input, as strace -y resolves them;"
  echo "copies: copy_file_range, sendfile and splice calls, which move data without them:"
  printf '  %-42s %8s %8s %10s %8s %8s %7s\n' command "all/MiB" "in/MiB" "file w/MiB" console startup copies
  # The caller's redirections are the command's: the line goes out on fd 3.
  exec 3>&1
  calls() {  # calls INPUT LABEL command...
    local input=$1 label=$2 files target
    shift 2
    strace -y -s 0 -o calls.txt -e trace=read,write,pread64,pwrite64,copy_file_range,sendfile,splice \
      "$@" 2> calls.err
    files=$(grep -o '^[a-z0-9]*([0-9]*<[^>]*>' calls.txt | sed 's/^[^<]*<//; s/>$//' | sort -u |
      while IFS= read -r target; do [ ! -f "$target" ] || echo "$target"; done)
    awk -v s="$(stat -c %s "$input")" -v input="$(realpath "$input")" -v label="$label" \
      -v files="$files" '
      BEGIN { split(files, list, "\n"); for (i in list) regular[list[i]] = 1 }
      /^(copy_file_range|sendfile|splice)\(/ { copies++ }
      /^(read|write|pread64|pwrite64)\(/ {
        n++
        target = $0; sub(/^[^<]*</, "", target); sub(/>, .*/, "", target)
        if ($0 ~ /^p?write/) {
          if (target in regular) fw++  # any regular file, whatever the descriptor
          else console++               # pipe, terminal, /dev/null
        } else if (target == input || target ~ /^pipe:/) {
          inp++                        # the input, from its file or through a pipe
        } else {
          startup++                    # libraries, locale files
        }
      }
      END {
        m = s / 1048576
        printf "  %-42s %8.1f %8.1f %10.1f %8d %8d %7d\n", label, n / m, inp / m, fw / m, console, startup,
          copies
      }' calls.txt >&3
  }
  calls plain.ps "markglean <plain.ps" "$mg" out.ps out.txt < plain.ps > /dev/null
  calls marks.ps "markglean <marks.ps" "$mg" out.ps out.txt < marks.ps > /dev/null
  calls marks.ps "markglean <pipe of marks.ps, console pipe" "$mg" out.ps out.txt \
    < <(cat marks.ps) | cat > /dev/null
  calls plain.ps "cat plain.ps > file" cat plain.ps > copy.ps
  calls plain.ps "dd bs=64K plain.ps to a file" dd if=plain.ps bs=64K status=none > copy.ps
  calls fax.tif "stripflip fax.tif" "$sf" fax.tif > /dev/null
  calls fax.tif "dd bs=64K in place" dd if=fax.tif of=fax.tif conv=notrunc bs=64K status=none
  calls fax.tif "dd bs=8192 in place" dd if=fax.tif of=fax.tif conv=notrunc bs=8192 status=none
  echo
fi

# The million strips: read and write calls and bytes read from the kernel's
# own counts; every call from strace where tracing them takes seconds, not minutes.
echo "stripflip on strips.tif, one page of 1000000 one-byte strips:"
read -r cpu_ms syscr syscw rchar _ < <("$build/timepair" -1 "$sf strips.tif")
size=$(stat -c %s strips.tif)
if command -v strace > /dev/null &&
  { [ $((syscr + syscw)) -le 100000 ] || [ "${BENCH_TRACE_ALL:-0}" = 1 ]; }; then
  strace -s 0 -o count.txt "$sf" strips.tif > /dev/null
  total=$(awk '!/^(\+\+\+|---)/ { n++ } END { print n + 0 }' count.txt)
  shown=$total
else
  total=$((syscr + syscw))
  shown="> $total (read and write calls alone; BENCH_TRACE_ALL=1 has strace count every call)"
fi
awk -v cpu="$cpu_ms" -v r="$syscr" -v w="$syscw" -v total="$total" -v shown="$shown" \
  -v rchar="$rchar" -v size="$size" 'BEGIN {
  printf "  CPU time %.0f ms; %d read and %d write calls\n", cpu, r, w
  printf "  system calls in all: %s   <= 1000 %s\n", shown, total <= 1000 ? "met" : "MISSED"
  printf "  bytes read: %d, %.2f times the file   <= 2 %s\n", rchar, rchar / size,
    rchar <= 2 * size ? "met" : "MISSED" }'
echo

echo "shared libraries: $(ldd "$mg" "$sf" | awk '/=>/ { print $1 }' | sort -u | tr '\n' ' ')"
echo "load $(cut -d' ' -f1-3 /proc/loadavg) at the end; $((SECONDS - started)) s in all"
