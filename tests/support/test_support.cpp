/*
 * Independent test helpers with no shared state: filling image planes, comparing floats by ULP and
 * by bits, catching a thrown IppStatus, collecting OpenMP team thread ids, locating built files
 * and shell-quoting.
 */
#include "tests/support/test_support.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

void FillImage(VxImage& img, const std::function<float(int, int, int)>& f) {
  for (int p = 0; p < img.planes; ++p)
    for (int y = 0; y < img.height; ++y) {
      // steps[p] is in bytes, so dividing by 4 gives floats per row.
      float* row = img.data[p] + std::ptrdiff_t(y) * (img.steps[p] / 4);
      for (int x = 0; x < img.width; ++x) row[x] = f(p, x, y);
    }
}

int64_t UlpDistance(float a, float b) {
  auto key = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    // Negative floats map below zero in order; -0.0f has bits INT32_MIN, so its key is 0, matching
    // +0.0f.
    return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
  };
  const int64_t d = key(a) - key(b);
  return d < 0 ? -d : d;
}

bool SameBits(float a, float b) {
  // NaNs with different payloads still compare equal here.
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, 4) == 0;
}

IppStatus StatusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (IppStatus st) {
    return st;
  }
  return kStsNoErr;
}

std::set<long> TeamThreadIds() {
  std::set<long> ids;
#pragma omp parallel
  {
    const long id = long(syscall(SYS_gettid));
#pragma omp critical(team_thread_ids)
    ids.insert(id);
  }
  return ids;
}

std::string BuiltFile(const char* variable, const char* built) {
  const char* moved = std::getenv(variable);
  // An empty variable counts as unset.
  return moved != nullptr && moved[0] != '\0' ? std::string(moved) : std::string(built);
}

std::string ShellQuote(const std::string& word) {
  // Inside single quotes only the single quote itself is special: close, escape, reopen.
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace testing_support
