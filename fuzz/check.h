// How a harness reports a finding: it names the property that broke and aborts, so that the
// fuzzer keeps the input and a replay stops at it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
