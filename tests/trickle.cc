// Copies standard input to standard output in small pieces of irregular
// sizes with short pauses, so that the reader's reads come back short.
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  unsigned seed = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 1;
  static char buf[1 << 16];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0) {
    for (ssize_t done = 0; done < n;) {
      seed = seed * 1103515245u + 12345u;
      ssize_t piece = 1 + static_cast<ssize_t>((seed >> 16) % 200);
      if (piece > n - done) piece = n - done;
      ssize_t w = write(1, buf + done, static_cast<size_t>(piece));
      if (w <= 0) return 1;
      done += w;
      if ((seed >> 8) % 4 == 0) usleep(200);
    }
  }
  return n < 0 ? 1 : 0;
}
