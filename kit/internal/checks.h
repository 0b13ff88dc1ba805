// Argument validation shared by every kit operation, in one fixed order (null, size,
// step), so the same fault always gives the same status. KitError is the one place every
// error passes through: a single breakpoint catches them all.
#pragma once

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "kit/kit_types.h"

namespace kit {

inline IppStatus KitError(IppStatus code) noexcept { return code; }

inline bool AnyNull(std::initializer_list<const void*> ptrs) noexcept {
  for (const void* p : ptrs)
    if (p == nullptr) return true;
  return false;
}

inline bool AnyNonPositive(std::initializer_list<int> steps) noexcept {
  for (int s : steps)
    if (s <= 0) return true;
  return false;
}

// Null pointers, then a non-positive region, then non-positive steps.
inline IppStatus CheckPlanes(std::initializer_list<const void*> ptrs, ImageSize roi,
                             std::initializer_list<int> steps) noexcept {
  if (AnyNull(ptrs)) return KitError(kStsNullPtrErr);
  if (roi.width <= 0 || roi.height <= 0) return KitError(kStsSizeErr);
  if (AnyNonPositive(steps)) return KitError(kStsStepErr);
  return kStsNoErr;
}

// Row y of a plane with a byte step.
template <class T>
inline T* Row(T* base, int step, int y) noexcept {
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(step) * y);
}

}  // namespace kit
