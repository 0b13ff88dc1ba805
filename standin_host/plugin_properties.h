// What a host learns from a plug-in's property list before it runs any of its code: the
// kind, the menu name and category, the entry point, the supported colour modes and the
// enable rule, and whether the filter is enabled for a given image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// Colour modes in the order of the property list's mode bits (first byte's top bit on).
enum class ColourMode {
  kBitmap,
  kGrayscale,
  kIndexed,
  kRgb,
  kCmyk,
  kHsl,
  kHsb,
  kMultichannel,
  kDuotone,
  kLab,
};

// "RGB", "Grayscale", ... for messages.
const char* ColourModeName(ColourMode mode);

struct PluginProperties {
  std::string kind;        // four-character code; "8BFM" for a filter
  std::string name;        // menu name
  std::string category;    // menu category
  uint32_t version = 0;    // major in the high 16 bits
  std::string entryPoint;  // the 64-bit Windows entry point, also used on Linux
  bool hasModes = false;
  uint8_t modeBits[4] = {};
  std::string enableRule;  // empty when the list has none
};

// Reads a property list of `size` bytes. On a malformed list returns false with a
// message in *error; nothing is read outside [data, data + size).
bool ParsePropertyList(const uint8_t* data, std::size_t size, PluginProperties* out,
                       std::string* error);

// Evaluates an enable expression for an image of `mode` at `depth` bits per channel.
// Returns false with a message in *error on a syntax error or an unknown name.
bool EvaluateEnableRule(std::string_view rule, ColourMode mode, int depth, bool* enabled,
                        std::string* error);

struct EnableVerdict {
  bool enabled = false;
  std::string message;  // why not, when not enabled
};

// Whether the host would enable the filter for the image: its mode must be among the
// supported modes (all of them when the list names none) and its enable rule, if any,
// must hold.
EnableVerdict CheckEnabled(const PluginProperties& properties, ColourMode mode, int depth);

// Name of the symbol under which a Linux module exports the resource of `type` and `id`.
std::string ResourceSymbolName(std::string_view type, int id);

}  // namespace standin
