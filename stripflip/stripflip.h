#ifndef STRIPFLIP_STRIPFLIP_H
#define STRIPFLIP_STRIPFLIP_H

// The whole run of stripflip on its command line; ends the process.
[[noreturn]] void RunStripflip(int argc, char** argv);

#endif
