// The signals the tools answer themselves instead of dying of them.
#ifndef PLATFORM_SIGNALS_H
#define PLATFORM_SIGNALS_H

namespace sys {

// SIGPIPE and SIGXFSZ ignored: a write to a pipe without a reader, or past
// the file size limit, fails with EPIPE or EFBIG where the caller can
// answer it, instead of killing the process.
void IgnoreWriteSignals();

// SIGINT, SIGTERM and SIGHUP only recorded, for StopSignal to tell, so
// that the caller can finish a unit of work before it stops. A signal
// that is ignored already stays ignored.
void DeferStopSignals();

// The last stop signal recorded, or 0.
int StopSignal();

}  // namespace sys

#endif
