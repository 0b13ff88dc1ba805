// The tessarin-host command line, run in-process with the built module.
#include "standin_host/host_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/parameters.h"
#include "standin_host/standin_host.h"
#include "standin_host/module_loader.h"
#include "tests/host/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuiltFile;

std::string ModulePath() { return BuiltFile("TESSARIN_MODULE_PATH", TESSARIN_MODULE_PATH); }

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
  if (withModule) args.insert(args.begin(), {"--module", ModulePath()});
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
  const std::string directory = Temp("directory.pgm");
  mkdir(directory.c_str(), 0755);
  const std::string fifo = Temp("fifo.ppm");
  std::remove(fifo.c_str());
  mkfifo(fifo.c_str(), 0644);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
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
      {"directory input", {directory, output}, "cannot read " + directory + ": it is a directory"},
      {"fifo input", {fifo, output}, "it is a FIFO, not a regular file"},
      {"device input", {"/dev/zero", output}, "it is a character device, not a regular file"},
      {"directory output", {input, directory}, "cannot write " + directory + ": it is a directory"},
      {"output format", {input, Temp("mask.bmp")}, "unsupported output format"},
      {"float to png", {floatInput, Temp("mask.png")}, ".pfm"},
      {"no module", {"--module", "/nonexistent/tessarin.so", input, output}, "cannot load"},
      {"no entry point", {"--module", "libm.so.6", input, output}, "PluginMain"},
      {"filter fails",
       {"--module", BuiltFile("TESSARIN_FAILING_MODULE_PATH", TESSARIN_FAILING_MODULE_PATH),
        input, output},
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
  rmdir(directory.c_str());
  std::remove(fifo.c_str());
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
  std::unique_ptr<PluginModule> module = PluginModule::Load(ModulePath(), &error);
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

// tessarin-host run as its own process under system limits, as a user meets them.
struct Limits {
  rlim_t fileSize = RLIM_INFINITY;
  rlim_t addressSpace = RLIM_INFINITY;
  bool unprivileged = false;  // as nobody when run by the superuser, who ignores permissions
};

// The program and the module it loads.
struct Program {
  std::string path;
  std::string module;
};

Program BuiltProgram() {
  return Program{BuiltFile("TESSARIN_HOST_PROGRAM", TESSARIN_HOST_PROGRAM), ModulePath()};
}

CliRun RunProgram(const std::vector<std::string>& args, const Limits& limits,
                  const Program& program = BuiltProgram()) {
  std::vector<std::string> words = {program.path, "--module", program.module};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return CliRun{-1, "", "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const rlimit fileSize{limits.fileSize, limits.fileSize};
    const rlimit addressSpace{limits.addressSpace, limits.addressSpace};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || setrlimit(RLIMIT_AS, &addressSpace) != 0) {
      _exit(125);
    }
    if (limits.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    static const char kCannotRun[] = "the test could not run the program\n";
    (void)!write(2, kCannotRun, sizeof(kCannotRun) - 1);
    _exit(127);
  }
  close(pipeFds[1]);
  std::string err;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) err.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return CliRun{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", err};
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of the test's own under /tmp that every user can enter and read, holding copies
// of the program and its module: the unprivileged cases cannot run them where they were
// built when the build folder is one only its owner can enter (a home folder of mode 700,
// a private clone). Removed with everything in it at the end.
class SharedFolder {
 public:
  SharedFolder() {
    char pattern[] = "/tmp/tessarin_cli_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path_ = pattern;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(path_, fs::perms(0755), error);
    const Program built = BuiltProgram();
    program_ = Program{path_ + "/tessarin-host", path_ + "/tessarin.so"};
    fs::copy_file(built.path, program_.path, error);
    fs::copy_file(built.module, program_.module, error);
    fs::permissions(program_.path, fs::perms(0755), error);
    fs::permissions(program_.module, fs::perms(0644), error);
  }
  ~SharedFolder() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    // Folders a case made unwritable are opened up again so that they can be emptied.
    for (const auto& entry : fs::recursive_directory_iterator(path_, error)) {
      if (entry.is_directory(error)) fs::permissions(entry.path(), fs::perms(0755), error);
    }
    fs::remove_all(path_, error);
  }
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  const std::string& path() const { return path_; }
  const Program& program() const { return program_; }

 private:
  std::string path_;
  Program program_;
};

// A write cut short by a file-size limit, an output directory that cannot be written and an
// input that cannot be read: one line naming the file the user gave and the system's reason,
// the old output kept and no temporary file left behind. The unprivileged cases run as
// nobody when the test runs as the superuser, who ignores permissions.
TEST(HostCliProgram, FileSystemRefusalsNameTheFileAndTheReason) {
  const SharedFolder shared;
  ASSERT_FALSE(shared.path().empty()) << "cannot make a folder under /tmp";
  for (const std::string& file : {shared.program().path, shared.program().module}) {
    ASSERT_EQ(access(file.c_str(), R_OK), 0) << "cannot copy the program to " << file;
  }
  // Modes set outright: the umask may take away what the unprivileged user needs.
  const std::string input = shared.path() + "/ramp.ppm";
  WriteFileBytes(input, ReadFileBytes(RampInput()));
  chmod(input.c_str(), 0644);
  const std::string dir = shared.path() + "/limits";
  const std::string locked = shared.path() + "/locked";
  mkdir(dir.c_str(), 0755);
  chmod(dir.c_str(), 0755);
  mkdir(locked.c_str(), 0555);
  chmod(locked.c_str(), 0555);
  const std::string unreadable = dir + "/unreadable.ppm";
  WriteFileBytes(unreadable, ReadFileBytes(input));
  chmod(unreadable.c_str(), 0);
  Limits tiny;
  tiny.fileSize = 40;
  Limits nobody;
  nobody.unprivileged = true;
  struct Case {
    std::string input, output;
    Limits limits;
    std::string says;
  };
  const Case cases[] = {
      {input, dir + "/mask.pgm", tiny, "cannot write " + dir + "/mask.pgm: File too large"},
      {input, dir + "/mask.pfm", tiny, "cannot write " + dir + "/mask.pfm: File too large"},
      {input, dir + "/mask.png", tiny, "cannot write " + dir + "/mask.png: File too large"},
      {input, locked + "/mask.pgm", nobody,
       "cannot create a file beside " + locked + "/mask.pgm: Permission denied"},
      {unreadable, dir + "/mask.pgm", nobody,
       "cannot open " + unreadable + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    if (c.output.rfind(dir, 0) == 0) WriteFileBytes(c.output, "precious");
    const std::vector<std::string> before = DirectoryEntries(dir);
    const CliRun run = RunProgram({c.input, c.output}, c.limits, shared.program());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("tessarin-host: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(DirectoryEntries(dir), before);
    EXPECT_EQ(DirectoryEntries(locked), std::vector<std::string>{});
    if (c.output.rfind(dir, 0) == 0) {
      EXPECT_EQ(ReadFileBytes(c.output), "precious");
    }
  }
  // Without the limit the same run writes the mask, and so does the unprivileged user where
  // it may write.
  EXPECT_EQ(RunProgram({input, dir + "/mask.png"}, Limits{}, shared.program()).status, 0);
  const std::string open = shared.path() + "/open";
  mkdir(open.c_str(), 0777);
  chmod(open.c_str(), 0777);
  const CliRun run = RunProgram({input, open + "/mask.pgm"}, nobody, shared.program());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(DirectoryEntries(open), std::vector<std::string>{"mask.pgm"});
}

// A PNG of zeros whose few kilobytes announce a large image.
void WriteBlankPng(const std::string& path, uint32_t width, uint32_t height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(width, 0);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A header, then zeros up to `size` bytes that take no room on the disk.
std::string SparseFile(const std::string& name, const std::string& header, off_t size) {
  const std::string path = Temp(name);
  WriteFileBytes(path, header);
  EXPECT_EQ(truncate(path.c_str(), size), 0);
  return path;
}

// Memory runs out reading the file, making room for the image its header announces or
// setting up the host's copies: the message says so, naming the file and the sizes.
TEST(HostCliProgram, OutOfMemoryNamesTheFileAndItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
  constexpr off_t kMiB = 1 << 20;
  const std::string pgm = SparseFile("big.pgm", "P5\n8192 8192\n255\n", 64 * kMiB + 17);
  const std::string pfm = SparseFile("big.pfm", "Pf\n4096 4096\n-1\n", 64 * kMiB + 16);
  const std::string ppm = SparseFile("big.ppm", "P6 4096 4096 65535\n", 96 * kMiB + 19);
  const std::string pgm16 = SparseFile("big16.pgm", "P5 4096 8192 65535\n", 64 * kMiB + 19);
  const std::string png = Temp("big.png");
  WriteBlankPng(png, 8192, 8192);
  const auto bytes = [](const std::string& path) {
    struct stat status;
    stat(path.c_str(), &status);
    return std::to_string(status.st_size);
  };
  // The program itself takes a few MiB; each limit leaves room for one step but not the next.
  struct Case {
    std::string input;
    rlim_t megabytes;
    std::string says;
  };
  const Case cases[] = {
      {pgm, 32, pgm + ": not enough memory to read " + pgm + " (67108881 bytes)"},
      {pfm, 32, pfm + ": not enough memory to read " + pfm + " (67108880 bytes)"},
      {pgm, 100, pgm + ": not enough memory to read " + pgm +
                     " (67108881 bytes): its 8192 x 8192 image needs 67108864 bytes"},
      {pfm, 100, pfm + ": not enough memory to read " + pfm +
                     " (67108880 bytes): its 4096 x 4096 image needs 67108864 bytes"},
      {ppm, 150, ppm + ": not enough memory to read " + ppm +
                     " (100663315 bytes): its 4096 x 4096 image needs 100663296 bytes"},
      {png, 32, png + ": not enough memory to read " + png + " (" + bytes(png) +
                    " bytes): its 8192 x 8192 image needs 67108864 bytes"},
      {pgm16, 160,
       "not enough memory to run the filter on " + pgm16 + " (4096 x 8192, 67108864 bytes)"},
  };
  const std::string output = Temp("unwritten.pgm");
  std::remove(output.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " in " + std::to_string(c.megabytes) + " MiB");
    Limits limits;
    limits.addressSpace = c.megabytes * kMiB;
    const CliRun run = RunProgram({c.input, output}, limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tessarin-host: " + c.says + "\n");
    EXPECT_NE(access(output.c_str(), F_OK), 0);
  }
  for (const std::string& path : {pgm, pfm, ppm, pgm16, png}) std::remove(path.c_str());
}

}  // namespace
