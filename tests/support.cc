#include "tests/support.h"

#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/faxprint-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  dir_ = buf.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ConsoleCapture::ConsoleCapture() {
  char name[] = "/tmp/faxprint-console-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  path_ = name;
  saved_ = dup(1);
  dup2(fd, 1);
  close(fd);
}

ConsoleCapture::~ConsoleCapture() {
  DosResetBuffer(1);
  dup2(saved_, 1);
  close(saved_);
  unlink(path_.c_str());
}

FlockHolder::FlockHolder(const std::string& path) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);  // flock(1) and its sleep go together
    execlp("flock", "flock", path.c_str(), "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until flock(1) holds the lock.
  int probe = open(path.c_str(), O_RDONLY);
  for (int i = 0; i < 500 && flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(probe, LOCK_UN);
    usleep(10000);
  }
  close(probe);
}

FlockHolder::~FlockHolder() {
  kill(-pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string ConsoleCapture::Text() {
  DosResetBuffer(1);  // console lines held back by the platform
  return ReadFile(path_);
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& inputPath,
              const std::string& cwd) {
  char outName[] = "/tmp/faxprint-run-XXXXXX";
  int outFd = mkstemp(outName);
  if (outFd < 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(inputPath.empty() ? "/dev/null" : inputPath.c_str(), O_RDONLY);
    if (in < 0) _exit(126);
    dup2(in, 0);
    dup2(outFd, 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(outFd);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(outName);
  unlink(outName);
  return r;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

void PutU16(std::string* bytes, std::size_t at, std::uint16_t v) {
  if (bytes->size() < at + 2) bytes->resize(at + 2);
  (*bytes)[at] = static_cast<char>(v & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string* bytes, std::size_t at, std::uint32_t v) {
  PutU16(bytes, at, static_cast<std::uint16_t>(v & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t GetU16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
  return GetU16(bytes, at) | static_cast<std::uint32_t>(GetU16(bytes, at + 2)) << 16;
}

void PutDirectory(std::string* bytes, std::size_t at, const std::vector<Entry>& entries) {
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

BuiltTiff BuildTiff(const std::vector<DirSpec>& dirs) {
  BuiltTiff t;
  t.bytes = std::string("II\x2A\0", 4);
  PutU32(&t.bytes, 4, 0);
  std::size_t link = 4;  // where the offset of the next directory goes
  for (const DirSpec& d : dirs) {
    const std::uint32_t strip = static_cast<std::uint32_t>(t.bytes.size());
    t.bytes += d.strip;
    if (t.bytes.size() % 2) t.bytes += '\0';  // directories start on a word boundary
    const std::uint32_t at = static_cast<std::uint32_t>(t.bytes.size());
    PutU32(&t.bytes, link, at);
    std::vector<Entry> entries = d.entries;
    for (Entry& e : entries) {
      if (e.value == kStripOffset) e.value = strip;
      if (e.value == kStripLength) e.value = static_cast<std::uint32_t>(d.strip.size());
    }
    PutDirectory(&t.bytes, at, entries);
    link = at + 2 + 12 * entries.size();
    t.dirs.push_back(at);
    t.strips.push_back(strip);
  }
  return t;
}

DirSpec FaxPage(std::uint32_t fillOrder, const std::string& strip, std::uint32_t pageField) {
  return DirSpec{{{256, 3, 1, 1728},
                  {259, 3, 1, 3},
                  {266, 3, 1, fillOrder},
                  {273, 4, 1, kStripOffset},
                  {279, 4, 1, kStripLength},
                  {297, 3, 2, pageField}},
                 strip};
}

std::string Mirrored(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    unsigned b = static_cast<unsigned char>(c), m = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1u << i)) m |= 0x80u >> i;
    c = static_cast<char>(m);
  }
  return r;
}

std::string Pattern(std::size_t length, unsigned seed) {
  std::string s(length, '\0');
  unsigned x = seed * 2654435761u + 12345u;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    unsigned char b = static_cast<unsigned char>(x >> 16);
    if (b == 0x00 || b == 0xFF || b == 0x18 || b == 0x81) b = 0x01;  // not its own mirror
    c = static_cast<char>(b);
  }
  return s;
}

std::size_t ValueFieldOf(const std::string& bytes, std::uint32_t dir, std::uint16_t tag) {
  const std::uint16_t n = GetU16(bytes, dir);
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::size_t e = dir + 2 + 12u * i;
    if (GetU16(bytes, e) == tag) return e + 8;
  }
  std::fprintf(stderr, "no entry with tag %u in the directory at %u\n", tag, dir);
  std::abort();
}

}  // namespace testing_support
