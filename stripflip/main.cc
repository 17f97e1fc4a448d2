/*
 * Sets up write and stop signal handling, then runs Stripflip.
 */
#include "platform/signals.h"
#include "stripflip/stripflip.h"

int main(int argc, char** argv) {
  sys::IgnoreWriteSignals();
  sys::DeferStopSignals();
  return Stripflip(argc, argv);
}
