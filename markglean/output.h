// An output of markglean, the copy or the text file: a file named on the
// command line (or by default), or standard output given as "-". Each is
// looked at once by its name before anything is opened, then opened,
// locked and emptied here, and only here.
#ifndef MARKGLEAN_OUTPUT_H
#define MARKGLEAN_OUTPUT_H

#include "platform/files.h"
#include "platform/report.h"

class Output {
 public:
  // `given` on the command line, null when not given: then `fallback`.
  Output(const char* given, const char* fallback);

  const char* name() const { return name_; }
  bool standard() const { return standard_; }
  int fd() const { return fd_; }

  // Looks at the file the name leads to before it is opened (stat), or
  // at standard output (fstat). False when there is none yet, or standard
  // output is closed (Open says so).
  bool Look();
  // What Look found, and after Open, the file opened.
  const sys::FileStatus& status() const { return status_; }

  // Opens the output, creating it when it is missing, and locks it, but
  // does not empty it yet. One open with O_CREAT, and neither O_TRUNC nor
  // O_EXCL, so that in a sticky folder others can write to, the kernel
  // refuses a file or FIFO that another user put there
  // (fs.protected_regular, fs.protected_fifos). Opened to write only:
  // opened to read as well, a pipe given as an output would have
  // markglean for a reader, and never see its end. Devices and pipes are
  // shared as the system shares them, and not locked. `opened`, when not
  // null, is the other output, opened already: one file for both is
  // refused before this one is locked. False, said on standard error,
  // when it cannot be.
  bool Open(const Output* opened, Reporter* reporter);

  // Empties an output held by this run; devices, pipes and standard output
  // have nothing to empty. False, said on standard error, when it fails.
  bool Empty(Reporter* reporter) const;

  // Closes the output, standard output too, so that a close that fails
  // (a file on a network) is seen. False, said on standard error, when it
  // reports an error.
  bool Close(Reporter* reporter);

 private:
  const char* name_;
  bool standard_ = false;
  int fd_ = -1;
  int lookError_ = 0;
  sys::FileStatus status_;
};

// Two writers on one file where that spoils what is written. Character
// devices (a terminal, /dev/null) are shared as the system shares them.
bool OneFile(const sys::FileStatus& a, const sys::FileStatus& b);

#endif
