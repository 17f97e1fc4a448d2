#!/usr/bin/env bash
# Every read, write and close on a file that fails, one at a time (and
# stripflip's look at the size before each write): each tool ends with the
# status and message its manual promises, and never reports success;
# stripflip's file keeps its size.
set -u
stripflip=$(realpath "$1")
markglean=$(realpath "$2")
shim=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
require convert tiffcp enscript
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The sanitizer build's runtime wants to come first; the shim goes before it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# calls OP COMMAND...: how many calls of the kind a clean run makes.
calls() {
  local op=$1
  shift
  FAULT_OP=$op FAULT_AT=0 FAULT_COUNT="$work/count" LD_PRELOAD="$shim" "$@" > /dev/null 2>&1 < "${input:-/dev/null}"
  awk '{ print $1 }' "$work/count"
}

# faulty OP K COMMAND...: runs with call K of the kind failing; sets
# $status, $out (standard output) and $err (standard error).
faulty() {
  local op=$1 k=$2
  shift 2
  out=$(FAULT_OP=$op FAULT_AT=$k LD_PRELOAD="$shim" "$@" 2> "$work/err" < "${input:-/dev/null}")
  status=$?
  err=$(cat "$work/err")
}

# stripflip: a multi-strip G4 fax and an uncompressed one of many chunks
# to each page.
write_fax_set 1100
for f in tc_strips.tif tc_none.tif; do
  size=$(stat -c %s "$f")
  input=
  for op in read write lseek close; do
    cp "$f" try.tif
    n=$(calls "$op" "$stripflip" try.tif)
    check "stripflip $f: a clean run makes $op calls" [ "$n" -ge 1 ]
    case $op in
      read) message="DosRead Error" complaint="stripflip: reading try.tif: Input/output error" ;;
      # The look at the size (lseek) before each write fails as the write.
      write | lseek) message="DosWrite Error" complaint="stripflip: writing try.tif: Input/output error" ;;
      close) message="DosClose Error" complaint="stripflip: closing try.tif: Input/output error" ;;
    esac
    bad=0
    for k in $(seq 1 "$n"); do
      cp "$f" try.tif
      faulty "$op" "$k" "$stripflip" try.tif
      last=$(printf '%s\n' "$out" | tail -n 1 | tr -d '\r')
      if [ "$status" -ne 1 ] || [ "$last" != "$message" ] || [ "$err" != "$complaint" ] ||
         [ "$(stat -c %s try.tif)" != "$size" ]; then
        echo "  $op $k of $n: status $status, last line '$last', standard error '$err'"
        bad=1
      fi
    done
    check "stripflip $f: each failed $op ends with 1, \"$message\" and the reason" [ "$bad" -eq 0 ]
  done
done

# A file whose write fails in a batch: that file fails, the next one is
# converted all the same, and the status tells of the failure.
cp tc_strips.tif one.tif
cp tc_strips.tif two.tif
input=
faulty write 1 "$stripflip" one.tif two.tif
check "stripflip batch: a failed write on the first file ends with 1" same "$status" 1
check "stripflip batch: the reason names the first file" same "$err" "stripflip: writing one.tif: Input/output error"
check "stripflip batch: the second file is converted" same "$(printf '%s\n' "$out" | tail -n 1 | tr -d '\r')" "3 pages - setting PageNumber tags"
check "stripflip batch: the second file changed" eval '! cmp -s two.tif tc_strips.tif'

# A long run's console lines go out at least every 100 ms: with the clock
# leaping a second at each reading, the lines of each window of pages go
# out as the window ends (24 pages of 65 KB, four to a window), where a
# quick run may gather them all into one write. The lines are the same.
if command -v strace > /dev/null && ! ldd "$stripflip" | grep -q libasan; then
  convert -size 1728x300 xc:white -draw "rectangle 10,10 200,100" -duplicate 23 -monochrome \
    -depth 1 -compress None -define tiff:rows-per-strip=300 pages.tif
  for leap in 0 1000; do
    cp pages.tif try.tif
    FAULT_CLOCK_LEAP_MS=$leap LD_PRELOAD="$shim" strace -o "console.$leap" -e trace=write \
      "$stripflip" try.tif > "lines.$leap"
  done
  writes() { grep -c '^write(1,' "$1"; }
  check "stripflip: a long run's lines go out after each window" [ "$(writes console.1000)" -ge 6 ]
  check "stripflip: no fewer writes of them than a quick run's" \
    [ "$(writes console.1000)" -ge "$(writes console.0)" ]
  check "stripflip: the same lines either way" cmp lines.0 lines.1000
fi

# markglean: a print job of a few hundred KiB, so that the copy goes out
# in several writes.
write_cover_letter letter.txt
enscript -B -q -p letter.ps letter.txt || { echo "enscript failed"; exit 1; }
for i in $(seq 1 20); do cat letter.ps; done > job.ps
input=job.ps
for op in read write close; do
  n=$(calls "$op" "$markglean" copy.ps copy.txt)
  check "markglean: a clean run makes $op calls" [ "$n" -ge 1 ]
  bad=0
  for k in $(seq 1 "$n"); do
    faulty "$op" "$k" "$markglean" copy.ps copy.txt
    case $op in
      read) expected=2 ;;
      *) expected=3 ;;
    esac
    if [ "$status" -ne "$expected" ]; then
      echo "  $op $k of $n: status $status"
      bad=1
    fi
    if [ "$op" = read ] && [ "$(printf '%s\n' "$out" | tail -n 1 | tr -d '\r')" != 5 ]; then
      echo "  read $k of $n: the error code 5 (EIO) is not the last line"
      bad=1
    fi
    case $op in
      read) pattern='^markglean: reading standard input: Input/output error$' ;;
      write) pattern='^markglean: writing copy\.(ps|txt): Input/output error$' ;;
      close) pattern='^markglean: closing copy\.(ps|txt): Input/output error$' ;;
    esac
    if ! printf '%s\n' "$err" | grep -E -q "$pattern"; then
      echo "  $op $k of $n: standard error '$err'"
      bad=1
    fi
  done
  check "markglean: each failed $op ends with $([ "$op" = read ] && echo 2 || echo 3) and the reason" [ "$bad" -eq 0 ]
done

finish
