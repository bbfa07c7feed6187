// The baseline decoder with the usual optimisation flags.
#define BASELINE_UNPACK baseline_unpack_vectorised
#include "baseline_unpack.cpp"
