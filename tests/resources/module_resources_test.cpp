// The built module's resources as the stand-in host finds them, and the host's refusal of
// images the enable rule excludes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "resources/plugin_resources.h"
#include "standin_host/host_cli.h"
#include "standin_host/module_loader.h"
#include "tests/support/test_support.h"

namespace {

// The module path comes from BuiltFile, given a variable name and the path the build compiled in.
std::string ModulePath() {
  return testing_support::BuiltFile("TESSARIN_MODULE_PATH", TESSARIN_MODULE_PATH);
}

std::string Temp(const std::string& name) {
  // Per process, so parallel runs of the suite do not share files.
  return ::testing::TempDir() + "tessarin_resources_" + std::to_string(getpid()) + "_" + name;
}

// PluginModule::Load returns null and fills error on failure, so the ASSERT prints why before any
// dereference.
TEST(ModuleResources, HostFindsTheListedEntryPointAndTheSameBytes) {
  std::string error;
  std::unique_ptr<PluginModule> module = PluginModule::Load(ModulePath(), &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(module->properties().name, "KRT Tessarin 1.0");
  EXPECT_EQ(module->properties().category, "KRT");
  EXPECT_EQ(module->properties().entryPoint, "PluginMain");
  // entry() must be the very symbol named by the list's entry point, resolved through the same
  // lookup as any other exported name.
  EXPECT_EQ(reinterpret_cast<void*>(module->entry()), module->FindSymbol("PluginMain"));

  // The two resource blocks are exported as plain symbols whose bytes must equal the compiled-in
  // tessarin arrays.
  const void* list = module->FindSymbol("PluginResource_PIPL_16000");
  const void* dictionary = module->FindSymbol("PluginResource_AETE_16000");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(std::memcmp(list, tessarin::kPropertyList.data(), tessarin::kPropertyListSize), 0);
  EXPECT_EQ(std::memcmp(dictionary, tessarin::kDictionary.data(), tessarin::kDictionarySize), 0);
}

// The module builds without the PluginMain symbol, and loading must fail with an error that names
// the missing entry point.
TEST(ModuleResources, EntryPointNamedByTheListMustExist) {
  std::string error;
  const std::string entryless = testing_support::BuiltFile("TESSARIN_ENTRYLESS_MODULE_PATH",
                                                           TESSARIN_ENTRYLESS_MODULE_PATH);
  EXPECT_EQ(PluginModule::Load(entryless, &error), nullptr);
  EXPECT_NE(error.find("no entry point PluginMain"), std::string::npos) << error;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, before the host opens
  // the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 4 x 3 grey ramp as 8-bit and as 16-bit PGM, and a 4 x 3 8-bit RGB PPM.
TEST(HostCliEnableRule, RefusesEightBitGreyAndRunsSixteenBitGreyAndRgb) {
  // Headers give binary PGM (P5) or PPM (P6), width 4, height 3 and a maxval. A maxval of 65535
  // makes each grey sample two bytes, most significant byte first, so sample i is i * 20 * 256 +
  // 7.
  std::string grey8 = "P5 4 3 255\n", grey16 = "P5 4 3 65535\n", rgb8 = "P6 4 3 255\n";
  for (int i = 0; i < 12; ++i) {
    grey8 += char(i * 20);
    grey16 += char(i * 20);
    grey16 += char(7);
    // Each RGB pixel is three bytes. Twelve pixels fill the 4 x 3 image.
    rgb8 += std::string{char(i * 20), char(200 - i * 10), char(i * 5)};
  }
  struct Case {
    const char* name;
    std::string input;
    bool runs;
  } cases[] = {
      {"8-bit grey", grey8, false},
      {"16-bit grey", grey16, true},
      {"8-bit RGB", rgb8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused case gets its own input name, so it can never read a file left over from an
    // accepted case.
    const std::string input = Temp(c.runs ? "in.ppm" : "refused.pgm");
    const std::string output = Temp("mask.pgm");
    WriteBytes(input, c.input);
    // Removing the output first makes written.good() reflect only this run.
    std::remove(output.c_str());
    std::ostringstream out, err;
    const int status =
        RunHostCli({"--module", ModulePath(), "--set", "ZZ11=1", input, output}, out, err);
    std::ifstream written(output, std::ios::binary);
    if (c.runs) {
      EXPECT_EQ(status, 0) << err.str();
      EXPECT_TRUE(written.good());
    } else {
      // A refusal exits with status 1 and an error naming both the mode and depth and the module's
      // enable expression; no output file is created.
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.str().find("8-bit Grayscale"), std::string::npos) << err.str();
      EXPECT_NE(err.str().find(std::string(tessarin::kEnableExpression)), std::string::npos)
          << err.str();
      EXPECT_FALSE(written.good());
    }
  }
}

}  // namespace
