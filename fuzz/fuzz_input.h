// Reads a fuzzer's bytes as a stream of small decisions. Running out of bytes is not an
// error: every read past the end gives zeros, so any input, the empty one included, is a
// complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t remaining() const { return size_ - pos_; }
  bool empty() const { return pos_ >= size_; }

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // Little-endian, zero-filled past the end.
  template <class T>
  T Raw() {
    uint8_t bytes[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = Byte();
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // lo..hi inclusive (a span below 2^24), from as few bytes as the span needs.
  int32_t Range(int32_t lo, int32_t hi) {
    const uint32_t span = uint32_t(hi - lo);
    uint32_t v = Byte();
    if (span > 0xFF) v |= uint32_t(Byte()) << 8;
    if (span > 0xFFFF) v |= uint32_t(Byte()) << 16;
    return lo + int32_t(v % (span + 1));
  }

  bool Bit() { return (Byte() & 1) != 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzing
