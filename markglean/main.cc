#include "markglean/markglean.h"

int main(int argc, char** argv) { RunMarkglean(argc, argv); }
