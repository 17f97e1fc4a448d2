#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace sys {

namespace {

// A signal handler can only leave a flag; this one is the process's.
volatile std::sig_atomic_t stopSignal = 0;

void RecordStop(int signal) { stopSignal = signal; }

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void IgnoreWriteSignals() {
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGXFSZ, SIG_IGN);
}

void DeferStopSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Ignored when the process began, as nohup(1) and a shell's
    // background jobs leave them: whoever started it asked for that.
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    Handle(signal, RecordStop);
  }
}

int StopSignal() { return stopSignal; }

}  // namespace sys
