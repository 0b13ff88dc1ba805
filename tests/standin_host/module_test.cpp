// The built plug-in module, loaded as a host loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "host/parameters.h"
#include "host/processing.h"
#include "standin_host/module_loader.h"
#include "standin_host/standin_host.h"
#include "tests/host/host_fixture.h"
#include "tests/support/test_support.h"

using host_testing::PatternImage;

namespace {

// Every test in this file loads the module from the path this returns, built from the environment
// variable's name and the compiled-in path.
std::string ModulePath() {
  return testing_support::BuiltFile("TESSARIN_MODULE_PATH", TESSARIN_MODULE_PATH);
}

// A failed load records a non-fatal failure carrying the loader's message and returns null, so
// each caller must still assert that the pointer is non-null before using it.
std::unique_ptr<PluginModule> LoadModule() {
  std::string error;
  std::unique_ptr<PluginModule> module = PluginModule::Load(ModulePath(), &error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

TEST(PluginModule, ExportsOnlyItsEntryPointAndResources) {
  const std::string command =
      "nm -D --defined-only " + testing_support::ShellQuote(ModulePath());
  // `nm -D --defined-only` prints one dynamic symbol per line, with the name after the last space.
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t space = text.rfind(' ');
    names.insert(text.substr(space + 1));
  }
  // A zero status means nm itself exited cleanly, so a tool failure is reported here rather than
  // as a puzzling symbol mismatch.
  ASSERT_EQ(pclose(pipe), 0);
  const std::set<std::string> expected = {"PluginMain", "PluginResource_PIPL_16000",
                                          "PluginResource_AETE_16000"};
  // The sets must match exactly, so an extra exported symbol fails the test just as a missing one
  // does.
  EXPECT_EQ(names, expected);
}

TEST(PluginModule, LoaderReportsMissingModulesAndEntryPoints) {
  std::string error;
  EXPECT_EQ(PluginModule::Load("/nonexistent/tessarin.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
  // A library that loads but has no PluginMain.
  error.clear();
  // The bare name is found through the dynamic loader's search path; the library loads, so the
  // error must come from the lookup of PluginMain.
  EXPECT_EQ(PluginModule::Load("libm.so.6", &error), nullptr);
  EXPECT_NE(error.find("PluginMain"), std::string::npos) << error;
}

// A full scripted run through the loaded module equals ProcessImage on the same pixels.
TEST(PluginModule, ScriptedRunMatchesTheProcessingEntry) {
  std::unique_ptr<PluginModule> module = LoadModule();
  ASSERT_NE(module, nullptr);
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    const HostImage image = PatternImage(70, 45, 3, depth);
    HostOptions options;
    options.inputRowPadding = 4;  // rows stay aligned to the widest sample
    StandInHost host(module->entry(), image, options);
    std::vector<DescriptorEntry> keys;
    // These eleven curve keys carry i/10 for i = 0 to 8, then 0.9 and 1.0, which matches
    // `settings.curve[i]` filled on the lines below.
    for (int i = 0; i < 9; ++i) keys.push_back(DescriptorEntry::Float(kKeyZZZ1 + i, i / 10.0));
    keys.push_back(DescriptorEntry::Float(kKeyZZ10, 0.9));
    keys.push_back(DescriptorEntry::Float(kKeyZZ11, 1.0));
    keys.push_back(DescriptorEntry::Integer(kKeyMaskSource, 0));
    keys.push_back(DescriptorEntry::Float(kKeyFeather, 0.0));
    host.SetScriptKeys(keys);
    const StandInHost::RunOutcome outcome = host.Run();
    ASSERT_EQ(outcome.result, 0) << outcome.selector;

    FilterSettings settings{};
    for (int i = 0; i < 11; ++i) settings.curve[i] = float(i / 10.0);
    settings.maskSource = 0;
    settings.kernelType = 1;
    settings.feather = 0.0f;
    std::vector<uint8_t> input = image.samples;
    std::vector<uint8_t> expected(size_t(70) * 45 * image.SampleBytes());
    // Input rows use the padded row length from the image, while output rows are packed at 70
    // samples; the last field maps depth 8, 16 and 32 to 0, 1 and 2.
    HostImageDesc desc{input.data(), expected.data(), 3, int32_t(image.RowBytes()),
                       70 * image.SampleBytes(), 70, 45, depth == 8 ? 0 : depth == 16 ? 1 : 2};
    ProcessImage(&desc, &settings);
    EXPECT_EQ(host.output().samples, expected);

    // The sixteen keys come back in the write order; the block keeps them for the next run.
    const std::vector<DescriptorEntry> written = host.HeldDescriptor();
    ASSERT_EQ(written.size(), 16u);
    EXPECT_EQ(written[0].key, kKeyZZZ1);
    // The value went through a float, so it comes back as 0.1f widened to double, not as 0.1.
    EXPECT_EQ(written[1].number, double(0.1f));
    EXPECT_EQ(written[13].key, kKeyMaskSource);
    EXPECT_EQ(written[13].integer, 0);
    EXPECT_EQ(written[15].key, kKeyAutoLevels);
    const int requestsBefore = int(host.requests().size());
    const StandInHost::RunOutcome again = host.Run();  // no parameters selector this time
    EXPECT_EQ(again.result, 0);
    // The second run adds exactly one request and gives the same mask, and locks stay balanced
    // over both runs.
    EXPECT_EQ(int(host.requests().size()), requestsBefore + 1);
    EXPECT_EQ(host.output().samples, expected);
    EXPECT_EQ(host.lockCalls(), host.unlockCalls());
    EXPECT_EQ(host.badHandleUses(), 0);
  }
}

TEST(PluginModule, AboutThenSuiteRefusal) {
  std::unique_ptr<PluginModule> module = LoadModule();
  ASSERT_NE(module, nullptr);
  HostOptions options;
  options.refuseBufferSuite = true;
  StandInHost host(module->entry(), PatternImage(4, 4, 1, 8), options);
  // About leaves the data slot at 0.
  EXPECT_EQ(host.About(), kResultUnwritten);
  EXPECT_EQ(host.dataSlot(), 0);
  const StandInHost::RunOutcome outcome = host.Run();
  EXPECT_EQ(outcome.result, kResultSuiteMissing);
  EXPECT_EQ(outcome.selector, kSelectorParameters);
  // Calling the start selector directly is refused the same way as the scripted run.
  EXPECT_EQ(host.Call(kSelectorStart), kResultSuiteMissing);
  EXPECT_EQ(host.lockCalls(), 2);
  // The two refused calls leave two locks and two unlocks, so every lock taken was released.
  EXPECT_EQ(host.unlockCalls(), 2);
}

TEST(PluginModule, HostWithoutHandleMemoryGetsNoMemory) {
  std::unique_ptr<PluginModule> module = LoadModule();
  ASSERT_NE(module, nullptr);
  HostOptions options;
  // Setting this to 0 makes the first new-handle request fail, so the run ends with no memory and
  // the data slot stays empty.
  options.newHandleFailAfter = 0;
  StandInHost host(module->entry(), PatternImage(4, 4, 1, 8), options);
  EXPECT_EQ(host.Run().result, kResultNoMemory);
  EXPECT_EQ(host.dataSlot(), 0);
}

}  // namespace
