// Pieces shared by the whole-run stress tests: an operator new that can be told to fail,
// heap and resident-memory figures, and filter runs through the stand-in host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/processing.h"
#include "standin_host/standin_host.h"

namespace stress {

// Makes the operator new call with index `index` (0 = the first after this call) throw
// std::bad_alloc; with `andAfter` every later one throws too. -1 turns failures off.
void FailOperatorNew(long index, bool andAfter = false);
// Calls of operator new since the last FailOperatorNew, and whether one was refused.
long OperatorNewCalls();
bool OperatorNewRefused();
// Blocks made by operator new less blocks deleted, since the last FailOperatorNew.
long OperatorNewBalance();

// Makes the calloc call with index `index` (0 = the first after this call) answer null;
// -1 turns failures off. Whether one was refused since.
void FailCalloc(long index);
bool CallocRefused();

// Bytes the program holds on the heap now (the sanitizer's count in sanitized builds).
int64_t LiveHeapBytes();
// Growth of LiveHeapBytes that is not a leak: state the runtimes make on first use, and in
// plain builds the allocator's caches of freed blocks, which it still counts as in use.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kHeapNoise = 16 * 1024;
#else
constexpr int64_t kHeapNoise = 64 * 1024;
#endif
// Resident set size now and at its peak, in bytes (0 where the system does not say).
int64_t ResidentBytes();
int64_t PeakResidentBytes();
// Reports leaks found so far without ending the program; false when there are some.
// Always true in builds without LeakSanitizer.
bool NoLeaksSoFar();

// Runs the OpenMP team of the in-process stress tests at two threads for its lifetime: four
// tiles still split between threads and fail in parallel, while many hundreds of runs stay
// quick on a loaded machine. Other team sizes are the subject of the thread-count test.
class TeamSize {
 public:
  TeamSize();
  ~TeamSize();
  TeamSize(const TeamSize&) = delete;
  TeamSize& operator=(const TeamSize&) = delete;

 private:
  int previous_;
};

// Scripting keys of a full set of settings.
struct Settings {
  float curve[11] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
  float contrast = 0;
  float feather = 0;
  int32_t maskSource = 1;
  int32_t kernelType = 1;
  bool autoLevels = false;
};
std::vector<DescriptorEntry> Keys(const Settings& s);
FilterSettings ToFilterSettings(const Settings& s);

// An image whose samples vary with position and plane and cover the depth's full scale.
HostImage GradientImage(int width, int height, int planes, int depth);
// The mask ProcessImage gives for `rect` of the image, run on packed buffers of its own.
std::vector<uint8_t> ReferenceMask(const HostImage& image, const HostRect32& rect,
                                   const Settings& settings);

}  // namespace stress
