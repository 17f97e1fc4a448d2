#ifndef MARKGLEAN_MARKGLEAN_H
#define MARKGLEAN_MARKGLEAN_H

// The whole run of markglean on its command line; returns its exit status.
int Markglean(int argc, char** argv);

#endif
