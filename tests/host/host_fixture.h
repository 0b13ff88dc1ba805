// Shared pieces of the host-layer tests: images with recognisable samples and a plug-in
// instance bound to a stand-in host's record, for calling the layer's routines directly.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/plugin_main.h"
#include "standin_host/standin_host.h"

namespace host_testing {

// An image whose sample (x, y, plane) is value(x, y, plane), a number in [0, 1], stored at
// the depth's full scale (integers rounded).
template <class Value>
HostImage ImageFromValues(int width, int height, int planes, int depth, Value value) {
  HostImage image;
  image.Reset(width, height, planes, depth);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int p = 0; p < planes; ++p) {
        const double t = value(x, y, p);
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(p);
        if (depth == 8) image.samples[i] = uint8_t(t * 255.0 + 0.5);
        if (depth == 16) {
          const uint16_t v = uint16_t(t * 32768.0 + 0.5);
          std::memcpy(&image.samples[2 * i], &v, 2);
        }
        if (depth == 32) {
          const float v = float(t);
          std::memcpy(&image.samples[4 * i], &v, 4);
        }
      }
    }
  }
  return image;
}

// Samples vary with x, y and plane, and stay inside the depth's full scale.
inline HostImage PatternImage(int width, int height, int planes, int depth) {
  return ImageFromValues(width, height, planes, depth, [](int x, int y, int p) {
    return double((x * 7 + y * 13 + p * 29) % 101) / 100.0;
  });
}

// Whole-file helpers for the file tests; a missing file reads as empty.
inline std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// An entry point that does nothing, for hosts whose procedures a test calls directly.
inline void NoEntry(int16_t, void*, intptr_t*, int16_t*) {}

// A plug-in instance bound to a host's record, with its own result cell.
struct BoundInstance {
  explicit BoundInstance(StandInHost& host) {
    std::memset(&instance, 0, sizeof(instance));
    instance.resultCell = &result;
    instance.hostRecord = &host.record();
    SetCurrentHostRecord(&host.record());
  }
  int16_t result = 0;
  PluginInstance instance;
};

// Sits between the module and a stand-in host's handle procedures and basic suite, and makes
// them misbehave on demand: new-handle answers null, a handle without a block, or throws;
// lock answers null or throws; unlock and suite acquisition throw. Counts what it hands out.
// One at a time, declared after the host it wraps (it puts the host's tables back).
class FaultyProcedures {
 public:
  enum class Fault { kNone, kNull, kBlockless, kThrow };

  explicit FaultyProcedures(StandInHost& host) : record_(host.record()) {
    active_ = this;
    if (record_.handleProcedures != nullptr) {
      original_ = *record_.handleProcedures;
      originalTable_ = record_.handleProcedures;
      table_ = original_;
      table_.newHandle = NewHandle;
      table_.disposeHandle = Dispose;
      table_.lock = Lock;
      table_.unlock = Unlock;
      record_.handleProcedures = &table_;
    }
    if (record_.basicSuite != nullptr) {
      originalBasic_ = record_.basicSuite;
      basic_ = *originalBasic_;
      basic_.acquireSuite = Acquire;
      record_.basicSuite = &basic_;
    }
  }
  ~FaultyProcedures() {
    if (originalTable_ != nullptr) record_.handleProcedures = originalTable_;
    if (originalBasic_ != nullptr) record_.basicSuite = originalBasic_;
    active_ = nullptr;
  }
  FaultyProcedures(const FaultyProcedures&) = delete;
  FaultyProcedures& operator=(const FaultyProcedures&) = delete;

  // A handle without a block, as new-handle would give it; disposed through this table.
  HostHandle MakeBlockless() {
    blockless_.push_back(std::make_unique<Blockless>());
    ++made;
    return &blockless_.back()->data;
  }
  bool IsBlockless(HostHandle handle) const {
    for (const auto& b : blockless_)
      if (&b->data == handle) return true;
    return false;
  }
  int blocklessLive() const { return int(blockless_.size()); }
  // Every fault off.
  void Heal() {
    newFault = lockFault = Fault::kNone;
    newFaultFrom = -1;
    unlockThrows = acquireThrows = false;
  }

  // New-handle calls from number newFaultFrom on (0 = the next) get newFault.
  Fault newFault = Fault::kNone;
  long newFaultFrom = -1;
  Fault lockFault = Fault::kNone;  // kNull or kThrow, on every lock
  bool unlockThrows = false;
  bool acquireThrows = false;
  long newCalls = 0;
  int made = 0;      // handles handed out, blockless ones included
  int disposed = 0;  // handles disposed through this table

 private:
  // Laid out as a module's local handle begins, with a flag that is not its flag, so a host
  // that meets one where it expects a local handle counts a bad handle instead of reading on.
  struct Blockless {
    char* data = nullptr;
    int32_t flag = 0;
  };

  static HostHandle NewHandle(int32_t size) {
    FaultyProcedures& f = *active_;
    const long call = f.newCalls++;
    const Fault fault = f.newFaultFrom >= 0 && call >= f.newFaultFrom ? f.newFault : Fault::kNone;
    switch (fault) {
      case Fault::kNull: return nullptr;
      case Fault::kBlockless: return f.MakeBlockless();
      case Fault::kThrow: throw std::runtime_error("new-handle");
      case Fault::kNone: break;
    }
    HostHandle handle = f.original_.newHandle(size);
    if (handle != nullptr) ++f.made;
    return handle;
  }
  static void Dispose(HostHandle handle) {
    FaultyProcedures& f = *active_;
    if (handle != nullptr) ++f.disposed;
    for (auto it = f.blockless_.begin(); it != f.blockless_.end(); ++it) {
      if (&(*it)->data == handle) {
        f.blockless_.erase(it);
        return;
      }
    }
    f.original_.disposeHandle(handle);
  }
  static void* Lock(HostHandle handle, uint8_t moveHigh) {
    FaultyProcedures& f = *active_;
    if (f.lockFault == Fault::kThrow) throw std::runtime_error("lock");
    if (f.lockFault == Fault::kNull || f.IsBlockless(handle)) return nullptr;
    return f.original_.lock(handle, moveHigh);
  }
  static void Unlock(HostHandle handle) {
    FaultyProcedures& f = *active_;
    if (f.unlockThrows) throw std::runtime_error("unlock");
    if (!f.IsBlockless(handle)) f.original_.unlock(handle);
  }
  static int32_t Acquire(const char* name, int32_t version, const void** suite) {
    FaultyProcedures& f = *active_;
    if (f.acquireThrows) throw std::runtime_error("acquire");
    return f.originalBasic_->acquireSuite(name, version, suite);
  }

  static inline FaultyProcedures* active_ = nullptr;
  HostFilterRecord& record_;
  HostHandleProcedures original_{};
  HostHandleProcedures* originalTable_ = nullptr;
  HostHandleProcedures table_{};
  HostBasicSuite* originalBasic_ = nullptr;
  HostBasicSuite basic_{};
  std::vector<std::unique_ptr<Blockless>> blockless_;
};

}  // namespace host_testing
