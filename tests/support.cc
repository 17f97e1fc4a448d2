/*
 * Implements the test helpers: scratch directories and files, redirecting a descriptor into an
 * in-memory file, a child process that holds a flock, and runners that fork and exec a program
 * with chosen streams, environment and signal dispositions. The second half builds little-endian
 * TIFF fixtures byte by byte. BuildTiff lays out strips, value arrays and directories, then links
 * the directories through LinkOf; BigEndian can later turn that result into "MM" order using the
 * directory offsets BuildTiff recorded. PutU16 and PutU32 grow the string as they write, so layout
 * code may write past its current end.
 */
#include "tests/support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace testing_support {

ScratchDir::ScratchDir(const char* base) {
  if (base == nullptr) base = std::getenv("TMPDIR");
  // mkdtemp replaces the trailing six X's in place, so the pattern is copied into a writable,
  // NUL-terminated buffer first.
  std::string pattern = std::string(base ? base : "/tmp") + "/faxprint-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  dir_ = buf.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream's state covers both a failed open and a failed write, so a fixture is never
  // silently short.
  if (!out) std::abort();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ConsoleCapture::ConsoleCapture(int fd) : fd_(fd) {
  // MFD_CLOEXEC only marks capture_ itself; the copy made on fd_ by dup2 does not carry the flag.
  capture_ = memfd_create("console", MFD_CLOEXEC);
  // The original target of fd_ is kept so the destructor can put it back with dup2 before closing
  // both copies.
  saved_ = dup(fd_);
  if (capture_ < 0 || saved_ < 0 || dup2(capture_, fd_) != fd_) std::abort();
}

ConsoleCapture::~ConsoleCapture() {
  dup2(saved_, fd_);
  close(saved_);
  close(capture_);
}

std::string ConsoleCapture::Text() const {
  std::string text;
  char chunk[65536];
  for (off_t at = 0;;) {
    // pread takes an explicit offset and leaves the shared file offset alone, so writes through
    // fd_ keep appending after a call to Text.
    const ssize_t n = pread(capture_, chunk, sizeof chunk, at);
    if (n < 0) std::abort();
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
}

void ConsoleCapture::Clear() {
  // Rewinding matters as much as truncating: without the lseek, the next write through fd_ would
  // land at the old offset behind a run of zero bytes.
  if (ftruncate(capture_, 0) != 0 || lseek(capture_, 0, SEEK_SET) != 0) std::abort();
}

FlockHolder::FlockHolder(const std::string& path) {
  pid_ = fork();
  if (pid_ == 0) {
    // The child's own process group lets the destructor's kill(-pid_) reach both flock and the
    // sleep it runs.
    setpgid(0, 0);  // flock(1) and its sleep go together
    execlp("flock", "flock", path.c_str(), "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until flock(1) holds the lock.
  int probe = open(path.c_str(), O_RDONLY);
  // The probe succeeds only while nobody holds the lock, so each success is undone and retried
  // after 10 ms. The loop ends once the exclusive non-blocking lock fails, or after 500 tries,
  // about five seconds.
  for (int i = 0; i < 500 && flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(probe, LOCK_UN);
    usleep(10000);
  }
  close(probe);
}

FlockHolder::~FlockHolder() {
  // A negative pid signals the whole process group set up in the constructor.
  kill(-pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

namespace {

int TempFile(std::string* path) {
  char name[] = "/tmp/faxprint-run-XXXXXX";
  // mkstemp fills in the X's and returns the file already open for reading and writing.
  const int fd = mkstemp(name);
  if (fd < 0) std::abort();
  *path = name;
  return fd;
}

std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers stay valid only as long as the caller's strings do; each caller uses them right
  // away for execv.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

}  // namespace

RunResult RunWith(const std::vector<std::string>& argv, const RunOptions& options) {
  std::string outPath, errPath;
  const int outFd = TempFile(&outPath);
  const int errFd = TempFile(&errPath);
  int pipeFds[2] = {-1, -1};
  if (options.outputWithoutReader && pipe(pipeFds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    // An empty input path means /dev/null, so the program's first read returns end of file.
    int in = open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
    dup2(in, 0);
    if (options.outputWithoutReader) {
      // The child keeps only the write end, and the parent closes both ends after fork, so no
      // reader remains once the program writes.
      close(pipeFds[0]);
      dup2(pipeFds[1], 1);
    } else {
      dup2(outFd, 1);
    }
    dup2(errFd, 2);
    // The program gets standard input, output and error, and nothing else.
    close_range(3, ~0u, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // putenv keeps the given pointer rather than a copy; the strings outlive the call because the
    // child execs straight after.
    for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
    // Dispositions set to SIG_IGN survive execv, which resets only handled signals.
    for (int signal : options.ignoredSignals) std::signal(signal, SIG_IGN);
    std::vector<char*> args = Argv(argv);
    // execv does not search PATH, so argv[0] must be a path to the program.
    execv(args[0], args.data());
    _exit(127);
  }
  if (options.outputWithoutReader) {
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  int status = 0;
  for (;;) {
    // WUNTRACED also reports stops; after each stop the callback runs, the program is continued,
    // and the wait resumes.
    waitpid(pid, &status, WUNTRACED);
    if (!WIFSTOPPED(status)) break;
    if (options.whenStopped) options.whenStopped(pid);
    kill(pid, SIGCONT);
  }
  close(outFd);
  close(errFd);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

std::vector<std::string> ShimEnv(const std::string& shim, const std::string& op, int at, bool stop,
                                 const std::string& countPath) {
  // A sanitizer build's runtime wants to come first; the shim goes before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env = {
      "LD_PRELOAD=" + shim, "FAULT_OP=" + op, "FAULT_AT=" + std::to_string(at),
      "ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") +
          "verify_asan_link_order=0"};
  if (stop) env.push_back("FAULT_STOP=1");
  if (!countPath.empty()) env.push_back("FAULT_COUNT=" + countPath);
  return env;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& inputPath,
                     const std::string& cwd) {
  RunOptions options;
  options.input = inputPath;
  options.cwd = cwd;
  return RunWith(argv, options);
}

Spawned Spawn(const std::vector<std::string>& argv, const std::string& cwd) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::abort();
  Spawned s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    // cwd is not optional here; an empty string makes chdir fail, and the child exits with 126.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args = Argv(argv);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent closes the child's ends so that reading s.out sees end of file once the child
  // exits.
  close(in[0]);
  close(out[1]);
  s.in = in[1];
  s.out = out[0];
  return s;
}

int Spawned::Wait() {
  // Closing the input first gives the program end of file, so one that reads to the end can finish
  // before waitpid.
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  in = out = -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadUntil(int fd, const std::string& wanted, int seconds) {
  std::string got;
  const time_t end = time(nullptr) + seconds;
  while (got.find(wanted) == std::string::npos && time(nullptr) < end) {
    pollfd p = {fd, POLLIN, 0};
    // Polling in 100 ms steps rechecks the deadline, which time() counts in whole seconds, even
    // when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

void PutU16(std::string* bytes, std::size_t at, std::uint16_t v) {
  // Growth fills with zero bytes, so writing at 10 into an empty string gives 12 bytes.
  if (bytes->size() < at + 2) bytes->resize(at + 2);
  (*bytes)[at] = static_cast<char>(v & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string* bytes, std::size_t at, std::uint32_t v) {
  PutU16(bytes, at, static_cast<std::uint16_t>(v & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t GetU16(const std::string& bytes, std::size_t at) {
  // at() throws std::out_of_range when a field runs past the end instead of reading beyond it.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
  return GetU16(bytes, at) | static_cast<std::uint32_t>(GetU16(bytes, at + 2)) << 16;
}

void PutDirectory(std::string* bytes, std::size_t at, const std::vector<Entry>& entries) {
  // A directory is a 2-byte count, then 12 bytes per entry, then a 4-byte next link written as 0.
  PutU16(bytes, at, static_cast<std::uint16_t>(entries.size()));
  std::size_t e = at + 2;
  for (const Entry& entry : entries) {
    PutU16(bytes, e, entry.tag);
    PutU16(bytes, e + 2, entry.type);
    PutU32(bytes, e + 4, entry.count);
    PutU32(bytes, e + 8, entry.value);
    e += 12;
  }
  PutU32(bytes, e, 0);
}

namespace {

// Puts the values of a page's strips at the end of the bytes when they do
// not fit in a value field; returns what the field holds.
std::uint32_t PlaceValues(std::string* bytes, const std::vector<std::uint32_t>& values,
                          std::uint16_t type, std::uint32_t* arrayAt) {
  *arrayAt = 0;
  // A single value goes straight into the field, whatever the type.
  if (values.size() == 1) return values[0];
  const std::size_t width = type == 3 ? 2 : 4;
  std::string array;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (width == 2)
      PutU16(&array, 2 * i, static_cast<std::uint16_t>(values[i]));
    else
      PutU32(&array, 4 * i, values[i]);
  }
  // Two SHORT values 8 and 100 make the four bytes 08 00 64 00, returned as 0x00640008 with
  // arrayAt left 0. Three SHORTs need six bytes and are appended to the file instead.
  if (array.size() <= 4) {
    array.resize(4, '\0');
    return GetU32(array, 0);
  }
  *arrayAt = static_cast<std::uint32_t>(bytes->size());
  *bytes += array;
  return *arrayAt;
}

// Six entries give 2 + 72 + 4 = 78 bytes.
std::size_t DirectorySize(const PageLayout& page) { return 2 + 12 * page.entries.size() + 4; }

}  // namespace

std::uint32_t BuiltTiff::LinkOf(std::size_t i) const {
  return dirs[i] + 2 + 12u * GetU16(bytes, dirs[i]);
}

BuiltTiff BuildTiff(const std::vector<PageLayout>& pages, Order order) {
  BuiltTiff t;
  t.bytes = std::string("II\x2A\0", 4);
  // The first directory's offset is filled in by the linking loop at the end.
  PutU32(&t.bytes, 4, 0);
  if (order == Order::kDirectoriesFirst) {
    std::size_t at = 8;
    for (const PageLayout& page : pages) {
      t.dirs.push_back(static_cast<std::uint32_t>(at));
      at += DirectorySize(page);
      // Each directory starts even: with one six-entry page, the directory sits at 8 and the
      // strips start at 8 + 78 = 86.
      at += at % 2;
    }
    t.bytes.resize(at, '\0');
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const PageLayout& page = pages[p];
    std::vector<std::uint32_t> offsets, lengths;
    for (const std::string& strip : page.strips) {
      offsets.push_back(static_cast<std::uint32_t>(t.bytes.size()));
      lengths.push_back(static_cast<std::uint32_t>(strip.size()));
      t.bytes += strip;
    }
    std::uint32_t offsetArray = 0, lengthArray = 0;
    std::vector<Entry> entries = page.entries;
    for (Entry& e : entries) {
      if (e.value != kStripOffset && e.value != kStripLength) continue;
      const bool isOffset = e.value == kStripOffset;
      // With one strip the entry keeps its own type and count, and only its value is replaced.
      if (page.strips.size() > 1) {
        e.type = page.arrayType;
        e.count = static_cast<std::uint32_t>(page.strips.size());
      }
      e.value = PlaceValues(&t.bytes, isOffset ? offsets : lengths, page.arrayType,
                            isOffset ? &offsetArray : &lengthArray);
    }
    if (t.bytes.size() % 2) t.bytes += '\0';
    if (order == Order::kStripsFirst) t.dirs.push_back(static_cast<std::uint32_t>(t.bytes.size()));
    // The link written here as 0 is overwritten below for every directory but the last.
    PutDirectory(&t.bytes, t.dirs[p], entries);
    t.strips.push_back(offsets.empty() ? 0 : offsets[0]);
    t.allStrips.push_back(offsets);
    t.offsetArrays.push_back(offsetArray);
    t.lengthArrays.push_back(lengthArray);
  }
  for (std::size_t p = 0; p < t.dirs.size(); ++p)
    PutU32(&t.bytes, p == 0 ? 4 : t.LinkOf(p - 1), t.dirs[p]);
  return t;
}

PageLayout FaxPage(std::uint32_t fillOrder, const std::string& strip, std::uint32_t pageField) {
  return PageLayout{{{256, 3, 1, 1728},
                     {259, 3, 1, 3},
                     {266, 3, 1, fillOrder},
                     {273, 4, 1, kStripOffset},
                     {279, 4, 1, kStripLength},
                     {297, 3, 2, pageField}},
                    {strip}};
}

std::string Mirrored(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    // Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x03 becomes 0xC0.
    unsigned b = static_cast<unsigned char>(c), m = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1u << i)) m |= 0x80u >> i;
    c = static_cast<char>(m);
  }
  return r;
}

std::string Pattern(std::size_t length, unsigned seed) {
  std::string s(length, '\0');
  // The same length and seed always give the same bytes.
  unsigned x = seed * 2654435761u + 12345u;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    unsigned char b = static_cast<unsigned char>(x >> 16);
    if (b == 0x00 || b == 0xFF || b == 0x18 || b == 0x81) b = 0x01;  // not its own mirror
    c = static_cast<char>(b);
  }
  return s;
}

std::string BigEndian(const std::string& bytes, const std::vector<std::uint32_t>& dirs) {
  std::string b = bytes;
  auto turn = [&](std::size_t at, std::size_t width) {
    // Fields running past the end are skipped, so truncated files can be converted too.
    if (at + width <= b.size()) std::reverse(b.begin() + at, b.begin() + at + width);
  };
  b[0] = b[1] = 'M';
  turn(2, 2);
  turn(4, 4);
  std::set<std::uint32_t> arrays;  // turned already: two entries may name one
  for (std::uint32_t dir : dirs) {
    // Counts, types and offsets are read from the unturned input, since b changes as it goes.
    const std::uint16_t n = GetU16(bytes, dir);
    turn(dir, 2);
    for (std::uint16_t i = 0; i < n; ++i) {
      const std::size_t e = dir + 2 + 12u * i;
      const std::uint16_t type = GetU16(bytes, e + 2);
      const std::uint32_t count = GetU32(bytes, e + 4);
      const std::size_t width = type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 1;
      turn(e, 2);
      turn(e + 2, 2);
      turn(e + 4, 4);
      if (std::uint64_t{count} * width <= 4) {
        // Values that fit in the field are turned each within its own width. A single SHORT takes
        // two turns, its padding half included.
        for (std::size_t k = 0; k < 4 / width; ++k) turn(e + 8 + k * width, width);
        continue;
      }
      const std::uint32_t at = GetU32(bytes, e + 8);
      turn(e + 8, 4);
      // The set makes sure an array that two entries share is reversed once; reversing it twice
      // would restore little-endian order.
      if (width > 1 && arrays.insert(at).second)
        for (std::uint32_t k = 0; k < count; ++k) turn(at + std::size_t{k} * width, width);
    }
    turn(dir + 2 + 12u * n, 4);
  }
  return b;
}

std::size_t ValueFieldOf(const std::string& bytes, std::uint32_t dir, std::uint16_t tag) {
  const std::uint16_t n = GetU16(bytes, dir);
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::size_t e = dir + 2 + 12u * i;
    if (GetU16(bytes, e) == tag) return e + 8;
  }
  std::fprintf(stderr, "no entry with tag %u in the directory at %u\n", tag, dir);
  // Aborting with a message makes a fixture without the tag fail at once, pointing at the
  // directory.
  std::abort();
}

}  // namespace testing_support
