// Kit initialisation, aligned allocation, the byte fill, and the geometry copies (plain copy,
// copy into a frame with replicated border, transpose, border fill in place).
#pragma once

#include <stddef.h>

#include "kit/kit_types.h"

// Picks the code path for this processor and records the thread count. Idempotent and
// thread-safe: a second call changes nothing. Always kStsNoErr.
KIT_API IppStatus KitInit(void) KIT_NOEXCEPT;

// Code paths KitInit can pick; wider paths are used only when the CPU has them.
typedef enum KitCodePath { kPathSse2 = 0, kPathAvx2 = 1, kPathAvx512 = 2 } KitCodePath;
KIT_API KitCodePath KitGetCodePath(void) KIT_NOEXCEPT;
// Forces a path no wider than the CPU allows (benchmarks and tests). Returns the path taken.
KIT_API KitCodePath KitSetCodePath(KitCodePath path) KIT_NOEXCEPT;

// Planes: first sample 64-byte aligned, *step = row bytes rounded up to a multiple of 64.
// Null when a size is 0 or less, the byte count overflows, or memory is short.
KIT_API float* AllocateAlignedPlane32f(int width, int height, int* step) KIT_NOEXCEPT;
KIT_API uint8_t* AllocateAlignedPlane8u(int width, int height, int* step) KIT_NOEXCEPT;
KIT_API uint16_t* AllocateAlignedPlane16u(int width, int height, int* step) KIT_NOEXCEPT;
// Interleaved three-channel float image: step = width * 12 rounded up to 64.
KIT_API float* AllocateAlignedPacked3x32f(int width, int height, int* step) KIT_NOEXCEPT;
// Releases any plane above; null is ignored.
KIT_API void FreeAlignedPlane(void* plane) KIT_NOEXCEPT;

// 64-byte aligned blocks of n bytes; null when n <= 0 or memory is short. Null frees are ignored.
KIT_API void* KitMalloc(int n) KIT_NOEXCEPT;
KIT_API void KitFree(void* block) KIT_NOEXCEPT;
KIT_API void* AllocateAlignedBytes(int n) KIT_NOEXCEPT;
KIT_API void FreeAlignedBytes(void* block) KIT_NOEXCEPT;

// Reuse of large blocks (64 KiB and more) for work that allocates and frees the same sizes
// over and over, such as strip temporaries. While at least one scope is open, such a block
// freed through this kit is kept and handed out again for a request of the same size;
// closing the last scope frees every kept block. Scopes nest and may be opened from any
// thread; every Begin needs one End.
KIT_API void KitBeginBlockReuse(void) KIT_NOEXCEPT;
KIT_API void KitEndBlockReuse(void) KIT_NOEXCEPT;

// dst[i] = value for i = 0..len-1. kStsNullPtrErr; kStsSizeErr when len <= 0.
KIT_API IppStatus FillBytes8u(uint8_t value, uint8_t* dst, int len) KIT_NOEXCEPT;

// Test hook: after `count` more successful kit allocations every further one fails
// (returns null) until called again with a negative count, which disables it.
KIT_API void KitFailAllocationsAfter(long count) KIT_NOEXCEPT;
// Test hook: allocations the hook above has refused since it was last called.
KIT_API long KitRefusedAllocations() KIT_NOEXCEPT;

// dst = src over roi. Rows may not overlap unless src == dst with equal steps.
KIT_API IppStatus CopyPlane32f(const float* src, int srcStep, float* dst, int dstStep,
                               ImageSize roi) KIT_NOEXCEPT;

// src lands at (left, top) of dst; every other dst pixel takes the nearest src pixel.
// kStsSizeErr when top or left is negative or src does not fit inside dst.
KIT_API IppStatus CopyWithReplicatedBorder32f(const float* src, int srcStep, ImageSize srcSize,
                                              float* dst, int dstStep, ImageSize dstSize,
                                              int top, int left) KIT_NOEXCEPT;

// dst(row x, column y) = src(row y, column x); srcSize is the source's size. Must not alias.
KIT_API IppStatus TransposePlane32f(const float* src, int srcStep, float* dst, int dstStep,
                                    ImageSize srcSize) KIT_NOEXCEPT;

// `inner` lies top rows and left columns inside an outer region of the same plane; every
// outer pixel outside it takes the nearest inner pixel. kStsSizeErr when it does not fit.
KIT_API IppStatus ReplicateBorderInPlace32f(float* inner, int innerStep, ImageSize innerSize,
                                            ImageSize outerSize, int top, int left) KIT_NOEXCEPT;
