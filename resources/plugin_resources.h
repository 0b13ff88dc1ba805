// The plug-in's resources as data, the one place they are written down: the property list
// and the scripting dictionary as exact bytes (built at compile time), the string table as
// UTF-8 text. The Windows module gets them through the resource compiler (tessarin-resgen
// writes the files tessarin.rc includes), the Linux module as exported data, the tests and
// the stand-in host from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessarin {

// Id of the property list and of the scripting dictionary, and the language of every
// resource (US English).
constexpr int kPluginResourceId = 16000;
constexpr int kResourceLanguage = 1033;

constexpr std::size_t kPropertyListSize = 418;
constexpr std::size_t kDictionarySize = 217;

// Names and numbers the property list, the dictionary and the strings share.
constexpr std::string_view kPluginName = "KRT Tessarin 1.0";
constexpr std::string_view kPluginCategory = "KRT";
constexpr std::string_view kEntryPointName = "PluginMain";
constexpr std::string_view kEnableExpression =
    "in (PSHOP_ImageMode, RGBMode) ||PSHOP_ImageDepth == 16 ||PSHOP_ImageDepth == 32";
constexpr std::string_view kScriptingScope = "Corvanti-dell-RKT3-bd6b-MaskTonalEq4";
constexpr std::string_view kSuiteDescription = "KRT tonal-mask filters";
// The module's own release, as the about text and the version resource give it.
constexpr std::string_view kReleaseText = "1.0.001";
constexpr std::array<int, 4> kReleaseNumbers = {1, 0, 0, 1};

namespace resource_bytes {

// Appends little-endian fields to a fixed-size buffer; writing past the end fails
// constant evaluation, so a wrong layout does not compile.
template <std::size_t N>
class ByteWriter {
 public:
  constexpr void U8(unsigned v) { bytes_[size_++] = uint8_t(v & 0xFFu); }
  constexpr void I16(int v) {
    U8(unsigned(v));
    U8(unsigned(v) >> 8);
  }
  constexpr void I32(int64_t v) {
    for (int shift = 0; shift < 32; shift += 8) U8(unsigned(uint64_t(v) >> shift));
  }
  // Four-character codes are little-endian 32-bit values: their bytes come reversed.
  constexpr void Code(std::string_view code) {
    for (std::size_t i = code.size(); i-- > 0;) U8(uint8_t(code[i]));
  }
  constexpr void Text(std::string_view text) {
    for (char c : text) U8(uint8_t(c));
  }
  // One length byte, then the characters.
  constexpr void Pascal(std::string_view text) {
    U8(unsigned(text.size()));
    Text(text);
  }
  constexpr void Zeros(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) U8(0);
  }
  constexpr void PatchI32(std::size_t at, int64_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_[at++] = uint8_t(uint64_t(v) >> shift);
  }
  constexpr std::size_t size() const { return size_; }
  constexpr const std::array<uint8_t, N>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, N> bytes_{};
  std::size_t size_ = 0;
};

using PropertyWriter = ByteWriter<kPropertyListSize>;

// Writes a property's header with a length to be filled in by EndProperty.
constexpr std::size_t BeginProperty(PropertyWriter& w, std::string_view key) {
  w.Code("8BIM");
  w.Code(key);
  w.I32(0);
  const std::size_t lengthAt = w.size();
  w.I32(0);
  return lengthAt;
}

constexpr void EndProperty(PropertyWriter& w, std::size_t lengthAt) {
  w.PatchI32(lengthAt, int64_t(w.size() - lengthAt - 4));
}

// Filter-case flags: without a selection, and with one.
constexpr unsigned kCaseFlagsWhole = 0x07;
constexpr unsigned kCaseFlagsSelection = 0x0F;

constexpr std::array<uint8_t, kPropertyListSize> BuildPropertyList() {
  PropertyWriter w;
  w.I16(1);
  w.I32(0);   // list version
  w.I32(11);  // property count

  std::size_t at = BeginProperty(w, "kind");
  w.Code("8BFM");
  EndProperty(w, at);

  at = BeginProperty(w, "name");
  w.Pascal(kPluginName);
  w.Zeros(3);
  EndProperty(w, at);

  at = BeginProperty(w, "catg");
  w.Pascal(kPluginCategory);
  w.Zeros(4);
  EndProperty(w, at);

  at = BeginProperty(w, "vers");
  w.I32(int64_t(4) << 16);  // major 4, minor 0
  EndProperty(w, at);

  at = BeginProperty(w, "8664");
  w.Text(kEntryPointName);
  w.Zeros(2);
  EndProperty(w, at);

  at = BeginProperty(w, "hstm");
  w.I32(0);
  w.Code("sdK1");  // class
  w.Code("sdK1");  // event
  w.I16(kPluginResourceId);
  w.Text(kScriptingScope);
  w.Zeros(6);
  EndProperty(w, at);

  at = BeginProperty(w, "mode");
  // Grey, RGB, CMYK, HSL, HSB, multichannel; duotone, Lab.
  w.U8(0x5F);
  w.U8(0xC0);
  w.Zeros(2);
  EndProperty(w, at);

  at = BeginProperty(w, "enbl");
  w.Text(kEnableExpression);
  w.Zeros(5);
  EndProperty(w, at);

  at = BeginProperty(w, "ms32");
  w.I32(20000000);  // height
  w.I32(20000000);  // width
  EndProperty(w, at);

  at = BeginProperty(w, "wnsc");
  w.I32(1);
  EndProperty(w, at);

  at = BeginProperty(w, "fici");
  // Flat image, flat with selection, floating selection, then layers with editable and
  // with protected transparency, each without and with a selection.
  const unsigned caseFlags[7] = {kCaseFlagsWhole,     kCaseFlagsSelection, kCaseFlagsSelection,
                                 kCaseFlagsWhole,     kCaseFlagsSelection, kCaseFlagsWhole,
                                 kCaseFlagsSelection};
  for (unsigned flags : caseFlags) {
    w.U8(4);  // input handling
    w.U8(4);  // output handling
    w.U8(flags);
    w.U8(0);
  }
  EndProperty(w, at);

  if (w.size() != kPropertyListSize) throw "property list size";
  return w.bytes();
}

constexpr std::array<uint8_t, kDictionarySize> BuildDictionary() {
  ByteWriter<kDictionarySize> w;
  w.I16(1);
  w.U8(1);  // version major
  w.U8(0);  // version minor
  w.I16(0);  // language
  w.I16(0);  // script
  w.I16(1);  // suites

  w.Pascal(kPluginCategory);
  w.Pascal(kSuiteDescription);
  w.Code("sdK1");
  w.I16(1);  // level
  w.I16(1);  // version
  w.I16(1);  // events

  w.Pascal(kPluginName);
  w.Pascal("filter plug-in");
  w.Code("sdK1");  // class
  w.Code("sdK1");  // event
  w.Code("null");  // reply type
  w.Pascal("");
  w.I16(0);        // reply flags
  w.Code("#ImR");  // direct parameter type
  w.Pascal("");
  w.I16(0xB000);   // direct parameter flags
  w.I16(3);        // parameters

  struct Parameter {
    std::string_view name, key, type, description;
  };
  const Parameter parameters[3] = {
      {"Horizontal", "Hrzn", "long", "horizontal position"},
      {"Vertical", "Vrtc", "long", "vertical position"},
      {"Intensity", "Intn", "doub", "Intensity"},
  };
  for (const Parameter& p : parameters) {
    w.Pascal(p.name);
    w.Code(p.key);
    w.Code(p.type);
    w.Pascal(p.description);
    w.I16(0);
  }

  w.I16(0);  // classes
  w.I16(0);  // comparison operators
  w.I16(0);  // enumerations

  if (w.size() != kDictionarySize) throw "dictionary size";
  return w.bytes();
}

}  // namespace resource_bytes

inline constexpr std::array<uint8_t, kPropertyListSize> kPropertyList =
    resource_bytes::BuildPropertyList();
inline constexpr std::array<uint8_t, kDictionarySize> kDictionary =
    resource_bytes::BuildDictionary();

// The string table: UTF-8 here, UTF-16 in the module. ^0 to ^2 are filled in by whoever
// shows a message; nothing in the filter shows these.
struct StringResource {
  int id;
  std::string_view text;
};

inline constexpr std::array<StringResource, 6> kStringTable = {{
    {16000,
     "KRT Tessarin 1.0\n"
     "Version 1.0 for 64-bit Windows\n"
     "Copyright \xC2\xA9 2026 KRT. All rights reserved.\n"
     "KRT Tessarin 1.0.001"},
    {16990, "An integer is required between ^1 and ^2."},
    {16991, "A decimal number is required between ^1 and ^2."},
    {16992, "This plug-in requires Adobe Photoshop\xC2\xAE ^1 or later functionality."},
    {16993, "This plug-in is incompatible with this version of the host program."},
    {16994, "the required suite \\'^0\\' is unavailable"},
}};

}  // namespace tessarin
