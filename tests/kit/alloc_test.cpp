#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kit/kit.h"

namespace {

TEST(KitAlloc, PlanesAreAlignedWithSteppedRows) {
  struct Case {
    const char* name;
    int width;
    int elementBytes;
    int expectedStep;
  } cases[] = {{"float 1", 1, 4, 64},    {"float 16", 16, 4, 64},  {"float 17", 17, 4, 128},
               {"u8 65", 65, 1, 128},    {"u16 32", 32, 2, 64},    {"packed 6", 6, 12, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int step = -1;
    void* p = nullptr;
    switch (c.elementBytes) {
      case 1: p = AllocateAlignedPlane8u(c.width, 3, &step); break;
      case 2: p = AllocateAlignedPlane16u(c.width, 3, &step); break;
      case 4: p = AllocateAlignedPlane32f(c.width, 3, &step); break;
      default: p = AllocateAlignedPacked3x32f(c.width, 3, &step); break;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(step, c.expectedStep);
    FreeAlignedPlane(p);
  }
}

TEST(KitAlloc, RefusesEmptyAndOverflowingSizes) {
  int step = 0;
  EXPECT_EQ(AllocateAlignedPlane32f(0, 10, &step), nullptr);
  EXPECT_EQ(AllocateAlignedPlane32f(10, -1, &step), nullptr);
  EXPECT_EQ(AllocateAlignedPlane32f(1 << 30, 1, &step), nullptr);  // step overflows an int
  EXPECT_EQ(KitMalloc(0), nullptr);
  EXPECT_EQ(AllocateAlignedBytes(-5), nullptr);
  FreeAlignedPlane(nullptr);
  KitFree(nullptr);
  FreeAlignedBytes(nullptr);
}

TEST(KitAlloc, FailureInjectionCountsDown) {
  KitFailAllocationsAfter(1);
  void* first = KitMalloc(16);
  void* second = KitMalloc(16);
  EXPECT_EQ(AllocateAlignedPlane32f(4, 4, nullptr), nullptr);
  EXPECT_EQ(KitRefusedAllocations(), 2);
  KitFailAllocationsAfter(-1);
  EXPECT_EQ(KitRefusedAllocations(), 0);
  void* third = KitMalloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  KitFree(first);
  KitFree(third);
}

TEST(KitAlloc, BlockReuseHandsBackSameSizedLargeBlocksOnlyInsideAScope) {
  int step = 0;
  KitBeginBlockReuse();
  KitBeginBlockReuse();  // scopes nest
  float* strip = AllocateAlignedPlane32f(6000, 10, &step);
  ASSERT_NE(strip, nullptr);
  strip[0] = 1.0f;
  FreeAlignedPlane(strip);
  float* again = AllocateAlignedPlane32f(6000, 10, &step);
  EXPECT_EQ(again, strip);
  again[59999] = 2.0f;  // the whole block is usable again
  // Another size is a new block; a small block is never kept.
  float* other = AllocateAlignedPlane32f(6000, 9, &step);
  EXPECT_NE(other, again);
  void* small = KitMalloc(1024);
  ASSERT_NE(small, nullptr);
  KitFree(small);
  // The failure hook still counts a reused block.
  FreeAlignedPlane(again);
  KitFailAllocationsAfter(0);
  EXPECT_EQ(AllocateAlignedPlane32f(6000, 10, &step), nullptr);
  KitFailAllocationsAfter(-1);
  KitEndBlockReuse();
  // Still inside the outer scope: kept blocks survive until it closes.
  EXPECT_EQ(AllocateAlignedPlane32f(6000, 10, &step), strip);
  FreeAlignedPlane(strip);
  // Closing the last scope frees what is kept; a block made inside and freed after it goes
  // straight back (the leak checker of the sanitizer build sees both).
  KitEndBlockReuse();
  FreeAlignedPlane(other);
  KitEndBlockReuse();  // an unmatched end changes nothing
  float* outside = AllocateAlignedPlane32f(6000, 10, &step);
  ASSERT_NE(outside, nullptr);
  FreeAlignedPlane(outside);
}

TEST(KitFill, FillsExactlyLenBytes) {
  uint8_t bytes[12];
  std::memset(bytes, 0xAB, sizeof bytes);
  EXPECT_EQ(FillBytes8u(1, bytes + 1, 9), kStsNoErr);
  EXPECT_EQ(bytes[0], 0xAB);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(bytes[i], 1) << i;
  EXPECT_EQ(bytes[10], 0xAB);
  // Errors write nothing.
  EXPECT_EQ(FillBytes8u(7, nullptr, 4), kStsNullPtrErr);
  EXPECT_EQ(FillBytes8u(7, bytes, 0), kStsSizeErr);
  EXPECT_EQ(FillBytes8u(7, bytes, -3), kStsSizeErr);
  EXPECT_EQ(bytes[0], 0xAB);
}

TEST(KitInit, SecondCallChangesNothing) {
  EXPECT_EQ(KitInit(), kStsNoErr);
  const KitCodePath path = KitGetCodePath();
  EXPECT_EQ(KitInit(), kStsNoErr);
  EXPECT_EQ(KitGetCodePath(), path);
  EXPECT_EQ(KitSetCodePath(kPathSse2), kPathSse2);
  KitSetCodePath(path);
}

}  // namespace
