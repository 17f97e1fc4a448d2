// Times two commands against each other by the CPU time they take (user
// plus system, from wait4), which other work on a shared machine disturbs
// far less than wall time does. Each timed unit runs a command k times,
// k chosen so that a unit takes at least UNIT_MS of CPU. A pair is a unit
// of ours and one of the reference, their runs taken in turn, and the
// result is the median of the ratios of the pairs: a slow spell of the
// machine weighs on both sides of a pair, and on one pair only.
//
// A command is one string of words split at spaces. "<file" and ">file"
// redirect standard input and output (both are /dev/null otherwise), and
// "2>file" standard error (this program's otherwise);
// "<|file" feeds the file's bytes through a pipe, and ">|" gives the
// command a pipe that this program drains, so that neither end costs the
// command anything that a shell pipeline would not. No shell stands
// between this program and the command.
//
// Prints one line: the median ratio, its first and third quartiles, the
// median CPU milliseconds of one run of ours and of the reference, and the
// runs per unit of each.
//
// "timepair -1 'command'" runs a command once and prints its CPU
// milliseconds, its read and write calls and the bytes they read and
// wrote, as /proc/PID/io has them before the child is reaped: counts
// that cost the command nothing, unlike tracing each call.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string text;  // as given, for messages
  std::vector<std::string> words;
  std::string in = "/dev/null";
  std::string out = "/dev/null";
  std::string err;  // empty: this program's own
  bool inPipe = false;
  bool outPipe = false;
  std::vector<char> feed;  // what goes down the input pipe
};

void Complain(const char* doing, const std::string& what, int error) {
  std::fprintf(stderr, "timepair: %s %s: %s\n", doing, what.c_str(), std::strerror(error));
}

bool Load(const std::string& name, std::vector<char>* bytes) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Complain("cannot open", name, errno);
    return false;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Complain("reading", name, errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  if (close(fd) != 0) {
    Complain("closing", name, errno);
    return false;
  }
  return true;
}

bool Parse(const char* text, Command* c) {
  c->text = text;
  std::string word;
  auto take = [c, &word] {
    if (word.empty()) return;
    if (word == ">|") {
      c->outPipe = true;
    } else if (word.starts_with("<|")) {
      c->inPipe = true;
      c->in = word.substr(2);
    } else if (word.starts_with("2>")) {
      c->err = word.substr(2);
    } else if (word[0] == '<') {
      c->in = word.substr(1);
    } else if (word[0] == '>') {
      c->out = word.substr(1);
    } else {
      c->words.push_back(word);
    }
    word.clear();
  };
  for (const char* p = text; *p; ++p) {
    if (*p == ' ')
      take();
    else
      word += *p;
  }
  take();
  if (c->words.empty()) {
    std::fprintf(stderr, "timepair: no program in '%s'\n", text);
    return false;
  }
  return !c->inPipe || Load(c->in, &c->feed);
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Both ends of the pipes of one run; -1 where there is none.
struct Pipes {
  int inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
};

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

void CloseAll(Pipes* p) {
  CloseIfOpen(&p->inRead);
  CloseIfOpen(&p->inWrite);
  CloseIfOpen(&p->outRead);
  CloseIfOpen(&p->outWrite);
}

bool MakePipe(const Command& c, int* readEnd, int* writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Complain("cannot make a pipe for", c.text, errno);
    return false;
  }
  *readEnd = fds[0];
  *writeEnd = fds[1];
  return true;
}

bool Spawn(const Command& c, Pipes* p, pid_t* pid) {
  if (c.inPipe && !MakePipe(c, &p->inRead, &p->inWrite)) return false;
  if (c.outPipe && !MakePipe(c, &p->outRead, &p->outWrite)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0 || posix_spawnattr_init(&attributes) != 0) {
    Complain("cannot prepare", c.text, ENOMEM);
    return false;
  }
  // The pipe ends carry O_CLOEXEC; dup2 gives the child its own copies
  // without it. SIGPIPE, ignored here, is the default again in the child.
  int rc = c.inPipe ? posix_spawn_file_actions_adddup2(&actions, p->inRead, 0)
                    : posix_spawn_file_actions_addopen(&actions, 0, c.in.c_str(), O_RDONLY, 0);
  if (rc == 0)
    rc = c.outPipe ? posix_spawn_file_actions_adddup2(&actions, p->outWrite, 1)
                   : posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(),
                                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (rc == 0 && !c.err.empty())
    rc = posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                          0644);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  if (rc == 0) rc = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    Complain("cannot run", c.text, rc);
    return false;
  }
  CloseIfOpen(&p->inRead);
  CloseIfOpen(&p->outWrite);
  return true;
}

// Feeds the input pipe and drains the output pipe until the child has
// taken all of its input, or closed it, and closed its output.
bool Pump(const Command& c, Pipes* p) {
  if (p->inWrite >= 0 && fcntl(p->inWrite, F_SETFL, O_NONBLOCK) != 0) {
    Complain("cannot set up the pipe of", c.text, errno);
    return false;
  }
  std::size_t fed = 0;
  static char sink[1 << 16];
  while (p->inWrite >= 0 || p->outRead >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (p->inWrite >= 0) fds[n++] = {p->inWrite, POLLOUT, 0};
    if (p->outRead >= 0) fds[n++] = {p->outRead, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      Complain("waiting on the pipes of", c.text, errno);
      return false;
    }
    if (p->inWrite >= 0 && fds[0].revents != 0) {
      const ssize_t put = write(p->inWrite, c.feed.data() + fed, c.feed.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR && errno != EPIPE) {
        Complain("feeding", c.text, errno);
        return false;
      }
      // A command that stops reading early is judged by its exit status.
      if (fed == c.feed.size() || (put < 0 && errno == EPIPE)) CloseIfOpen(&p->inWrite);
    }
    const pollfd& out = fds[n - 1];
    if (p->outRead >= 0 && out.fd == p->outRead && out.revents != 0) {
      const ssize_t got = read(p->outRead, sink, sizeof sink);
      if (got < 0 && errno != EINTR && errno != EAGAIN) {
        Complain("draining", c.text, errno);
        return false;
      }
      if (got == 0) CloseIfOpen(&p->outRead);
    }
  }
  return true;
}

// The child's lines of /proc/PID/io that matter here, read while it is a
// zombie: once reaped, its counts are gone.
struct IoCounts {
  unsigned long long syscr = 0, syscw = 0, rchar = 0, wchar = 0;
};

bool ReadIoCounts(const Command& c, pid_t pid, IoCounts* io) {
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) {
      Complain("waiting for", c.text, errno);
      return false;
    }
  }
  const std::string name = "/proc/" + std::to_string(pid) + "/io";
  std::vector<char> text;
  if (!Load(name, &text)) return false;
  text.push_back('\0');
  const char* p = text.data();
  const bool whole = std::sscanf(p, "rchar: %llu wchar: %llu syscr: %llu syscw: %llu", &io->rchar,
                                 &io->wchar, &io->syscr, &io->syscw) == 4;
  if (!whole) std::fprintf(stderr, "timepair: %s is not as expected\n", name.c_str());
  return whole;
}

// CPU seconds of one run of c, with its read and write counts when io is
// given; negative when it could not run or failed.
double RunOnce(const Command& c, IoCounts* io = nullptr) {
  Pipes pipes;
  pid_t pid;
  if (!Spawn(c, &pipes, &pid)) {
    CloseAll(&pipes);
    return -1;
  }
  const bool pumped = Pump(c, &pipes);
  CloseAll(&pipes);
  const bool counted = io == nullptr || ReadIoCounts(c, pid, io);
  int status = 0;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      Complain("waiting for", c.text, errno);
      return -1;
    }
  }
  if (!pumped || !counted) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "timepair: '%s' failed (status %d)\n", c.text.c_str(), status);
    return -1;
  }
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// One pair: kOurs runs of ours and kReference of the reference, their
// runs interleaved in proportion so that both sides sample the same
// stretch of the machine's time; the side that starts alternates from pair
// to pair. Sets the CPU seconds of each side; false when a run failed.
bool RunPair(const Command& ours, int kOurs, const Command& reference, int kReference,
             bool oursFirst, double* a, double* b) {
  *a = 0;
  *b = 0;
  int i = 0, j = 0;
  while (i < kOurs || j < kReference) {
    // The side that is behind in its share of runs goes next.
    const long lead = static_cast<long>(i) * kReference - static_cast<long>(j) * kOurs;
    const bool oursNext = j == kReference || (i < kOurs && (lead < 0 || (lead == 0 && oursFirst)));
    const double t = RunOnce(oursNext ? ours : reference);
    if (t < 0) return false;
    if (oursNext) {
      *a += t;
      ++i;
    } else {
      *b += t;
      ++j;
    }
  }
  return true;
}

double At(std::vector<double> v, double fraction) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(fraction * static_cast<double>(v.size() - 1) + 0.5)];
}

// Runs per unit for at least `unit` CPU seconds: one run to warm the
// page cache and the binary, then the median of three.
int Calibrate(const Command& c, double unit) {
  std::vector<double> times;
  for (int i = 0; i < 4; ++i) {
    const double t = RunOnce(c);
    if (t < 0) return -1;
    if (i > 0) times.push_back(t);
  }
  const double one = std::max(At(times, 0.5), 1e-5);
  return static_cast<int>(std::clamp(std::ceil(unit / one), 1.0, 100000.0));
}

}  // namespace

int main(int argc, char** argv) {
  const bool once = argc == 3 && std::strcmp(argv[1], "-1") == 0;
  if (argc != 5 && !once) {
    std::fprintf(stderr,
                 "usage: timepair ROUNDS UNIT_MS 'our command' 'reference command'\n"
                 "       timepair -1 'command'\n");
    return 2;
  }
  // A command that leaves its input pipe early must not take this program down.
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    std::perror("timepair: ignoring SIGPIPE");
    return 2;
  }
  if (once) {
    Command c;
    IoCounts io;
    if (!Parse(argv[2], &c)) return 2;
    const double cpu = RunOnce(c, &io);
    if (cpu < 0) return 2;
    std::printf("%.3f %llu %llu %llu %llu\n", cpu * 1000, io.syscr, io.syscw, io.rchar, io.wchar);
    return 0;
  }
  const int rounds = std::atoi(argv[1]);
  const double unit = std::atof(argv[2]) / 1000;
  Command ours, reference;
  if (rounds < 1 || unit <= 0 || !Parse(argv[3], &ours) || !Parse(argv[4], &reference)) return 2;
  const int kOurs = Calibrate(ours, unit);
  const int kReference = kOurs < 0 ? -1 : Calibrate(reference, unit);
  if (kReference < 0) return 2;
  std::vector<double> ratios, ourRuns, referenceRuns;
  for (int i = 0; i < rounds; ++i) {
    double a, b;
    if (!RunPair(ours, kOurs, reference, kReference, i % 2 == 0, &a, &b)) return 2;
    ourRuns.push_back(a / kOurs);
    referenceRuns.push_back(b / kReference);
    ratios.push_back(ourRuns.back() / std::max(referenceRuns.back(), 1e-9));
  }
  std::printf("%.4f %.4f %.4f %.3f %.3f %d %d\n", At(ratios, 0.5), At(ratios, 0.25),
              At(ratios, 0.75), At(ourRuns, 0.5) * 1000, At(referenceRuns, 0.5) * 1000, kOurs,
              kReference);
  return 0;
}
