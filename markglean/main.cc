#include "markglean/markglean.h"

int main(int argc, char** argv) { markglean::RunMarkglean(argc, argv); }
