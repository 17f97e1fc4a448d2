#ifndef STRIPFLIP_STRIPFLIP_H
#define STRIPFLIP_STRIPFLIP_H

// The whole run of stripflip on its command line, up to its exit status.
// A file operation that fails still ends the process at once.
int Stripflip(int argc, char** argv);

// Stripflip, then the end of the process with its status.
[[noreturn]] void RunStripflip(int argc, char** argv);

#endif
