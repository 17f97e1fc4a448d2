/*
 * Runs markglean on the command line and exits with its status.
 */
#include "markglean/markglean.h"

int main(int argc, char** argv) { return Markglean(argc, argv); }
