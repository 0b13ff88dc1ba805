#include "tests/stress/stress_support.h"

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/host/host_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The sanitizer runtime's count of live heap bytes; GCC ships no header declaring it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Set only in AddressSanitizer builds, so the heap and leak functions below pick the sanitizer's
// figures.
#define STRESS_SANITIZED 1
#endif

namespace {

// gNewCalls counts calls since the last reset. A negative gFailIndex turns failures off.
std::atomic<long> gNewCalls{0};
std::atomic<long> gFailIndex{-1};
std::atomic<bool> gFailAfter{false};
std::atomic<bool> gRefused{false};
// Successful allocations less non-null deletes since the last reset.
std::atomic<long> gBalance{0};

// The index is the count before the increment, so the first call after a reset is 0. With a fail
// index of 3, calls 0 to 2 succeed, call 3 throws, and later calls succeed unless gFailAfter is
// set. A refused call never touches gBalance.
void* CountedNew(std::size_t size) {
  const long index = gNewCalls.fetch_add(1, std::memory_order_relaxed);
  const long fail = gFailIndex.load(std::memory_order_relaxed);
  // Relaxed ordering is enough, since only the atomic increment matters. Under threads, whichever
  // call draws the fail index is the one refused.
  if (fail >= 0 && (index == fail || (index > fail && gFailAfter.load(std::memory_order_relaxed)))) {
    gRefused.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  // malloc(0) may answer null, so zero-size requests ask for one byte and null stays a sign of
  // real exhaustion.
  void* block = std::malloc(size > 0 ? size : 1);
  // A real malloc failure throws but does not set gRefused, so OperatorNewRefused reports only
  // injected failures.
  if (block == nullptr) throw std::bad_alloc();
  gBalance.fetch_add(1, std::memory_order_relaxed);
  return block;
}

// Null is not counted, matching CountedNew, which never returns null.
void CountedDelete(void* block) noexcept {
  if (block == nullptr) return;
  gBalance.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

std::atomic<long> gCallocCalls{0};
std::atomic<long> gCallocFailIndex{-1};
std::atomic<bool> gCallocRefused{false};

// Value of a "Name:   1234 kB" line of /proc/self/status, in bytes.
int64_t StatusKilobytes(const char* name) {
  // A missing file gives 0, and so does a missing line.
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  int64_t bytes = 0;
  const size_t length = std::strlen(name);
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    // The name must be followed directly by a colon, so a name that is the prefix of another does
    // not match it. atoll skips the spaces and stops at " kB": "VmRSS:   1234 kB" gives 1,263,616
    // bytes.
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      bytes = std::atoll(line + length + 1) * 1024;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

}  // namespace

// The program's one operator new: every form of new and delete in the test program comes
// here, so a test can make any one of them fail.
void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void operator delete(void* block) noexcept { CountedDelete(block); }
void operator delete[](void* block) noexcept { CountedDelete(block); }
// The sized forms ignore the size and free like the unsized ones.
void operator delete(void* block, std::size_t) noexcept { CountedDelete(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedDelete(block); }

// The link wraps calloc (the module's own handles when the host offers no handle
// procedures), so a test can refuse one call of it.
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
// The linker sends calloc calls here and __real_calloc to the library's. The call count advances
// only while a fail index is set, since && skips fetch_add otherwise. Only the one index fails.
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  const long fail = gCallocFailIndex.load(std::memory_order_relaxed);
  if (fail >= 0 && gCallocCalls.fetch_add(1, std::memory_order_relaxed) == fail) {
    gCallocRefused.store(true, std::memory_order_relaxed);
    return nullptr;
  }
  return __real_calloc(count, size);
}

namespace stress {

// The index is stored last, after the flag and count are cleared, so a failure counts from this
// call.
void FailCalloc(long index) {
  gCallocFailIndex.store(-1);
  gCallocRefused.store(false);
  gCallocCalls.store(0);
  gCallocFailIndex.store(index);
}

bool CallocRefused() { return gCallocRefused.load(); }

void FailOperatorNew(long index, bool andAfter) {
  gFailIndex.store(-1);
  gFailAfter.store(andAfter);
  gRefused.store(false);
  gNewCalls.store(0);
  // The balance restarts at 0, so a block made before this call and deleted after it drives the
  // balance negative.
  gBalance.store(0);
  gFailIndex.store(index);
}

long OperatorNewCalls() { return gNewCalls.load(); }
bool OperatorNewRefused() { return gRefused.load(); }
long OperatorNewBalance() { return gBalance.load(); }

int64_t LiveHeapBytes() {
#ifdef STRESS_SANITIZED
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  // uordblks is the arena bytes in use and hblkhd the bytes in separately mapped blocks; their sum
  // is all live heap.
  const struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks + info.hblkhd);
#endif
}

int64_t ResidentBytes() { return StatusKilobytes("VmRSS"); }
int64_t PeakResidentBytes() { return StatusKilobytes("VmHWM"); }

bool NoLeaksSoFar() {
#ifdef STRESS_SANITIZED
  // Reports leaks found so far without ending the program. A nonzero result means some were found.
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

// Saves the current maximum team size, then sets two threads for later parallel regions. The
// destructor restores the saved size.
TeamSize::TeamSize() : previous_(omp_get_max_threads()) { omp_set_num_threads(2); }
TeamSize::~TeamSize() { omp_set_num_threads(previous_); }

// Gives sixteen entries: eleven curve floats, then contrast, feather, auto levels, mask source and
// kernel type.
std::vector<DescriptorEntry> Keys(const Settings& s) {
  static const HostKey curveKeys[11] = {0x5A5A5A31, 0x5A5A5A32, 0x5A5A5A33, 0x5A5A5A34,
                                        0x5A5A5A35, 0x5A5A5A36, 0x5A5A5A37, 0x5A5A5A38,
                                        0x5A5A5A39, 0x5A5A3130, 0x5A5A3131};
  std::vector<DescriptorEntry> keys;
  for (int k = 0; k < 11; ++k) keys.push_back(DescriptorEntry::Float(curveKeys[k], s.curve[k]));
  keys.push_back(DescriptorEntry::Float(0x434E5452, s.contrast));     // CNTR
  keys.push_back(DescriptorEntry::Float(0x46544852, s.feather));      // FTHR
  keys.push_back(DescriptorEntry::Boolean(0x4155544F, s.autoLevels)); // AUTO
  keys.push_back(DescriptorEntry::Integer(0x4D41534B, s.maskSource)); // MASK
  keys.push_back(DescriptorEntry::Integer(0x4B455254, s.kernelType)); // KERT
  return keys;
}

FilterSettings ToFilterSettings(const Settings& s) {
  // Value-initialised, so any field not set below is zero.
  FilterSettings f{};
  std::copy(s.curve, s.curve + 11, f.curve);
  f.contrast = s.contrast;
  f.feather = s.feather;
  f.maskSource = s.maskSource;
  f.kernelType = s.kernelType;
  f.autoLevels = s.autoLevels;
  return f;
}

HostImage GradientImage(int width, int height, int planes, int depth) {
  return host_testing::ImageFromValues(width, height, planes, depth, [](int x, int y, int p) {
    // Values run from 0 to 1 inclusive, since 256 / 256 = 1. For example, x = 1, y = 2, plane 0
    // gives 59 / 256, about 0.23.
    return double((x * 37 + y * 11 + p * 53) % 257) / 256.0;
  });
}

std::vector<uint8_t> ReferenceMask(const HostImage& image, const HostRect32& rect,
                                   const Settings& settings) {
  // At most three planes are copied; a fourth plane of the image never reaches ProcessImage.
  const int planes = std::min(image.planes, 3);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const size_t sampleBytes = size_t(image.SampleBytes());
  std::vector<uint8_t> input(size_t(width) * size_t(height) * size_t(planes) * sampleBytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The column offset uses the image's full plane count, since the source is interleaved with
      // every plane, even though only `planes` samples are copied.
      const uint8_t* src = image.samples.data() + size_t(rect.top + y) * image.RowBytes() +
                           size_t(rect.left + x) * size_t(image.planes) * sampleBytes;
      std::memcpy(&input[(size_t(y) * size_t(width) + size_t(x)) * size_t(planes) * sampleBytes],
                  src, size_t(planes) * sampleBytes);
    }
  }
  std::vector<uint8_t> packed(size_t(width) * size_t(height) * sampleBytes);
  // The steps are the packed row sizes. For a 37-wide, 3-plane, 16-bit rectangle, that is 222
  // bytes in and 74 bytes out.
  HostImageDesc desc{input.data(),
                     packed.data(),
                     planes,
                     int32_t(size_t(width) * size_t(planes) * sampleBytes),
                     int32_t(size_t(width) * sampleBytes),
                     width,
                     height,
                     image.depth == 8 ? 0 : image.depth == 16 ? 1 : 2};
  const FilterSettings filterSettings = ToFilterSettings(settings);
  ProcessImage(&desc, &filterSettings);
  // Laid into the image-sized output plane the host keeps, zero outside the rectangle.
  const size_t outRow = size_t(image.width) * sampleBytes;
  // Zero-filled, so everything outside the rectangle stays 0.
  std::vector<uint8_t> plane(outRow * size_t(image.height), 0);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&plane[size_t(rect.top + y) * outRow + size_t(rect.left) * sampleBytes],
                &packed[size_t(y) * size_t(width) * sampleBytes], size_t(width) * sampleBytes);
  }
  return plane;
}

}  // namespace stress
