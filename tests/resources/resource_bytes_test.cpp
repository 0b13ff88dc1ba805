/*
 * Checks the plugin's built-in resource tables byte by byte against hand-written expectations: the
 * property list, the scripting dictionary and the string table. Two helpers turn raw bytes into
 * strings and read little-endian 32-bit words, so each test can compare slices of kPropertyList or
 * kDictionary directly. The property test walks the entries from a fixed 10-byte header, moving by
 * 16 header bytes plus each entry's data length, and then requires the walk to end exactly at the
 * table's end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "resources/plugin_resources.h"

namespace {

using tessarin::kDictionary;
using tessarin::kPropertyList;

// Keeps embedded zero bytes, so padding is compared too when the expected literals are built with
// explicit lengths.
std::string Bytes(const uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Little-endian: the bytes 0B 00 00 00 give 11, which is how the length fields are stored.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The property list spelled out by hand: header, then every property's key (as stored,
// reversed), length and data.
TEST(PropertyList, EveryPropertyByteForByte) {
  ASSERT_EQ(kPropertyList.size(), 418u);
  const uint8_t* p = kPropertyList.data();
  // Two bytes, a zero word, then a little-endian count of 11, which matches the eleven entries
  // listed below.
  EXPECT_EQ(Bytes(p, 10), std::string("\x01\x00" "\x00\x00\x00\x00" "\x0B\x00\x00\x00", 10));

  struct Property {
    const char* storedKey;
    uint32_t length;
    std::string data;
  };
  // Every length is a multiple of 4, and the data strings include their zero padding. For example,
  // the name entry is a length byte of 0x10, sixteen characters and three zeros, making 20.
  const Property expected[] = {
      {"dnik", 4, "MFB8"},
      {"eman", 20, std::string("\x10" "KRT Tessarin 1.0\0\0\0", 20)},
      {"gtac", 8, std::string("\x03" "KRT\0\0\0\0", 8)},
      {"srev", 4, std::string("\x00\x00\x04\x00", 4)},
      {"4668", 12, std::string("PluginMain\0\0", 12)},
      {"mtsh", 56,
       std::string("\0\0\0\0" "1Kds" "1Kds" "\x80\x3E"
                   "Corvanti-dell-RKT3-bd6b-MaskTonalEq4\0\0\0\0\0\0", 56)},
      {"edom", 4, std::string("\x5F\xC0\0\0", 4)},
      {"lbne", 84,
       std::string("in (PSHOP_ImageMode, RGBMode) ||PSHOP_ImageDepth == 16 ||PSHOP_ImageDepth == 32"
                   "\0\0\0\0\0", 84)},
      {"23sm", 8, std::string("\x00\x2D\x31\x01\x00\x2D\x31\x01", 8)},
      {"csnw", 4, std::string("\x01\0\0\0", 4)},
      {"icif", 28,
       std::string("\x04\x04\x07\0" "\x04\x04\x0F\0" "\x04\x04\x0F\0" "\x04\x04\x07\0"
                   "\x04\x04\x0F\0" "\x04\x04\x07\0" "\x04\x04\x0F\0", 28)},
  };
  std::size_t at = 10;
  for (const Property& e : expected) {
    SCOPED_TRACE(e.storedKey);
    // Checked before any read, so a short table fails here instead of reading past its end.
    ASSERT_LE(at + 16 + e.length, kPropertyList.size());
    EXPECT_EQ(Bytes(p + at, 4), "MIB8");  // vendor 8BIM
    EXPECT_EQ(Bytes(p + at + 4, 4), e.storedKey);
    EXPECT_EQ(U32(p + at + 8), 0u);  // property id
    EXPECT_EQ(U32(p + at + 12), e.length);
    // Guards the table itself: a literal built with the wrong byte count would otherwise compare a
    // different slice.
    ASSERT_EQ(e.data.size(), e.length);
    EXPECT_EQ(Bytes(p + at + 16, e.length), e.data);
    // The first entry moves the walk from 10 to 30. Summing all eleven entries gives 418.
    at += 16 + e.length;
  }
  EXPECT_EQ(at, kPropertyList.size());
}

TEST(PropertyList, EnableExpressionIs79Characters) {
  // 79 is the 84-byte enable data less its five padding zeros. 22 is the dictionary's
  // suite-description length byte, 0x16.
  EXPECT_EQ(tessarin::kEnableExpression.size(), 79u);
  EXPECT_EQ(tessarin::kSuiteDescription.size(), 22u);
}

// Mode bits from the top bit of the first byte: bitmap, grey, indexed, RGB, CMYK, HSL,
// HSB, multichannel, then duotone and Lab.
TEST(PropertyList, ModeBitsNameTheSupportedModes) {
  // 0xE2 is 226 = 10 + 20 + 36 + 24 + 20 + 28 + 72, the data of the sixth property. Its key sits
  // 12 bytes earlier, before the id and length words.
  const uint8_t* mode = kPropertyList.data() + 0xE2;
  ASSERT_EQ(Bytes(mode - 12, 4), "edom");
  const bool expected[16] = {false, true, false, true, true, true, true, true,
                             true,  true, false, false, false, false, false, false};
  for (int bit = 0; bit < 16; ++bit)
    EXPECT_EQ((mode[bit / 8] >> (7 - bit % 8)) & 1, int(expected[bit])) << "bit " << bit;
  EXPECT_EQ(mode[2], 0);
  EXPECT_EQ(mode[3], 0);
}

// The dictionary spelled out field by field; strings are a length byte and characters.
TEST(Dictionary, ByteForByte) {
  const std::string expected = std::string(
      "\x01\x00" "\x01\x00" "\x00\x00" "\x00\x00" "\x01\x00"             // header, one suite
      "\x03" "KRT"                                                      // suite name
      "\x16" "KRT tonal-mask filters"                                   // suite description
      "1Kds" "\x01\x00" "\x01\x00" "\x01\x00"                           // code, level, version, events
      "\x10" "KRT Tessarin 1.0"                                         // event name
      "\x0E" "filter plug-in"                                           // event description
      "1Kds" "1Kds" "llun" "\x00" "\x00\x00"                            // class, event, reply
      "RmI#" "\x00" "\x00\xB0" "\x03\x00"                               // direct parameter, 3 params
      "\x0A" "Horizontal" "nzrH" "gnol" "\x13" "horizontal position" "\x00\x00"
      "\x08" "Vertical" "ctrV" "gnol" "\x11" "vertical position" "\x00\x00"
      "\x09" "Intensity" "ntnI" "buod" "\x09" "Intensity" "\x00\x00"
      "\x00\x00" "\x00\x00" "\x00\x00",                                 // no classes, operators, enums
      217);
  ASSERT_EQ(kDictionary.size(), 217u);
  const std::string actual = Bytes(kDictionary.data(), kDictionary.size());
  // Compared one byte at a time, so a failure names the first differing offset instead of printing
  // two long strings.
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(uint8_t(actual[i]), uint8_t(expected[i])) << "first difference at byte " << i;
}

TEST(StringTable, TextsAsTheHostShowsThem) {
  struct Entry {
    int id;
    std::string text;
  };
  const Entry expected[] = {
      {16990, "An integer is required between ^1 and ^2."},
      {16991, "A decimal number is required between ^1 and ^2."},
      {16992, "This plug-in requires Adobe Photoshop\xC2\xAE ^1 or later functionality."},
      {16993, "This plug-in is incompatible with this version of the host program."},
      // The backslashes are part of the text.
      {16994, "the required suite \\'^0\\' is unavailable"},
  };
  ASSERT_EQ(tessarin::kStringTable.size(), 6u);
  EXPECT_EQ(tessarin::kStringTable[0].id, 16000);
  // Entry 0 is the about text, so expected[i] pairs with table entry i + 1.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(tessarin::kStringTable[i + 1].id, expected[i].id);
    EXPECT_EQ(tessarin::kStringTable[i + 1].text, expected[i].text);
  }
  EXPECT_EQ(tessarin::kStringTable[5].text.size(), 40u);  // two backslashes counted
}

TEST(StringTable, AboutTextHasNameVersionRightsAndRelease) {
  const std::string about(tessarin::kStringTable[0].text);
  std::vector<std::string> lines;
  // When no newline is left, end - start is still larger than what remains, so substr takes the
  // rest of the text. Three newlines therefore give four lines.
  for (std::size_t start = 0;;) {
    const std::size_t end = about.find('\n', start);
    lines.push_back(about.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "KRT Tessarin 1.0");
  EXPECT_NE(lines[1].find("Version"), std::string::npos);
  EXPECT_NE(lines[2].find("Copyright"), std::string::npos);
  EXPECT_EQ(lines[3], "KRT Tessarin 1.0.001");
}

}  // namespace
