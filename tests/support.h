// Helpers shared by the tests and the fuzz targets: scratch files, console
// capture, running the tools as a user would, and small TIFF files built
// byte by byte.
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory for one test, removed with its content at the end;
// in `base`, else in $TMPDIR or /tmp.
class ScratchDir {
 public:
  explicit ScratchDir(const char* base = nullptr);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Sends what the code under test writes to descriptor `fd` (standard
// output unless given) into a file in memory, for as long as the object
// lives.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(int fd = 1);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string Text() const;  // everything written since the start or Clear
  void Clear();

 private:
  int fd_;
  int saved_ = -1;
  int capture_ = -1;
};

// flock(1) holding `path` for as long as the object lives.
class FlockHolder {
 public:
  explicit FlockHolder(const std::string& path);
  ~FlockHolder();
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

 private:
  int pid_ = -1;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string input;                 // standard input; "" for an empty one
  std::string cwd;                   // "" for this process's
  std::vector<std::string> env;      // NAME=value, added to the environment
  bool outputWithoutReader = false;  // standard output a pipe whose reader has gone
  std::vector<int> ignoredSignals;   // ignored when the program starts, as nohup(1) does
  // Called each time the program stops itself (SIGSTOP); it is continued after.
  std::function<void(int pid)> whenStopped;
};

// The environment that preloads the fault shim at `shim`: call `at` of
// kind `op` (read, write, close, lseek, open) fails, or with `stop` stops the program
// before it is made; at 0 the calls are only counted into `countPath`.
std::vector<std::string> ShimEnv(const std::string& shim, const std::string& op, int at,
                                 bool stop = false, const std::string& countPath = "");

// Runs argv[0] with the rest as its parameters; standard output and
// standard error are captured.
RunResult RunWith(const std::vector<std::string>& argv, const RunOptions& options);
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& inputPath = "",
                     const std::string& cwd = "");

// A program started with pipes for standard input and output, which the
// caller writes and reads; Wait closes what is left and returns the status.
struct Spawned {
  int pid = -1;
  int in = -1;   // the write end of its standard input
  int out = -1;  // the read end of its standard output
  int Wait();
};
Spawned Spawn(const std::vector<std::string>& argv, const std::string& cwd);

// Reads from fd until `wanted` has arrived, the pipe ends, or `seconds`
// pass; returns what arrived.
std::string ReadUntil(int fd, const std::string& wanted, int seconds);

// Joins console lines as the tools write them, each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// Little-endian fields in a byte string, growing it as needed.
void PutU16(std::string* bytes, std::size_t at, std::uint16_t v);
void PutU32(std::string* bytes, std::size_t at, std::uint32_t v);
std::uint16_t GetU16(const std::string& bytes, std::size_t at);
std::uint32_t GetU32(const std::string& bytes, std::size_t at);

// One directory entry of a TIFF fixture.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};
// Writes a directory at `at`: its entry count, its entries and a next
// offset of 0.
void PutDirectory(std::string* bytes, std::size_t at, const std::vector<Entry>& entries);

// Values that BuildTiff fills in with the page's strips: their offsets
// and their lengths.
inline constexpr std::uint32_t kStripOffset = 0xFFFFFF01u;
inline constexpr std::uint32_t kStripLength = 0xFFFFFF02u;

// A page of a TIFF fixture: its directory's entries and its strips. An
// entry whose value is kStripOffset or kStripLength gets the strips'
// offsets or lengths: in its value field for one strip; for several, as
// an array of `arrayType` (SHORT or LONG) values, in the value field when
// they fit in four bytes, else in the file.
struct PageLayout {
  std::vector<Entry> entries;
  std::vector<std::string> strips;
  std::uint16_t arrayType = 4;
};

// Where BuildTiff puts things: each page's strips, arrays and directory
// in turn; or every directory first, behind the header, and then each
// page's arrays and strips, so that cutting the file inside the strips
// leaves every directory whole.
enum class Order { kStripsFirst, kDirectoriesFirst };

struct BuiltTiff {
  std::string bytes;
  std::vector<std::uint32_t> dirs;                    // offset of each directory
  std::vector<std::uint32_t> strips;                  // offset of each page's first strip
  std::vector<std::vector<std::uint32_t>> allStrips;  // of all its strips
  // Offset of each page's array of strip offsets and of strip lengths;
  // 0 where the values stand in the entry.
  std::vector<std::uint32_t> offsetArrays, lengthArrays;
  // Offset of the next-directory link of directory i.
  std::uint32_t LinkOf(std::size_t i) const;
};

// "II", 42, then the pages laid out in `order`, their directories linked
// in page order; the last link is 0. Directories start on a word boundary.
BuiltTiff BuildTiff(const std::vector<PageLayout>& pages, Order order = Order::kStripsFirst);

// A fax page as the tools meet it: FillOrder, one strip, PageNumber
// holding `pageField` in its value field.
PageLayout FaxPage(std::uint32_t fillOrder, const std::string& strip,
                   std::uint32_t pageField = 0x00090005u);

// The bytes of `s` with every byte's bits mirrored.
std::string Mirrored(const std::string& s);

// Bytes that differ from their mirror, of the given length.
std::string Pattern(std::size_t length, unsigned seed = 1);

// The little-endian file `bytes` in big-endian order ("MM"): each 16- and
// 32-bit value of the header, of the directories at `dirs` and of the
// arrays their entries point to turned round; strips and the places of
// things stay as they are.
std::string BigEndian(const std::string& bytes, const std::vector<std::uint32_t>& dirs);

// Offset of the value field of the first entry with `tag` in the directory
// at `dir`.
std::size_t ValueFieldOf(const std::string& bytes, std::uint32_t dir, std::uint16_t tag);

}  // namespace testing_support

#endif
