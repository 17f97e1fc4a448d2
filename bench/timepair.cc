// Times two commands run in turn, round after round, and prints the median
// wall time of each in microseconds: "ours reference". Each command is one
// string of words split at spaces; a word "<file" or ">file" redirects
// standard input or output. Spawning directly keeps the harness's own cost
// out of both sides, as far as it can be.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<std::string> words;
  std::string in = "/dev/null";
  std::string out = "/dev/null";
};

Command Parse(const char* text) {
  Command c;
  std::string word;
  auto take = [&c, &word] {
    if (word.empty()) return;
    if (word[0] == '<')
      c.in = word.substr(1);
    else if (word[0] == '>')
      c.out = word.substr(1);
    else
      c.words.push_back(word);
    word.clear();
  };
  for (const char* p = text; *p; ++p) {
    if (*p == ' ')
      take();
    else
      word += *p;
  }
  take();
  return c;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Wall time of one run, opening its files included; exits on failure.
double RunOnce(const Command& c) {
  const double start = Now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, c.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "timepair: cannot run %s\n", argv[0]);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "timepair: %s failed\n", argv[0]);
    std::exit(2);
  }
  return elapsed;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: timepair ROUNDS 'our command' 'reference command'\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const Command ours = Parse(argv[2]);
  const Command reference = Parse(argv[3]);
  RunOnce(ours);  // warm the page cache and the binaries
  RunOnce(reference);
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(RunOnce(ours));
    b.push_back(RunOnce(reference));
  }
  std::printf("%.0f %.0f\n", Median(a), Median(b));
  return 0;
}
