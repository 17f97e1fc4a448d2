#!/usr/bin/env bash
# markglean's CUPS filter, markglean-cups, in a real CUPS scheduler: the
# filter as the install puts it, in a scratch prefix, and queues set up as
# the manual page's recipe says, in a scheduler of the test's own
# (configuration, socket, spool and logs in a scratch folder) at LogLevel
# warn. The test runs in a mount namespace of its own, where a scratch
# /var/spool holds the filter's spool folder, made by the package's
# tmpfiles rule: the machine's is never touched. Queues print to files,
# and to a backend that stands in for a fax gateway's.
set -u
build=$(realpath "$1")
source_dir=$(realpath "$2")
manual=$source_dir/man/markglean.1
. "$source_dir/tests/lib.sh"
. "$source_dir/scripts/samples.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: cupsd has to start as root to run its filters as lp"
  exit 77
fi
require cupsd lpadmin lpstat lp enscript groff gs unshare systemd-tmpfiles
if [ -z "${FAXPRINT_OWN_NAMESPACE:-}" ]; then
  if ! unshare --mount true 2> /dev/null; then
    echo "skipped: no mount namespace of the test's own, for a scratch /var/spool"
    exit 77
  fi
  FAXPRINT_OWN_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
mount -t tmpfs -o mode=0755 faxprint-test /var/spool || exit 1
spool=/var/spool/faxprint
export LC_ALL=C  # lp and lpstat are read below

work=$(mktemp -d)
cupsd_pid=
stop() {
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" && wait "$cupsd_pid"; fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 2' INT TERM HUP
# The filters run as lp, which must reach them and the spool through the
# scratch folder.
chmod 0755 "$work"
cd "$work" || exit 1
mkdir etc spool spool/tmp cache state log lib lib/filter lib/backend gw

# The package's spool folder, as its tmpfiles rule makes it.
systemd-tmpfiles --create "$source_dir/debian/faxprint.tmpfiles"
check "the spool folder is lp's, readable by the group lp" same \
  "$(stat -c %U:%G:%a "$spool" 2> /dev/null)" lp:lp:750

# The filter and the example PPD lines, installed in a scratch prefix.
cmake --install "$build" --prefix "$work/prefix" > /dev/null
filter=$work/prefix/lib/cups/filter/markglean-cups
fragment=$work/prefix/share/doc/faxprint/examples/markglean-cups.ppd
markglean=$work/prefix/bin/markglean

# The scheduler's programs are the system's, but for folders of filters and
# backends of its own: the system's, with the installed filter beside them,
# and a fax gateway's backend, which reads the job to its end and then its
# text file, as the manual page tells a backend to. CUPS runs only
# programs that root owns and nobody else may write, in folders alike.
for d in /usr/lib/cups/*; do
  case ${d##*/} in filter | backend) ;; *) ln -s "$d" lib/ ;; esac
done
ln -s /usr/lib/cups/filter/* lib/filter/
ln -s /usr/lib/cups/backend/* lib/backend/
ln -s "$filter" lib/filter/markglean-cups
cat > lib/backend/faxgw <<EOF
#!/bin/sh
# faxgw JOB USER TITLE COPIES OPTIONS [FILE]: keeps the job and, once it
# has all of it, the job's text file, in $work/gw.
[ \$# -eq 0 ] && { echo 'network faxgw "Unknown" "A fax gateway of the tests"'; exit 0; }
if [ -n "\$6" ]; then cat "\$6"; else cat; fi > "$work/gw/\$1.ps" || exit 1
cp "$spool/\$1.txt" "$work/gw/\$1.txt" 2> /dev/null || : > "$work/gw/\$1.missing"
EOF
chmod 0755 lib/backend/faxgw
chown lp:lp gw

sock=$work/cupsd.sock
cat > etc/cups-files.conf <<EOF
ServerRoot $work/etc
ServerBin $work/lib
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
Printcap $work/state/printcap
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
User lp
Group lp
SystemGroup root
FileDevice Yes
EOF
# A Location lets root authenticate on the socket by its peer credentials.
cat > etc/cupsd.conf <<EOF
Listen $sock
LogLevel warn
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow localhost
</Location>
EOF

# AppArmor's profile for /usr/sbin/cupsd allows neither this configuration
# nor these filters; it is tied to that path, so a copy runs unconfined.
cupsd=$(command -v cupsd)
if grep -qs '^/usr/sbin/cupsd (enforce)' /sys/kernel/security/apparmor/profiles; then
  mkdir bin
  cp "$cupsd" bin/cupsd
  cupsd=$work/bin/cupsd
fi
"$cupsd" -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" > log/cupsd.out 2>&1 &
cupsd_pid=$!
for _ in $(seq 300); do
  lpstat -h "$sock" -r 2>/dev/null | grep -q '^scheduler is running' && break
  kill -0 "$cupsd_pid" 2>/dev/null || break
  sleep 0.1
done
if ! lpstat -h "$sock" -r | grep -q '^scheduler is running'; then
  echo "FAIL: the scheduler does not answer"
  cat log/cupsd.out log/error_log 2>/dev/null
  exit 1
fi

lpadmin_quiet() {  # lpadmin that keeps to itself that drivers are deprecated
  lpadmin -h "$sock" "$@" 2> lpadmin.err
  local status=$?
  grep -v 'deprecated' lpadmin.err >&2
  return $status
}
print() {  # queue [option...] file...: prints a job of one title, says its id
  lp -h "$sock" -d "$1" -t letter "${@:2}" | sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p'
}
wait_job() {  # id: waits until the job has left the queue, or stopped
  local _ listing
  for _ in $(seq 300); do
    listing=$(lpstat -h "$sock" -l -o)
    if ! printf '%s\n' "$listing" | grep -q -- "-$1 "; then echo done; return; fi
    # CUPS keeps a job whose filter failed, stopped.
    if printf '%s\n' "$listing" | sed -n "/-$1 /,/^[^[:space:]]/p" |
        grep -q 'Alerts: job-completed-with-errors'; then
      echo stopped
      return
    fi
    sleep 0.1
  done
  echo 'still waiting'
}
logged() {  # id: the lines the scheduler logged for the job, at LogLevel warn
  grep -s -F "[Job $1]" log/error_log
}
# What Ghostscript reads on the pages of a print job, as text.
rendered() { gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- "$1" 2> /dev/null; }

# The printer's queue, with CUPS's generic PostScript driver, and queues
# of the fax gateway made from its PPD file as the manual page says: one
# printing to a file, one to the gateway's backend.
check "a generic PostScript queue is added" \
  lpadmin_quiet -p office -E -v "file:$work/office.out" -m drv:///sample.drv/generic.ppd
recipe() {  # the manual page's commands for a fax queue, the PPD's and the queue's
  sed -n '/^# cp \/etc\/cups\/ppd\/office.ppd fax.ppd$/,/^# lpadmin /p' "$manual" | sed 's/\\-/-/g'
}
check "the manual page sets up the queue in three commands" same "$(recipe | sed 's/ -v .* -P / -v URI -P /')" \
  "# cp /etc/cups/ppd/office.ppd fax.ppd
# cat /usr/share/doc/faxprint/examples/markglean-cups.ppd >> fax.ppd
# lpadmin -p fax -E -v URI -P fax.ppd"
cp etc/ppd/office.ppd fax.ppd
cat "$fragment" >> fax.ppd
check "the fax queue is added" lpadmin_quiet -p fax -E -v "file:$work/fax.out" -P fax.ppd
check "the gateway's queue is added" lpadmin_quiet -p gw -E -v faxgw:/gateway -P fax.ppd

# An enscript letter; markglean by hand gives the text the filter should
# write, and the copy the printer's queue should get.
write_cover_letter letter.txt
enscript -B -q -p letter.ps letter.txt
"$markglean" -q by_hand.ps by_hand.txt < letter.ps
pages=$(gs_pages letter.ps)
expected=$(printf 'Pages: %-7s\r\nTo: Jane Roe (Accounts) Fax: +1 555 0100 \\ ext. 12\r\nRe: caf\351 order, 100%% paid Signed: J. Smith' "$pages")
job=$(print office by_hand.ps)
check "the copy by hand prints" same "$(wait_job "$job")" done

job=$(print fax letter.ps)
check "the letter goes through the fax queue" same "$(wait_job "$job")" done
check "its text file is in the spool folder under the job id" same "$(cat "$spool/$job.txt" 2> /dev/null)" \
  "$expected"
check "it is the one markglean writes by hand" cmp -s by_hand.txt "$spool/$job.txt"
check "it is lp's, readable by the group lp" same "$(stat -c %U:%G:%a "$spool/$job.txt" 2> /dev/null)" \
  lp:lp:640
check "nothing else is left in the spool folder" same "$(ls "$spool")" "$job.txt"
check "the marked text is gone from what the printer gets" \
  [ "$(grep -c -a -e 'Jane Roe' -e 'Signed:' -e MARKGLEAN fax.out)" = 0 ]
check "and from what Ghostscript reads on its pages" \
  [ "$(rendered fax.out | grep -c -e 'Jane Roe' -e 'Signed:' -e MARKGLEAN)" = 0 ]
check "Ghostscript renders it, page for page" same "$(gs_pages fax.out)" "$pages"
check "the scheduler logged nothing for it at LogLevel warn" same "$(logged "$job")" ""
cp fax.out printed.ps
job=$(print fax by_hand.ps)
check "the copy by hand goes through the fax queue" same "$(wait_job "$job")" done
check "the gateway gets from it what it gets from the letter" cmp -s printed.ps fax.out

# Four letters at once on the two queues: each job's text file holds its
# own letter's text, and the gateway's backend, reading the job to its
# end first, finds it whole.
names=("Ann Lee" "Bo Park" "Cy Moss" "Di Ward")
jobs=()
for i in 0 1 2 3; do
  sed "s/Jane Roe/${names[$i]}/" letter.txt | enscript -B -q -p "letter$i.ps"
done
for i in 0 1 2 3; do
  jobs+=("$(print "$([ $((i % 2)) = 0 ] && echo fax || echo gw)" "letter$i.ps")")
done
for i in 0 1 2 3; do
  check "letter $i prints" same "$(wait_job "${jobs[$i]}")" done
  check "letter $i's text file holds its own text" same \
    "$(sed -n 2p "$spool/${jobs[$i]}.txt" 2> /dev/null)" \
    "$(printf 'To: %s (Accounts) Fax: +1 555 0100 \\ ext. 12\r' "${names[$i]}")"
done
for i in 1 3; do
  check "the gateway read letter $i's text file whole, after the job" \
    cmp -s "$spool/${jobs[$i]}.txt" "gw/${jobs[$i]}.txt"
  check "and the job without its marked text" \
    [ "$(grep -c -a -e "${names[$i]}" -e MARKGLEAN "gw/${jobs[$i]}.ps")" = 0 ]
done

# The filter runs once CUPS has set pages on sheets: at two pages a sheet
# the text file counts the sheets the device gets.
job=$(print fax -o number-up=2 letter.ps)
check "two pages a sheet print" same "$(wait_job "$job")" done
check "on half as many sheets" same "$(gs_pages fax.out)" $(((pages + 1) / 2))
check "the text file counts them" same "$(head -n 1 "$spool/$job.txt" | tr -d '\r ')" \
  "Pages:$(((pages + 1) / 2))"

# A spool folder that lp may not write stops the job with an ERROR line
# that says why; once mended, the job prints on a restart.
chown root:root "$spool"
: > fax.out
job=$(print fax letter.ps)
check "a folder lp may not write stops the job" same "$(wait_job "$job")" stopped
check "nothing is printed" [ ! -s fax.out ]
check "the log says why, at LogLevel warn" grep -q -x -E \
  "E \[.*\] \[Job $job\] markglean-cups: cannot remove $spool/$job.txt: Permission denied" \
  log/error_log
check "and that the job stopped" grep -q -E "^E .*Job stopped due to filter errors" <(logged "$job")
check "no text file is left for it" [ ! -e "$spool/$job.txt" ]
chown lp:lp "$spool"
lp -h "$sock" -i "$job" -H restart
check "once mended, the job prints on a restart" same "$(wait_job "$job")" done
check "with its text file" same "$(cat "$spool/$job.txt" 2> /dev/null)" "$expected"
check "and the same print" cmp -s printed.ps fax.out

# A job of two files runs the filter on each: the text file holds the
# last one's text.
sed 's/Jane Roe/John Doe/' letter.txt | enscript -B -q -p other.ps
"$markglean" -q other_by_hand.ps other_by_hand.txt < other.ps
job=$(print fax letter.ps other.ps)
check "a job of two files prints" same "$(wait_job "$job")" done
check "its text file holds the second file's text" cmp -s other_by_hand.txt "$spool/$job.txt"

# A region that never closes is named in the log at LogLevel warn.
grep -v '^</MARKGLEAN>$' letter.txt | sed '/^The end/q' | enscript -B -q -p open.ps
job=$(print fax open.ps)
wait_job "$job" > /dev/null
check "a region left open is named in the log at LogLevel warn" grep -q -E \
  "^[EW] .*markglean-cups: standard input: ends inside a marked region, without </MARKGLEAN>" \
  <(logged "$job")

# Markers that markglean cannot read, from groff's proportional Times,
# which splits the line at a kerning pair: the job fails closed. Nothing of
# its marked text reaches the device, as Ghostscript reads the pages.
printf 'Invoice 4711\n<MARKGLEAN>\nTo: Jane Roe (Accounts)\n</MARKGLEAN>\nThe end.\n' |
  groff -Tps > kerned.ps
: > fax.out
job=$(print fax kerned.ps)
check "a job whose markers markglean cannot read stops" same "$(wait_job "$job")" stopped
check "with an ERROR line" grep -q -E "^E .*markglean-cups: job $job stopped: " <(logged "$job")
check "nothing of its marked text reaches the device" \
  [ "$(rendered fax.out | grep -c -e 'Jane Roe' -e 'Accounts' -e MARKGLEAN)" = 0 ]
check "it leaves no text file" [ ! -e "$spool/$job.txt" ]
# Plain text, which CUPS makes PostScript of with Ghostscript, keeps its
# text where markglean cannot see it: the job stops before any of it is
# sent.
: > fax.out
job=$(print fax letter.txt)
check "plain text stops" same "$(wait_job "$job")" stopped
check "with an ERROR line that says why" grep -q -x -E \
  "E \[.*\] \[Job $job\] markglean-cups: job $job stopped: CUPS made it PostScript from another format, whose text markglean cannot read" \
  log/error_log
check "nothing of it reaches the device" [ ! -s fax.out ]
check "it leaves no text file" [ ! -e "$spool/$job.txt" ]
# The queue's option turns failing closed off: the jobs print, marked text
# and all, as markglean leaves it.
lpadmin_quiet -p fax -o markglean-strict-default=false
job=$(print fax kerned.ps)
check "with markglean-strict=false for the queue it prints" same "$(wait_job "$job")" done
check "its marked text with it" [ "$(rendered fax.out | grep -c 'Jane Roe')" -gt 0 ]
check "and a text file" [ -f "$spool/$job.txt" ]
job=$(print fax letter.txt)
check "and so does plain text" same "$(wait_job "$job")" done
check "Ghostscript renders it" [ "$(gs_pages fax.out)" -gt 0 ]
check "and a text file that counts its pages alone" same \
  "$(tr -d '\r ' < "$spool/$job.txt" 2> /dev/null)" "Pages:$(gs_pages fax.out)"
lpadmin_quiet -p fax -R markglean-strict-default

# Run as CUPS runs it, by hand: a job id that is no number names no file,
# and a command line that is not CUPS's gets the usage line.
before=$(ls "$spool")
run_filter() {  # [VAR=value...] -- arguments...: its standard error and status
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  env "${env[@]}" "$filter" "$@" 2>&1 > /dev/null < letter.ps
  echo "status $?"
}
check "a job id that is no number is refused" same "$(run_filter -- ../../tmp/x user title 1 '')" \
  "ERROR: markglean-cups: the job id is not a job number
status 1"
check "a command line that is not CUPS's" same "$(run_filter -- 12)" \
  "markglean-cups: usage: job-id user title copies options [file]
status 1"
check "a job file that cannot be opened" same "$(run_filter -- 40 user title 1 '' "$work/none.ps")" \
  "ERROR: markglean-cups: cannot open $work/none.ps: No such file or directory
status 1"
check "a job CUPS made PostScript of from text" same \
  "$(run_filter CONTENT_TYPE=text/plain -- 40 user title 1 '')" \
  "ERROR: markglean-cups: job 40 stopped: CUPS made it PostScript from another format, whose text markglean cannot read
status 1"
check "none of them writes a file" same "$(ls "$spool")" "$before"
# The system calls of its own that fail, each said as such: taking the
# job file as standard input, holding standard output open, removing an
# earlier try's text file, giving the text file its name. A text file an earlier try left is gone all the
# same when the job fails.
shim=$build/tests/libfaultshim.so
# A sanitizer build's runtime wants to come first; the shim goes before it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
check "a job file that cannot be taken" same \
  "$(run_filter LD_PRELOAD="$shim" FAULT_OP=dup2 FAULT_AT=1 -- 41 user title 1 '' letter.ps)" \
  "ERROR: markglean-cups: reading letter.ps: Input/output error
status 1"
check "standard output that cannot be held open" same \
  "$(run_filter LD_PRELOAD="$shim" FAULT_OP=dup FAULT_AT=1 -- 41 user title 1 '')" \
  "ERROR: markglean-cups: cannot duplicate standard output: Input/output error
status 1"
check "a text file that cannot be removed" same \
  "$(run_filter LD_PRELOAD="$shim" FAULT_OP=unlink FAULT_AT=1 -- 42 user title 1 '')" \
  "ERROR: markglean-cups: cannot remove $spool/42.txt: Input/output error
status 1"
echo 'an earlier try' > "$spool/43.txt"
check "a text file that cannot take its name" same \
  "$(run_filter LD_PRELOAD="$shim" FAULT_OP=rename FAULT_AT=1 -- 43 user title 1 '')" \
  "ERROR: markglean-cups: cannot rename $spool/43.txt.part: Input/output error
status 1"
check "leaves no text file, nor the earlier try's" same "$(ls "$spool")" "$before"
# An option that is neither true nor false leaves failing closed on.
check "markglean-strict=maybe warns, and the job passes" same \
  "$(run_filter -- 44 user title 1 'markglean-strict=maybe')" \
  "WARNING: markglean-cups: markglean-strict: neither true nor false - the job fails closed all the same
INFO: markglean-cups: $spool/44.txt: the job's marked text
status 0"
check "with its text file" cmp -s by_hand.txt "$spool/44.txt"

# Old text files, and pieces of runs that were stopped, go two days after
# they were last touched, as the package's tmpfiles rule says.
touch -d '3 days ago' "$spool/1.txt" "$spool/2.txt.part"
touch "$spool/3.txt"
systemd-tmpfiles --clean "$source_dir/debian/faxprint.tmpfiles"
check "old text files are removed, new ones kept" same \
  "$(ls "$spool" | grep -x -e 1.txt -e 2.txt.part -e 3.txt)" 3.txt

[ "$failures" -eq 0 ] || tail -n 40 log/error_log
finish
