#ifndef STRIPFLIP_STRIPFLIP_H
#define STRIPFLIP_STRIPFLIP_H

// The whole run of stripflip on its command line; returns its exit
// status. The signals it answers are set up by the caller.
int Stripflip(int argc, char** argv);

#endif
