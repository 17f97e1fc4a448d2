#ifndef MARKGLEAN_MARKGLEAN_H
#define MARKGLEAN_MARKGLEAN_H

// The whole run of markglean on its command line; ends the process.
[[noreturn]] void RunMarkglean(int argc, char** argv);

#endif
