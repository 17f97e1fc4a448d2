/*
 * Gives the fuzz targets a scratch folder for this process, made on the first ScratchPath call
 * under /dev/shm when writable (else TMPDIR, else /tmp) and removed at exit, plus whole-file reads
 * and writes. It can also capture standard output in an anonymous memory file. CaptureConsole must
 * run before ClearConsole or Console. Every failure goes through Check, which aborts.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

namespace {

std::string scratchDir;
int consoleFd = -1;

void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDir, ignored);
}

// /dev/shm keeps the many small files of a fuzz run off the disk.
std::string MakeScratchDir() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/faxprint-fuzz-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern becomes the folder's path.
  Check(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
  // Registered once only, since ScratchPath calls this only while scratchDir is still empty.
  std::atexit(RemoveScratch);
  return pattern;
}

}  // namespace

std::string ScratchPath(const char* name) {
  if (scratchDir.empty()) scratchDir = MakeScratchDir();
  return scratchDir + "/" + name;
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0, "cannot create a scratch file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    // A write of zero bytes counts as failure too, so the loop cannot spin without progress.
    Check(n > 0, "cannot write a scratch file");
    done += static_cast<std::size_t>(n);
  }
  Check(close(fd) == 0, "cannot close a scratch file");
}

namespace {

std::string ReadFd(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    Check(n >= 0, "cannot read a scratch file");
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  Check(fd >= 0, "cannot open a scratch file");
  std::string bytes = ReadFd(fd);
  close(fd);
  return bytes;
}

void CaptureConsole() {
  consoleFd = memfd_create("console", 0);
  Check(consoleFd >= 0 && dup2(consoleFd, 1) == 1, "cannot capture standard output");
}

void ClearConsole() {
  // After dup2, descriptor 1 and consoleFd share one file and one offset, so this empties what
  // Console reads.
  Check(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0, "cannot empty the console");
}

std::string Console() {
  // The tools' writes left the shared offset at the end, so reading starts from the beginning
  // again.
  Check(lseek(consoleFd, 0, SEEK_SET) == 0, "cannot rewind the console");
  return ReadFd(consoleFd);
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
