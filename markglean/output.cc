/*
 * Implements Output. The constructor resolves the name, with "-" meaning fd 1. Look stats the
 * output before anything is opened. Open creates or opens the file, refuses one that is the same
 * file as the other output, and locks regular files without blocking. Empty truncates only after
 * that, and Close releases the descriptor. On standard output, Open relies on the lookError_ that
 * Look stored, so Look must come first.
 */
#include "markglean/output.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kStandardOutput = 1;

}  // namespace

Output::Output(const char* given, const char* fallback) : name_(given ? given : fallback) {
  if (given != nullptr && std::strcmp(given, "-") == 0) {
    name_ = "standard output";
    standard_ = true;
    fd_ = kStandardOutput;
  }
}

bool Output::Look() {
  // Standard output has no name to stat, so its descriptor is fstat'd. A named file may not exist
  // yet; Look then returns false, and Open still creates it.
  lookError_ = standard_ ? sys::Fstat(fd_, &status_) : sys::Stat(name_, &status_);
  return lookError_ == 0;
}

bool OneFile(const sys::FileStatus& a, const sys::FileStatus& b) {
  return a.SameFile(b) && a.kind != sys::FileStatus::Kind::kCharacterDevice;
}

bool Output::Open(const Output* opened, Reporter* reporter) {
  if (standard_) {
    // A closed standard output would fail only once the text file is
    // emptied.
    if (lookError_ != 0) {
      reporter->Fail("writing", name_, lookError_);
      return false;
    }
  } else {
    if (const int error = sys::Open(name_, O_WRONLY | O_CREAT | O_NOCTTY, 0666, &fd_); error != 0) {
      reporter->Fail("cannot create", name_, error);
      return false;
    }
    if (const int error = sys::Fstat(fd_, &status_); error != 0) {
      reporter->Fail("cannot create", name_, error);
      return false;
    }
  }
  // Two names for one file (a name given twice, a symlink to the other,
  // /dev/stdout and "-"): the text file would overwrite or follow the copy.
  if (opened != nullptr && OneFile(opened->status(), status_)) {
    reporter->Complain({opened->name(), " and ", name_, " are the same file"});
    return false;
  }
  if (standard_ || status_.kind != sys::FileStatus::Kind::kRegular) return true;
  const int error = sys::Flock(fd_, LOCK_EX | LOCK_NB);
  // With LOCK_NB, EWOULDBLOCK means another process holds the lock. That is reported as a refusal,
  // not as a failure with its error number.
  if (error == EWOULDBLOCK) {
    reporter->Refuse(name_, "held by another process");
    return false;
  }
  if (error != 0) {
    reporter->Fail("cannot create", name_, error);
    return false;
  }
  return true;
}

bool Output::Empty(Reporter* reporter) const {
  if (standard_ || status_.kind != sys::FileStatus::Kind::kRegular) return true;
  if (const int error = sys::Ftruncate(fd_, 0); error != 0) {
    reporter->Fail("cannot empty", name_, error);
    return false;
  }
  return true;
}

bool Output::Close(Reporter* reporter) {
  const int error = sys::Close(fd_);
  // fd_ is reset before the result is checked, so afterwards the Output never names a closed
  // descriptor.
  fd_ = -1;
  if (error == 0) return true;
  reporter->Fail("closing", name_, error);
  return false;
}
