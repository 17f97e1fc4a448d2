// markglean-cups: markglean as a CUPS filter, for a PostScript queue of a
// fax gateway. CUPS starts it as
//   markglean-cups job user title copies options [file]
// with the job in `file` or on standard input. It writes the copy to
// standard output, for the next filter or the backend, and the job's
// marked text to /var/spool/faxprint/JOB.txt, which appears, whole, only
// once the job has passed. It fails closed unless the queue's option
// markglean-strict says false: markglean runs with --strict, and a job that
// CUPS made PostScript of from another format, as its environment's
// CONTENT_TYPE tells, stops, since markglean cannot read its text. What it
// says on standard error speaks CUPS's protocol: ERROR:, WARNING: and INFO:
// lines.
#ifndef MARKGLEAN_CUPSFILTER_H
#define MARKGLEAN_CUPSFILTER_H

#include <string_view>

// The package's spool folder, which it makes for the filter: owned by lp,
// as whom CUPS runs filters, and readable by the group lp, as which it
// runs backends that are not root's.
inline constexpr std::string_view kSpoolFolder = "/var/spool/faxprint";

// A job id as CUPS gives them: a number from 1, in at most 10 digits. It
// names a file, so nothing else passes.
bool IsJobId(std::string_view id);

// Whether the job fails closed, by the option markglean-strict in CUPS's
// option string ("name=value name2='a value' noname3"): on when it is
// absent, true, yes, on or given alone; off when it is false, no or off,
// or given as nomarkglean-strict; kUnclear for any other value, which the
// filter takes for on. The last mention wins, as in CUPS.
enum class Strictness { kOn, kOff, kUnclear };
Strictness StrictnessOf(std::string_view options);

// The whole filter on CUPS's command line; its exit status, 0 when the job
// passed and 1 when it did not.
int CupsFilter(int argc, char** argv);

#endif
