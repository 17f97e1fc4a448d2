/*
 * Runs the CUPS filter on its command line and exits with its status.
 */
#include "markglean/cupsfilter.h"

int main(int argc, char** argv) { return CupsFilter(argc, argv); }
