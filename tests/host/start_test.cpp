/*
 * Drives PluginMain through StandInHost, a host that records buffer requests, released buffers,
 * handle use and lock calls. The tests check the start selector: the rectangle and planes it asks
 * for, that its mask matches ProcessImage run directly on packed copies, and how it fails on bad
 * depths or plane counts, pending errors, refused requests and lack of memory. RampKeys and
 * RampSettings describe the same settings, one as script keys for the host and one as
 * FilterSettings for ReferenceMask, so they must change together. Most tests call kSelectorPrepare
 * before kSelectorStart or use Run. The last tests call the 16-bit rectangle helpers directly.
 */
#include "host/start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/parameters.h"
#include "host/processing.h"
#include "kit/kit.h"
#include "tests/host/host_fixture.h"

using host_testing::PatternImage;

namespace {

// Gives a test the plugin's instance block, so it can set buffer slots directly.
PluginInstance* Instance(const StandInHost& host) {
  return static_cast<PluginInstance*>(host.InstanceBlock());
}

// The mask ProcessImage computes for `rect` of the image, on packed buffers of its own.
std::vector<uint8_t> ReferenceMask(const HostImage& image, const HostRect32& rect,
                                   const FilterSettings& settings) {
  // The planes the start selector asks for: the colour planes, or the grey plane alone.
  const int planes = image.planes >= 3 ? 3 : 1;
  // HostRect32 is ordered top, left, bottom, right. For {10,20,110,220} this gives 200 columns and
  // 100 rows.
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const size_t sampleBytes = size_t(image.SampleBytes());
  std::vector<uint8_t> input(size_t(width) * height * planes * sampleBytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The source is row top+y at RowBytes each, plus pixel left+x at planes*sampleBytes each.
      // Only the first `planes` samples are copied, so four or five planes give the colour and two
      // give the grey alone.
      const uint8_t* src = image.samples.data() + size_t(rect.top + y) * image.RowBytes() +
                           size_t(rect.left + x) * image.planes * sampleBytes;
      std::memcpy(&input[(size_t(y) * width + x) * planes * sampleBytes], src,
                  planes * sampleBytes);
    }
  }
  std::vector<uint8_t> output(size_t(width) * height * sampleBytes);
  // Packed buffers: the input step is width*planes*sampleBytes and the output step is
  // width*sampleBytes, with no padding. Depth 8 maps to code 0, 16 to code 1 and anything else to
  // code 2.
  HostImageDesc desc{input.data(),
                     output.data(),
                     planes,
                     int32_t(width * planes * sampleBytes),
                     int32_t(width * sampleBytes),
                     width,
                     height,
                     image.depth == 8 ? 0 : image.depth == 16 ? 1 : 2};
  ProcessImage(&desc, &settings);
  return output;
}

// Must match RampKeys: curve i/10 and feather 1.5. The other fields are what the start selector is
// expected to use when no key sets them, since the outputs are compared byte for byte.
FilterSettings RampSettings() {
  FilterSettings s{};
  for (int i = 0; i < 11; ++i) s.curve[i] = float(i) / 10.0f;
  s.contrast = 0.0f;
  s.feather = 1.5f;
  s.maskSource = 1;
  s.kernelType = 1;
  s.autoLevels = false;
  return s;
}

std::vector<DescriptorEntry> RampKeys() {
  std::vector<DescriptorEntry> keys;
  for (int i = 0; i < 11; ++i) {
    // The first nine curve keys are consecutive from kKeyZZZ1. The tenth and eleventh have keys of
    // their own.
    const HostKey key = i < 9 ? kKeyZZZ1 + HostKey(i) : (i == 9 ? kKeyZZ10 : kKeyZZ11);
    keys.push_back(DescriptorEntry::Float(key, i / 10.0));
  }
  keys.push_back(DescriptorEntry::Float(kKeyFeather, 1.5));
  return keys;
}

TEST(StartSelector, SelectionIsWrittenExactlyAtEveryDepth) {
  // Rows 10..109 and columns 20..219 of a 240-wide, 130-tall image.
  const HostRect32 rect{10, 20, 110, 220};
  // Row paddings that keep every sample aligned, and odd ones that put the rows of 16-bit
  // and float buffers at odd addresses.
  const struct {
    int32_t in, out;
  } paddings[] = {{12, 8}, {1, 3}, {7, 2}};
  for (int depth : {8, 16, 32}) {
    for (const auto& padding : paddings) {
      SCOPED_TRACE(testing::Message() << depth << "-bit, paddings " << padding.in << " and "
                                      << padding.out);
      const HostImage image = PatternImage(240, 130, 3, depth);
      HostOptions options;
      options.inputRowPadding = padding.in;
      options.outputRowPadding = padding.out;
      StandInHost host(PluginMain, image, options);
      host.SetFilterRect(rect);
      host.SetScriptKeys(RampKeys());
      const StandInHost::RunOutcome outcome = host.Run();
      ASSERT_EQ(outcome.result, 0) << outcome.selector;
      // The whole selection must be fetched in a single request whose output rectangle equals its
      // input one.
      ASSERT_EQ(host.requests().size(), 1u);
      const BufferRequest& request = host.requests()[0];
      EXPECT_EQ(request.inRect.top, 10);
      EXPECT_EQ(request.inRect.right, 220);
      EXPECT_EQ(std::memcmp(&request.outRect, &request.inRect, sizeof(HostRect32)), 0);
      EXPECT_TRUE(host.outputPaddingIntact());

      const std::vector<uint8_t> expected = ReferenceMask(image, rect, RampSettings());
      const size_t sampleBytes = size_t(image.SampleBytes());
      const HostImage& out = host.output();
      size_t nonZero = 0;
      for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
          const uint8_t* got = &out.samples[(size_t(y) * out.width + x) * sampleBytes];
          // Pixels outside the selection must stay zero. Inside, pixel (x,y) is compared with
          // reference index (y-10)*200+(x-20).
          const bool inside = y >= 10 && y < 110 && x >= 20 && x < 220;
          static const uint8_t kZero[4] = {};
          const uint8_t* want =
              inside ? &expected[(size_t(y - 10) * 200 + (x - 20)) * sampleBytes] : kZero;
          ASSERT_EQ(std::memcmp(got, want, sampleBytes), 0) << x << "," << y;
          nonZero += std::memcmp(got, kZero, sampleBytes) != 0;
        }
      }
      EXPECT_GT(nonZero, 0u);  // a ramp curve makes a visible mask
    }
  }
}

TEST(StartSelector, PlanesRequestedFollowTheHostPlaneCount) {
  // Grey with transparency (2) asks for the grey plane alone, so even the green channel's
  // mask is the grey plane's; colour with transparency or more (4, 5) asks for the colour.
  for (int planes : {1, 2, 3, 4, 5}) {
    for (int32_t maskSource : {1, 9}) {
      SCOPED_TRACE(testing::Message() << planes << " planes, mask source " << maskSource);
      const HostImage image = PatternImage(9, 7, planes, 16);
      StandInHost host(PluginMain, image);
      std::vector<DescriptorEntry> keys = RampKeys();
      keys.push_back(DescriptorEntry::Integer(kKeyMaskSource, maskSource));
      host.SetScriptKeys(keys);
      ASSERT_EQ(host.Run().result, 0);
      ASSERT_EQ(host.requests().size(), 1u);
      const BufferRequest& request = host.requests()[0];
      EXPECT_EQ(request.inLoPlane, 0);
      // Three or more planes ask for planes 0..2; one or two ask for plane 0 alone. The mask
      // always goes to plane 4 alone.
      EXPECT_EQ(request.inHiPlane, planes >= 3 ? 2 : 0);
      EXPECT_EQ(request.outLoPlane, 4);
      EXPECT_EQ(request.outHiPlane, 4);
      FilterSettings settings = RampSettings();
      settings.maskSource = maskSource;
      const std::vector<uint8_t> expected =
          ReferenceMask(image, HostRect32{0, 0, 7, 9}, settings);
      EXPECT_EQ(host.output().samples, expected);
      // Rules out an all-zero mask, which would make the equality above meaningless.
      EXPECT_NE(std::count(expected.begin(), expected.end(), 0), std::ptrdiff_t(expected.size()));
    }
  }
}

TEST(StartSelector, UnsupportedDepthOrNoPlanesFailsBeforeAnyRequest) {
  struct Case {
    int32_t depth;
    int16_t planes;
  };
  // Depths 1, 12, 24 and 64, and plane counts 0 and -2, must fail with kResultAnyError after a
  // successful prepare. No request may be made, and inHiPlane stays 0.
  for (const Case& c : {Case{1, 1}, Case{12, 3}, Case{24, 3}, Case{64, 1}, Case{8, 0},
                        Case{8, -2}}) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.planes) + " planes");
    StandInHost host(PluginMain, PatternImage(5, 5, 3, 8));
    host.record().depth = c.depth;
    host.record().planes = c.planes;
    ASSERT_EQ(host.Call(kSelectorPrepare), 0);
    EXPECT_EQ(host.Call(kSelectorStart), kResultAnyError);
    EXPECT_TRUE(host.requests().empty());
    EXPECT_EQ(host.record().inHiPlane, 0);
  }
}

TEST(StartSelector, PendingErrorsStopBeforeTheRequest) {
  struct Case {
    const char* name;
    HostOptions options;
    int16_t expected;
  };
  HostOptions noBlock, closeFails, closeMissing;
  noBlock.newHandleFailAfter = 1;
  closeFails.readCloseStatus = -1;
  closeMissing.readCloseStatus = -1715;
  // A failed parameter block gives kResultNoMemory and a close status of -1 is passed back, but
  // -1715 counts as success and the request goes ahead. Locks and unlocks must balance in every
  // case.
  for (const Case& c : {Case{"no parameter block", noBlock, kResultNoMemory},
                        Case{"close -1", closeFails, -1}, Case{"close -1715", closeMissing, 0}}) {
    SCOPED_TRACE(c.name);
    StandInHost host(PluginMain, PatternImage(5, 5, 1, 8), c.options);
    host.Call(kSelectorPrepare);
    host.SetScriptKeys({DescriptorEntry::Float(kKeyFeather, 0.0)});
    EXPECT_EQ(host.Call(kSelectorStart), c.expected);
    EXPECT_EQ(host.requests().size(), c.expected == 0 ? 1u : 0u);
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
  }
}

TEST(StartSelector, BufferSlotsAreReleasedThirdSecondFirstFourth) {
  StandInHost host(PluginMain, PatternImage(5, 5, 1, 8));
  ASSERT_EQ(host.Call(kSelectorPrepare), 0);
  PluginInstance* instance = Instance(host);
  char* first = host.NewBuffer(8);
  char* third = host.NewBuffer(8);
  char* fourth = host.NewBuffer(8);
  instance->bufferSlots[0] = first;
  instance->bufferSlots[1] = nullptr;
  instance->bufferSlots[2] = third;
  instance->bufferSlots[3] = fourth;
  EXPECT_EQ(host.Call(kSelectorStart), 0);
  // Empty slot 1 is skipped. The rest are released third, first, fourth, and each slot is then
  // null with no bad handle use.
  EXPECT_EQ(host.releasedBuffers(), (std::vector<char*>{third, first, fourth}));
  for (char* slot : Instance(host)->bufferSlots) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(host.badHandleUses(), 0);
}

TEST(StartSelector, BigDocumentRectangleIsRequestedUnchanged) {
  HostOptions options;
  options.bigDocument = true;
  StandInHost host(PluginMain, PatternImage(5, 5, 1, 8), options);
  // 40000 by 50000 exceeds 16-bit coordinates, so it must pass unchanged through the 32-bit form.
  host.SetFilterRect(HostRect32{0, 0, 40000, 50000});
  ASSERT_EQ(host.Call(kSelectorPrepare), 0);
  // The stand-in host holds a small image, so it refuses; what was asked is what counts.
  EXPECT_EQ(host.Call(kSelectorStart), kHostBadRequest);
  ASSERT_EQ(host.requests().size(), 1u);
  const HostRect32 expected{0, 0, 40000, 50000};
  EXPECT_EQ(std::memcmp(&host.requests()[0].inRect, &expected, sizeof(expected)), 0);
  EXPECT_EQ(std::memcmp(&host.requests()[0].outRect, &expected, sizeof(expected)), 0);
}

TEST(StartSelector, BigDocumentRunBeyondSixteenBitCoordinates) {
  // A selection whose right edge and width do not fit 16 bits is read and written exactly.
  HostOptions options;
  options.bigDocument = true;
  const HostImage image = PatternImage(40000, 4, 1, 16);
  StandInHost host(PluginMain, image, options);
  // Rows 1..3 and columns 100..38999: a width of 38900, beyond the 16-bit range.
  const HostRect32 rect{1, 100, 4, 39000};
  host.SetFilterRect(rect);
  host.SetScriptKeys(RampKeys());
  ASSERT_EQ(host.Run().result, 0);
  const std::vector<uint8_t> expected = ReferenceMask(image, rect, RampSettings());
  const HostImage& out = host.output();
  for (int y = 0; y < 4; ++y) {
    // At 16 bits each 40000-pixel row is 80000 bytes. Row 0 lies above the selection and must be
    // all zero.
    const uint8_t* row = out.samples.data() + size_t(y) * out.RowBytes();
    if (y < rect.top) {
      ASSERT_EQ(std::count(row, row + out.RowBytes(), 0), std::ptrdiff_t(out.RowBytes()));
      continue;
    }
    // The first 200 bytes are the 100 pixels left of the selection. The last 2000 bytes are pixels
    // 39000..39999, right of it.
    ASSERT_EQ(std::count(row, row + 200, 0), 200);
    ASSERT_EQ(std::memcmp(row + 200, &expected[size_t(y - 1) * 38900 * 2], 38900 * 2), 0) << y;
    ASSERT_EQ(std::count(row + 78000, row + 80000, 0), 2000);
  }
}

TEST(StartSelector, ExtentBeyondThirtyTwoBitsFailsBeforeAnyRequest) {
  HostOptions options;
  options.bigDocument = true;
  StandInHost host(PluginMain, PatternImage(5, 5, 1, 8), options);
  // INT32_MAX - INT32_MIN does not fit 32 bits, so start must fail before any request.
  host.SetFilterRect(HostRect32{0, INT32_MIN, 10, INT32_MAX});
  ASSERT_EQ(host.Call(kSelectorPrepare), 0);
  EXPECT_EQ(host.Call(kSelectorStart), kResultAnyError);
  EXPECT_TRUE(host.requests().empty());
}

TEST(StartSelector, SixteenBitRectanglesAreSignExtendedAndCut) {
  StandInHost host(host_testing::NoEntry, PatternImage(5, 5, 1, 8));
  SetCurrentHostRecord(&host.record());
  // The 16-bit fields are sign-extended into HostRect, so -32768 and 32767 come back as they are.
  host.record().filterRect = HostRect16{-2, -32768, 32767, 5};
  const HostRect r = GetHostFilterRect();
  EXPECT_EQ(r.top, -2);
  EXPECT_EQ(r.left, -32768);
  EXPECT_EQ(r.bottom, 32767);
  EXPECT_EQ(r.right, 5);
  // Written to 16 bits, 40000 becomes 40000-65536 = -25536 and 65537 becomes 1.
  const HostRect wide{0, 1, 40000, 65537};
  SetHostInRect(&wide);
  SetHostOutRect(&wide);
  EXPECT_EQ(host.record().inRect.bottom, int16_t(-25536));
  EXPECT_EQ(host.record().outRect.right, 1);
  EXPECT_EQ(host.record().bigDocument->inRect.bottom, 0);  // flag off: 32-bit form untouched
}

TEST(StartSelector, FailedBufferRequestIsPassedOnAndNothingRuns) {
  HostOptions options;
  // The host refuses the buffer request with -128, and start must pass that status back.
  options.requestStatus = -128;
  StandInHost host(PluginMain, PatternImage(5, 5, 1, 8), options);
  const StandInHost::RunOutcome outcome = host.Run();
  EXPECT_EQ(outcome.result, -128);
  EXPECT_EQ(outcome.selector, kSelectorStart);
  EXPECT_EQ(host.lockCalls(), host.unlockCalls());
}

TEST(StartSelector, NoMemoryDuringTheRunGivesNoMemory) {
  StandInHost host(PluginMain, PatternImage(16, 16, 3, 8));
  ASSERT_EQ(host.Call(kSelectorPrepare), 0);
  // Kit allocations fail during this start, which must report kResultNoMemory. The -1 call lifts
  // the failure before the second run.
  KitFailAllocationsAfter(0);
  const int16_t result = host.Call(kSelectorStart);
  KitFailAllocationsAfter(-1);
  EXPECT_EQ(result, kResultNoMemory);
  EXPECT_EQ(host.lockCalls(), host.unlockCalls());
  // The same instance runs again once memory is back.
  EXPECT_EQ(host.Call(kSelectorStart), 0);
}

TEST(StartSelector, LocalHandlesCarryAWholeRun) {
  HostOptions options;
  // With the host's handle procedures turned off, a whole run must still give the reference mask
  // without a bad handle use.
  options.handleProcedures = false;
  StandInHost host(PluginMain, PatternImage(12, 9, 3, 8), options);
  host.SetScriptKeys(RampKeys());
  ASSERT_EQ(host.Run().result, 0);
  EXPECT_EQ(host.output().samples,
            ReferenceMask(PatternImage(12, 9, 3, 8), HostRect32{0, 0, 9, 12}, RampSettings()));
  EXPECT_EQ(host.HeldDescriptor().size(), 16u);
  EXPECT_EQ(host.badHandleUses(), 0);
}

}  // namespace
