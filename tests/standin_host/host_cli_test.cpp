// The tessarin-host command line, run in-process with the built module.
#include "standin_host/host_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

#include "host/parameters.h"
#include "standin_host/standin_host.h"
#include "standin_host/module_loader.h"
#include "tests/host/host_fixture.h"

namespace {

// Per process: ctest runs the tests of this suite in parallel processes, and several
// checkouts may run it at once, so a shared name would race.
std::string Temp(const std::string& name) {
  return ::testing::TempDir() + "tessarin_cli_" + std::to_string(getpid()) + "_" + name;
}

using host_testing::ReadFileBytes;
using host_testing::WriteFileBytes;


struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun RunCli(std::vector<std::string> args, bool withModule = true) {
  if (withModule) args.insert(args.begin(), {"--module", TESSARIN_MODULE_PATH});
  std::ostringstream out, err;
  const int status = RunHostCli(args, out, err);
  return CliRun{status, out.str(), err.str()};
}

// A 40 x 30 colour ramp written as an 8-bit PPM.
std::string RampInput() {
  const std::string path = Temp("ramp.ppm");
  std::string bytes = "P6\n40 30\n255\n";
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      bytes += char(x * 6);
      bytes += char(y * 8);
      bytes += char(200 - x * 2);
    }
  }
  WriteFileBytes(path, bytes);
  return path;
}

TEST(HostCli, ErrorsLeaveTheOutputAloneAndSayWhy) {
  const std::string input = RampInput();
  const std::string output = Temp("kept.pgm");
  const std::string truncated = Temp("truncated.pgm");
  WriteFileBytes(truncated, "P5 10 10 255\nabc");
  const std::string floatInput = Temp("float.pfm");
  WriteFileBytes(floatInput, std::string("Pf 1 1 -1\n\0\0\0\0", 14));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"no files", {}, "INPUT and OUTPUT"},
      {"unknown option", {"--colour", input, output}, "unknown option --colour"},
      {"unknown key", {"--set", "ZZZ0=1", input, output}, "unknown key 'ZZZ0'"},
      {"no value", {"--set", "FTHR", input, output}, "missing =VALUE"},
      {"not a number", {"--set", "FTHR=abc", input, output}, "not a decimal number"},
      {"nan", {"--set", "CNTR=nan", input, output}, "not a decimal number"},
      {"hex", {"--set", "CNTR=0x10", input, output}, "not a decimal number"},
      {"fraction for an integer", {"--set", "MASK=1.5", input, output}, "32-bit integer"},
      {"integer too large", {"--set", "KERT=4294967296", input, output}, "32-bit integer"},
      {"bad boolean", {"--set", "AUTO=yes", input, output}, "true, false, 1 or 0"},
      {"three numbers", {"--rect", "1,2,3", input, output}, "TOP,LEFT,BOTTOM,RIGHT"},
      {"empty rectangle", {"--rect", "5,5,5,10", input, output}, "empty"},
      {"inverted rectangle", {"--rect", "5,10,9,2", input, output}, "empty"},
      {"outside", {"--rect", "0,0,31,40", input, output}, "outside"},
      {"negative", {"--rect", "-1,0,10,10", input, output}, "outside"},
      {"missing input", {Temp("none.ppm"), output}, "cannot open"},
      {"truncated input", {truncated, output}, "truncated"},
      {"output format", {input, Temp("mask.bmp")}, "unsupported output format"},
      {"float to png", {floatInput, Temp("mask.png")}, ".pfm"},
      {"no module", {"--module", "/nonexistent/tessarin.so", input, output}, "cannot load"},
      {"no entry point", {"--module", "libm.so.6", input, output}, "PluginMain"},
      {"filter fails",
       {"--module", TESSARIN_FAILING_MODULE_PATH, input, output},
       "result -108 (not enough memory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(output, "precious");
    const CliRun run = RunCli(c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.rfind("tessarin-host: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(output), "precious");
  }
}

TEST(HostCli, HelpPrintsTheInterface) {
  const CliRun run = RunCli({"--help"}, false);
  EXPECT_EQ(run.status, 0);
  for (const char* word : {"--set KEY=VALUE", "--rect T,L,B,R", "--big-document", "--module",
                           "--print-settings", "INPUT", "OUTPUT"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

TEST(HostCli, RunsTheFilterAndPrintsTheReturnedSettings) {
  const std::string input = RampInput();
  const std::string output = Temp("mask.pgm");
  std::remove(output.c_str());
  const CliRun run = RunCli({"--set", "FTHR=2", "--set", "ZZ11=1", "--set", "ZZZ6=0.5",
                          "--set", "MASK=42", "--set", "KERT=-3", "--set", "AUTO=1", "--set",
                          "FTHR=0.1", "--print-settings", input, output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "ZZZ1=0\nZZZ2=0\nZZZ3=0\nZZZ4=0\nZZZ5=0\nZZZ6=0.5\nZZZ7=0\nZZZ8=0\nZZZ9=0\n"
            "ZZ10=0\nZZ11=1\nCNTR=0\nFTHR=0.10000000149011612\nMASK=42\nKERT=-3\nAUTO=true\n");
  HostImage mask;
  std::string error;
  ASSERT_TRUE(ReadImageFile(output, &mask, &error)) << error;
  EXPECT_EQ(mask.width, 40);
  EXPECT_EQ(mask.height, 30);
  EXPECT_EQ(mask.planes, 1);
  EXPECT_EQ(mask.depth, 8);
}

TEST(HostCli, PrintedNumbersArePlainAndReadBackExactly) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {30.0, "30"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {double(0.1f), "0.10000000149011612"},
      {1e-7, "0.0000001"},
      {123456789.0, "123456789"},
      {1e22, "10000000000000000000000"},
      {double(3e38f), "300000000549775575777803994281145270272"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = FormatSettingNumber(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
  }
  // The smallest subnormal still reads back.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::string text = FormatSettingNumber(tiny);
  EXPECT_EQ(text.find('e'), std::string::npos);
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), tiny);

  // Through the program: a number that %g would print with an exponent.
  const std::string output = Temp("plain.pgm");
  const CliRun run = RunCli({"--set", "CNTR=30", "--set", "FTHR=1e2", "--set", "ZZZ5=-0.0000125",
                             "--print-settings", RampInput(), output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nCNTR=30\nFTHR=100\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nZZZ5=-0.00001249999968422344\n"), std::string::npos) << run.out;
}

// The program's output equals a stand-in host run on the same pixels, scaled to the file.
TEST(HostCli, SixteenBitSelectionMatchesAHostRun) {
  const HostImage image = host_testing::PatternImage(50, 20, 3, 16);
  std::string bytes = "P6\n50 20\n32768\n";
  for (size_t i = 0; i < image.samples.size(); i += 2) {
    bytes += char(image.samples[i + 1]);
    bytes += char(image.samples[i]);
  }
  const std::string input = Temp("pattern16.ppm");
  WriteFileBytes(input, bytes);
  const std::string output = Temp("pattern16.png");
  const CliRun run = RunCli({"--rect", "2,3,18,40", "--big-document", "--set", "ZZ11=1", "--set",
                          "ZZZ1=0.2", "--set", "FTHR=0", input, output});
  ASSERT_EQ(run.status, 0) << run.err;

  std::string error;
  std::unique_ptr<PluginModule> module = PluginModule::Load(TESSARIN_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  StandInHost host(module->entry(), image);
  host.SetFilterRect(HostRect32{2, 3, 18, 40});
  host.SetScriptKeys({DescriptorEntry::Float(kKeyZZ11, 1.0),
                      DescriptorEntry::Float(kKeyZZZ1, 0.2),
                      DescriptorEntry::Float(kKeyFeather, 0.0)});
  ASSERT_EQ(host.Run().result, 0);

  HostImage mask;
  ASSERT_TRUE(ReadImageFile(output, &mask, &error)) << error;
  ASSERT_EQ(mask.depth, 16);
  // The file went out as round(s * 65535 / 32768) and came back as round(v * 32768 / 65535).
  for (size_t i = 0; i < size_t(50 * 20); ++i) {
    uint16_t want, got;
    std::memcpy(&want, &host.output().samples[2 * i], 2);
    std::memcpy(&got, &mask.samples[2 * i], 2);
    ASSERT_EQ(got, FileToHost16(HostToFile16(want), 65535)) << i;
    const int x = int(i % 50), y = int(i / 50);
    if (y < 2 || y >= 18 || x < 3 || x >= 40) {
      ASSERT_EQ(got, 0) << x << "," << y;
    }
  }
}

}  // namespace
