#include "stripflip/stripflip.h"

int main(int argc, char** argv) { RunStripflip(argc, argv); }
