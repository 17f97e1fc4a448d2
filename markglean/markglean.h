#ifndef MARKGLEAN_MARKGLEAN_H
#define MARKGLEAN_MARKGLEAN_H

class Reporter;

// The whole run of markglean on its command line; returns its exit status.
int Markglean(int argc, char** argv);

// The same, saying what it says through `reporter`: for a program built on
// markglean, such as its CUPS filter, whose lines speak another protocol.
int Markglean(int argc, char** argv, Reporter* reporter);

#endif
