#!/usr/bin/env bash
# markglean in a real CUPS print queue, set up as the manual page's
# recipe says: a scheduler of the test's own (configuration, socket,
# spool and logs in a scratch folder) gives a generic PostScript printer's
# queue a twin whose PPD runs the recipe's wrapper as a prefilter. Both
# queues print to files, which stand in for the printer.
set -u
markglean=$(realpath "$1")
manual=$(realpath "$2")  # the page whose EXAMPLES hold the recipe
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../scripts/samples.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: cupsd has to start as root to run its filters as lp"
  exit 77
fi
require cupsd lpadmin lpstat lp enscript gs
export LC_ALL=C  # lp and lpstat are read below

work=$(mktemp -d)
cupsd_pid=
stop() {
  if [ -n "$cupsd_pid" ]; then kill "$cupsd_pid" && wait "$cupsd_pid"; fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 2' INT TERM HUP
# The filters run as lp, which must reach them, the text folder and the
# spool through the scratch folder.
chmod 0755 "$work"
cd "$work" || exit 1
mkdir etc spool spool/tmp cache state log lib lib/filter covers

# The recipe from the manual page: the wrapper, and the line for the PPD.
unescape() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g'; }
sed -n '/^#!\/bin\/sh$/,/^\.EE$/p' "$manual" | sed '$d' | unescape > wrapper
prefilter_line=$(grep -F '*cupsPreFilter' "$manual" | unescape | sed "s/^[^']*'\([^']*\)'.*/\1/")
check "the manual's wrapper writes to /var/spool/markglean" grep -q /var/spool/markglean wrapper
check "the manual names the prefilter" same "$prefilter_line" \
  '*cupsPreFilter: "application/postscript 0 markglean-cover"'

# The scheduler's programs are the system's, but for a filter folder of its
# own that holds the wrapper and markglean beside the system's filters,
# where CUPS looks for programs a filter calls. CUPS runs only filters that
# root owns and nobody else may write, in a folder alike.
for d in /usr/lib/cups/*; do
  [ "${d##*/}" = filter ] || ln -s "$d" lib/
done
ln -s /usr/lib/cups/filter/* lib/filter/
sed "s|/var/spool/markglean|$work/covers|" wrapper > lib/filter/markglean-cover
install -m 0755 "$markglean" lib/filter/markglean
chmod 0755 lib/filter/markglean lib/filter/markglean-cover
chown lp:lp covers
chmod 0700 covers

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
  lp -h "$sock" -d "$1" -t letter "${@:2}" | sed -n 's/^request id is \([^ ]*\) .*/\1/p'
}
wait_job() {  # id: waits until the job has left the queue, or stopped
  local _ listing
  for _ in $(seq 300); do
    listing=$(lpstat -h "$sock" -l -o)
    if ! printf '%s\n' "$listing" | grep -q "^$1 "; then echo done; return; fi
    if printf '%s\n' "$listing" | sed -n "/^$1 /,/^[^[:space:]]/p" | grep -q 'Status: Filter failed'; then
      echo 'Filter failed'
      return
    fi
    sleep 0.1
  done
  echo 'still waiting'
}

# The printer's queue, with CUPS's generic PostScript driver, and its twin
# with the prefilter, as an administrator makes it.
check "a generic PostScript queue is added" \
  lpadmin_quiet -p office -E -v "file:$work/office.out" -m drv:///sample.drv/generic.ppd
cp etc/ppd/office.ppd cover.ppd
printf '%s\n' "$prefilter_line" >> cover.ppd
check "its twin with the prefilter is added" \
  lpadmin_quiet -p cover -E -v "file:$work/cover.out" -P cover.ppd

# An enscript letter, as the recipe prints it; markglean by hand gives what
# the queue should make of it.
write_cover_letter letter.txt
enscript -B -q -p letter.ps letter.txt
"$markglean" by_hand.ps by_hand.txt < letter.ps > /dev/null
pages=$(gs_pages letter.ps)
expected=$(printf 'Pages: %-7s\r\nTo: Jane Roe (Accounts) Fax: +1 555 0100 \\ ext. 12\r\nRe: caf\351 order, 100%% paid Signed: J. Smith' "$pages")
job=$(print office by_hand.ps)
check "the copy by hand prints" same "$(wait_job "$job")" done

job=$(print cover letter.ps)
check "the letter prints through the prefilter" same "$(wait_job "$job")" done
cover=covers/cover-${job##*-}.txt
check "the text file is named after the job" [ -f "$cover" ]
check "it holds the marked text" same "$(cat "$cover" 2>/dev/null)" "$expected"
check "it is the one markglean writes by hand" cmp -s by_hand.txt "$cover"
check "it is lp's, and only lp's" same "$(stat -c %U:%a "$cover" 2>/dev/null)" lp:600
check "the marked text is gone from what the printer gets" \
  [ "$(grep -c -a -e 'Jane Roe' -e 'Signed:' -e MARKGLEAN cover.out)" = 0 ]
check "the printer gets what it gets from the copy by hand" cmp -s office.out cover.out
check "Ghostscript renders it, page for page" same "$(gs_pages cover.out)" "$pages"
cp cover.out printed.ps

# markglean sees the job before CUPS sets pages on sheets: at two pages a
# sheet the text file still counts the letter's pages.
job=$(print cover -o number-up=2 letter.ps)
check "two pages a sheet print" same "$(wait_job "$job")" done
check "on half as many sheets" same "$(gs_pages cover.out)" $(((pages + 1) / 2))
check "the text file counts the letter's pages" cmp -s by_hand.txt "covers/cover-${job##*-}.txt"

# A text file that lp may not write stops the job, and markglean says why
# in the scheduler's log; once mended, the job prints on a restart.
chown root:root covers
job=$(print cover letter.ps)
cover=covers/cover-${job##*-}.txt
check "a folder lp may not write stops the job" same "$(wait_job "$job")" 'Filter failed'
check "nothing is printed" [ ! -s cover.out ]
check "the log says why" grep -q -F "markglean: cannot create $work/$cover: Permission denied" log/error_log
chown lp:lp covers
lp -h "$sock" -i "$job" -H restart
check "once mended, the job prints on a restart" same "$(wait_job "$job")" done
check "with its text file" same "$(cat "$cover" 2>/dev/null)" "$expected"
check "and the same print" cmp -s printed.ps cover.out

# A job of two files runs the prefilter on each: the text file holds the
# last one's text.
sed 's/Jane Roe/John Doe/' letter.txt > other.txt
enscript -B -q -p other.ps other.txt
"$markglean" other_by_hand.ps other_by_hand.txt < other.ps > /dev/null
job=$(print cover letter.ps other.ps)
check "a job of two files prints" same "$(wait_job "$job")" done
check "its text file holds the second file's text" \
  cmp -s other_by_hand.txt "covers/cover-${job##*-}.txt"

# Plain text becomes PostScript through CUPS's own filters, which no
# prefilter precedes: markglean, which always writes a text file, never
# sees it, and it prints as it is, keywords and marked lines included.
job=$(print cover letter.txt)
check "plain text prints" same "$(wait_job "$job")" done
check "Ghostscript renders it" [ "$(gs_pages cover.out)" -gt 0 ]
check "it writes no text file" [ ! -e "covers/cover-${job##*-}.txt" ]

[ "$failures" -eq 0 ] || tail -n 40 log/error_log
finish
