#include "standin_host/host_cli.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "standin_host/module_loader.h"
#include "standin_host/standin_host.h"

namespace {

constexpr const char* kUsage =
    "usage: tessarin-host [OPTIONS] INPUT OUTPUT\n"
    "Runs the Tessarin filter module on INPUT and writes its mask to OUTPUT.\n"
    "\n"
    "  --set KEY=VALUE   a scripting key handed to the filter (repeatable; the later wins):\n"
    "                    ZZZ1..ZZZ9, ZZ10, ZZ11 (curve at 0.0..1.0), CNTR, FTHR: numbers;\n"
    "                    MASK, KERT: integers; AUTO: true, false, 1 or 0\n"
    "  --rect T,L,B,R    the filter rectangle (a selection); default the whole image\n"
    "  --big-document    the host uses 32-bit coordinates\n"
    "  --module PATH     the module to load; default tessarin.so beside this program\n"
    "  --print-settings  print the sixteen keys the filter returns, one KEY=VALUE a line\n"
    "  --help            this text\n"
    "\n"
    "INPUT: binary PGM/PPM (P5, P6), PFM (Pf, PF) or PNG (8/16-bit grey or RGB, alpha\n"
    "allowed). OUTPUT: .pgm, .pfm or .png, the image's size, at the input's depth.\n";

enum class KeyKind { Number, Integer, Boolean };

struct KeyInfo {
  const char* name;
  KeyKind kind;
};

constexpr KeyInfo kKeys[] = {
    {"ZZZ1", KeyKind::Number},  {"ZZZ2", KeyKind::Number}, {"ZZZ3", KeyKind::Number},
    {"ZZZ4", KeyKind::Number},  {"ZZZ5", KeyKind::Number}, {"ZZZ6", KeyKind::Number},
    {"ZZZ7", KeyKind::Number},  {"ZZZ8", KeyKind::Number}, {"ZZZ9", KeyKind::Number},
    {"ZZ10", KeyKind::Number},  {"ZZ11", KeyKind::Number}, {"CNTR", KeyKind::Number},
    {"FTHR", KeyKind::Number},  {"MASK", KeyKind::Integer}, {"KERT", KeyKind::Integer},
    {"AUTO", KeyKind::Boolean},
};

HostKey KeyCode(const char* name) {
  return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
         (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

std::string KeyName(HostKey key) {
  std::string name(4, ' ');
  for (int i = 0; i < 4; ++i) name[size_t(i)] = char((key >> (24 - 8 * i)) & 0xFF);
  return name;
}

struct CliError {
  std::string message;
  int status;
};

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(*value);
}

bool ParseInteger(const std::string& text, long long lo, long long hi, long long* value) {
  if (text.empty() || text.find_first_not_of("0123456789+-") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0 && *value >= lo && *value <= hi;
}

DescriptorEntry ParseSetting(const std::string& setting) {
  const size_t eq = setting.find('=');
  const std::string name = setting.substr(0, eq);
  const std::string text = eq == std::string::npos ? "" : setting.substr(eq + 1);
  for (const KeyInfo& info : kKeys) {
    if (name != info.name) continue;
    if (eq == std::string::npos) throw CliError{"--set " + name + ": missing =VALUE", 2};
    const HostKey key = KeyCode(info.name);
    double number = 0.0;
    long long integer = 0;
    switch (info.kind) {
      case KeyKind::Number:
        if (ParseNumber(text, &number)) return DescriptorEntry::Float(key, number);
        throw CliError{"--set " + name + ": '" + text + "' is not a decimal number", 2};
      case KeyKind::Integer:
        if (ParseInteger(text, INT32_MIN, INT32_MAX, &integer)) {
          return DescriptorEntry::Integer(key, int32_t(integer));
        }
        throw CliError{"--set " + name + ": '" + text + "' is not a 32-bit integer", 2};
      case KeyKind::Boolean:
        if (text == "true" || text == "1") return DescriptorEntry::Boolean(key, 1);
        if (text == "false" || text == "0") return DescriptorEntry::Boolean(key, 0);
        throw CliError{"--set " + name + ": '" + text + "' is not true, false, 1 or 0", 2};
    }
  }
  throw CliError{"--set: unknown key '" + name + "'", 2};
}

HostRect32 ParseRect(const std::string& text) {
  long long v[4] = {};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', start);
    const bool last = i == 3;
    if (last != (comma == std::string::npos)) {
      throw CliError{"--rect: '" + text + "' is not TOP,LEFT,BOTTOM,RIGHT", 2};
    }
    const std::string part = text.substr(start, last ? std::string::npos : comma - start);
    if (!ParseInteger(part, INT32_MIN, INT32_MAX, &v[i])) {
      throw CliError{"--rect: '" + part + "' is not an integer", 2};
    }
    start = comma + 1;
  }
  return HostRect32{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
}

}  // namespace

std::string FormatSettingNumber(double value) {
  // Plain decimal notation (never an exponent, which users and scripts misread), with the
  // fewest digits that read back as the same double.
  char text[400];  // the longest finite double in fixed notation takes 327 characters
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
  return std::string(text, r.ptr);
}

namespace {

std::string FormatEntry(const DescriptorEntry& e) {
  std::string value;
  if (e.type == kDescriptorTypeFloat) value = FormatSettingNumber(e.number);
  if (e.type == kDescriptorTypeInteger) value = std::to_string(e.integer);
  if (e.type == kDescriptorTypeBoolean) value = e.boolean != 0 ? "true" : "false";
  return KeyName(e.key) + "=" + value;
}

const char* SelectorName(int16_t selector) {
  switch (selector) {
    case kSelectorParameters: return "parameters";
    case kSelectorPrepare: return "prepare";
    case kSelectorStart: return "start";
    case kSelectorContinue: return "continue";
    case kSelectorFinish: return "finish";
    default: return "unknown";
  }
}

// Writes through a temporary file beside the output, renamed only once complete.
void WriteOutput(const std::string& path, const HostImage& mask) {
  const size_t dot = path.rfind('.');
  const std::string suffix = path.substr(dot);
#ifdef _WIN32
  // A name of this process's own; the writer creates the file.
  const std::string temp =
      path.substr(0, dot) + ".tmp-" + std::to_string(GetCurrentProcessId()) + suffix;
#else
  std::string temp = path.substr(0, dot) + ".tmp-XXXXXX" + suffix;
  const int fd = mkstemps(&temp[0], int(suffix.size()));
  if (fd < 0) {
    throw CliError{"cannot create a file beside " + path + ": " + std::strerror(errno), 1};
  }
  // mkstemps makes the file private; the output gets the usual permissions instead.
  const mode_t creationMask = umask(0);
  umask(creationMask);
  fchmod(fd, 0666 & ~creationMask);
  close(fd);
#endif
  std::string error;
  if (!WriteImageFile(temp, path, mask, &error)) {
    std::remove(temp.c_str());
    throw CliError{error, 1};
  }
#ifdef _WIN32
  // rename does not replace an existing file on Windows.
  if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string reason = "Windows error " + std::to_string(GetLastError());
#else
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
#endif
    std::remove(temp.c_str());
    throw CliError{"cannot write " + path + ": " + reason, 1};
  }
}

// Refuses an output the writer cannot produce before any work is done.
void CheckOutput(const std::string& path, int32_t depth) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                        ? ""
                        : path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".pgm" && ext != ".pfm" && ext != ".png") {
    throw CliError{"unsupported output format: " + path + " (use .pgm, .pfm or .png)", 2};
  }
  if (depth == 32 && ext != ".pfm") {
    throw CliError{"a 32-bit float input gives a float mask: write it as .pfm", 2};
  }
  // The finished file replaces OUTPUT by a rename, which no directory allows.
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat status;
  const bool directory = lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
  if (directory) throw CliError{"cannot write " + path + ": it is a directory", 1};
}

int Run(const std::vector<std::string>& args, std::ostream& out) {
  std::vector<DescriptorEntry> settings;
  std::vector<std::string> files;
  HostOptions options;
  bool haveRect = false, printSettings = false;
  HostRect32 rect{};
  std::string modulePath;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw CliError{arg + " needs a value", 2};
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      out << kUsage;
      return 0;
    } else if (arg == "--set") {
      const DescriptorEntry entry = ParseSetting(value());
      bool replaced = false;
      for (DescriptorEntry& e : settings) {
        if (e.key == entry.key) e = entry, replaced = true;
      }
      if (!replaced) settings.push_back(entry);
    } else if (arg == "--rect") {
      rect = ParseRect(value());
      haveRect = true;
    } else if (arg == "--big-document") {
      options.bigDocument = true;
    } else if (arg == "--module") {
      modulePath = value();
    } else if (arg == "--print-settings") {
      printSettings = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw CliError{"unknown option " + arg + " (see --help)", 2};
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) throw CliError{"expected INPUT and OUTPUT (see --help)", 2};

  HostImage image;
  std::string error;
  if (!ReadImageFile(files[0], &image, &error)) throw CliError{files[0] + ": " + error, 1};
  CheckOutput(files[1], image.depth);
  if (!haveRect) rect = HostRect32{0, 0, image.height, image.width};
  if (rect.bottom <= rect.top || rect.right <= rect.left) {
    throw CliError{"--rect: the rectangle is empty", 2};
  }
  if (rect.top < 0 || rect.left < 0 || rect.bottom > image.height || rect.right > image.width) {
    throw CliError{"--rect: the rectangle lies outside the " + std::to_string(image.width) +
                       " x " + std::to_string(image.height) + " image",
                   2};
  }
  if (!options.bigDocument && (image.width > INT16_MAX || image.height > INT16_MAX)) {
    throw CliError{"the image exceeds 16-bit coordinates: use --big-document", 2};
  }

  if (modulePath.empty()) modulePath = DefaultModulePath();
  std::unique_ptr<PluginModule> module = PluginModule::Load(modulePath, &error);
  if (!module) throw CliError{"cannot load the module: " + error, 1};
  // As a host does, run the filter only on images its property list enables it for.
  const standin::EnableVerdict verdict = standin::CheckEnabled(
      module->properties(),
      image.planes >= 3 ? standin::ColourMode::kRgb : standin::ColourMode::kGrayscale,
      image.depth);
  if (!verdict.enabled) throw CliError{verdict.message, 1};

  // The host holds the image, its buffers and the mask besides the image read.
  std::unique_ptr<StandInHost> host;
  StandInHost::RunOutcome outcome{};
  try {
    host = std::make_unique<StandInHost>(module->entry(), image, options);
    host->SetFilterRect(rect);
    host->SetScriptKeys(settings);
    outcome = host->Run();
  } catch (const std::bad_alloc&) {
    throw CliError{"not enough memory to run the filter on " + files[0] + " (" +
                       std::to_string(image.width) + " x " + std::to_string(image.height) +
                       ", " + std::to_string(image.samples.size()) + " bytes)",
                   1};
  }
  if (outcome.result != 0) {
    throw CliError{std::string("the filter failed at the ") + SelectorName(outcome.selector) +
                       " selector with result " + std::to_string(outcome.result) + " (" +
                       ResultMeaning(outcome.result) + ")",
                   1};
  }
  WriteOutput(files[1], host->output());
  if (printSettings) {
    for (const DescriptorEntry& e : host->HeldDescriptor()) out << FormatEntry(e) << "\n";
  }
  return 0;
}

}  // namespace

std::string ResultMeaning(int result) {
  switch (result) {
    case 0: return "success";
    case kResultAnyError: return "the filter failed";
    case kResultNoMemory: return "not enough memory";
    case kResultSuiteMissing: return "a required host suite is missing";
    case kResultMissingParameter: return "missing scripting parameter";
    case kHostBadRequest: return "the host refused the requested area or planes";
    case kResultUnwritten: return "the module wrote no result";
    default: return "error reported by the host";
  }
}

int RunHostCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    return Run(args, out);
  } catch (const CliError& e) {
    err << "tessarin-host: " << e.message << "\n";
    return e.status;
  } catch (const std::bad_alloc&) {
    err << "tessarin-host: not enough memory\n";
    return 1;
  } catch (const std::exception& e) {
    err << "tessarin-host: " << e.what() << "\n";
    return 1;
  }
}
