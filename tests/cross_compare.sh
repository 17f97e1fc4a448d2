#!/usr/bin/env bash
# The tools built for another architecture, run under its emulator, do to
# real fax files and print jobs what the native build's do: the same files
# byte for byte, the same console lines and the same exit status.
set -u
native_stripflip=$(realpath "$1")
native_markglean=$(realpath "$2")
cross_stripflip=$(realpath "$3")
cross_markglean=$(realpath "$4")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require convert tiffcp enscript
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/native" "$work/cross"
cd "$work/in" || exit 1

# The fax files the native tests judge with libtiff, each also in
# big-endian order, one cut in half, whose last strips run past its end,
# and a BigTIFF one, which is refused.
write_fax_set 1100
big_files=
for f in $fax_set_files; do
  tiffcp -B "$f" "be_$f"
  big_files="$big_files be_$f"
done
head -c $(($(stat -c %s tc_strips.tif) / 2)) tc_strips.tif > cut.tif
tiffcp -8 single1.tif bigtiff.tif

# Print jobs from enscript: the cover letter, one of about 10 MB, and one
# whose marked text overflows the text file.
write_cover_letter letter.txt
for i in $(seq 1 1100); do cat letter.txt; done > big.txt
{
  printf '<MARKGLEAN>\n'
  for i in $(seq 1 400); do printf 'Marked line %d, more than the text file holds.\n' "$i"; done
  printf '</MARKGLEAN>\n'
} > long.txt
for job in letter big long; do
  enscript -B -q -p "$job.ps" "$job.txt" || { echo "enscript failed on $job.txt"; exit 1; }
done
cd "$work" || exit 1

# on SIDE RUN TOOL ARG...: runs SIDE's build of TOOL in SIDE's folder; its
# console lines and exit status go to RUN.console there.
on() {
  local side=$1 run=$2 tool="${1}_$3"
  shift 3
  (cd "$side" && "${!tool}" "$@" > "$run.console"; echo "status $?" >> "$run.console")
}

# alike RUN STATUS FILE...: both sides printed the same and ended with the
# same status, the one expected, and left the same files.
alike() {
  local run=$1 status=$2 f
  shift 2
  check "$run: console lines and status alike" cmp "native/$run.console" "cross/$run.console"
  check "$run: status $status" same "$(tail -n 1 "native/$run.console")" "status $status"
  for f in "$@"; do
    check "$run: $f alike" cmp "native/$f" "cross/$f"
  done
}

differ() { ! cmp -s "$1" "$2"; }

cp in/*.tif native/
cp in/*.tif cross/
for f in $fax_set_files $big_files cut.tif; do
  for pass in 1 2; do
    on native "$f.$pass" stripflip "$f"
    on cross "$f.$pass" stripflip "$f"
    # A chain cut short is said, in the status too.
    expected=0
    if [ "$f" = cut.tif ]; then expected=2; fi
    alike "$f.$pass" "$expected" "$f"
    if [ "$pass" = 1 ]; then check "$f: the first run changed it" differ "in/$f" "native/$f"; fi
  done
done
check "cut.tif: the run warns" grep -q Warning native/cut.tif.1.console
on native bigtiff stripflip bigtiff.tif
on cross bigtiff stripflip bigtiff.tif
alike bigtiff 1 bigtiff.tif
# Every file at once, to FillOrder 2, looked at first.
on native dry stripflip -n -f lsb2msb $fax_set_files $big_files
on cross dry stripflip -n -f lsb2msb $fax_set_files $big_files
alike dry 0 $fax_set_files $big_files
on native batch stripflip -f lsb2msb $fax_set_files $big_files
on cross batch stripflip -f lsb2msb $fax_set_files $big_files
alike batch 0 $fax_set_files $big_files

for job in letter big long; do
  on native "$job" markglean "$job.copy.ps" "$job.txt" < "in/$job.ps"
  on cross "$job" markglean "$job.copy.ps" "$job.txt" < "in/$job.ps"
  alike "$job" 0 "$job.copy.ps" "$job.txt"
  check "$job: marked text taken out" differ "in/$job.ps" "native/$job.copy.ps"
done
check "long: the text file is full" [ "$(stat -c %s native/long.txt)" -ge 8000 ]
on native default markglean < in/letter.ps
on cross default markglean < in/letter.ps
alike default 0 SPLITOUT.PS SPLITOUT.TXT

finish
