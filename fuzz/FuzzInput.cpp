/*
 * Prints a failed check's reason to stderr, then aborts so the fuzzer records it.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char* Reason) {
  std::fprintf(stderr, "check failed: %s\n", Reason);
  std::abort();
}
