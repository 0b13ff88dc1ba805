/*
 * Tests the host's reading of a module's property list and its evaluation of the enable rule
 * stored in it. ParsePropertyList decodes a byte list into PluginProperties and refuses lists that
 * are cut short, overlong, trailing or lacking an entry point. CheckEnabled runs the parsed rule
 * against a colour mode and depth through EvaluateEnableRule and returns a verdict with a message,
 * which is empty when the image is enabled. ListWithRule builds a small list in the same byte
 * layout, so a rule can be carried through the full parse-then-check path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/plugin_resources.h"
#include "standin_host/plugin_properties.h"

namespace {

using standin::CheckEnabled;
using standin::ColourMode;
using standin::EvaluateEnableRule;
using standin::ParsePropertyList;
using standin::PluginProperties;

// EXPECT rather than ASSERT reports a parse failure and still returns whatever was filled, because
// ASSERT cannot return a value from a helper.
PluginProperties ModuleProperties() {
  PluginProperties properties;
  std::string error;
  EXPECT_TRUE(ParsePropertyList(tessarin::kPropertyList.data(), tessarin::kPropertyList.size(),
                                &properties, &error))
      << error;
  return properties;
}

TEST(ParsePropertyList, ReadsWhatTheHostListsAndCalls) {
  const PluginProperties p = ModuleProperties();
  EXPECT_EQ(p.kind, "8BFM");
  EXPECT_EQ(p.name, "KRT Tessarin 1.0");
  EXPECT_EQ(p.category, "KRT");
  EXPECT_EQ(p.version, 0x00040000u);
  EXPECT_EQ(p.entryPoint, "PluginMain");
  EXPECT_EQ(p.enableRule, tessarin::kEnableExpression);
}

// Cutting the list anywhere, or claiming a property longer than what is left, must be
// reported, never read past (the sanitizer build checks the reads).
TEST(ParsePropertyList, RefusesTruncatedAndOverlongLists) {
  const std::vector<uint8_t> whole(tessarin::kPropertyList.begin(), tessarin::kPropertyList.end());
  // Every prefix shorter than the whole list is tried, from empty up to one byte short, and each
  // must be refused with the same malformed-list message.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
    PluginProperties p;
    std::string error;
    EXPECT_FALSE(ParsePropertyList(cut.data(), cut.size(), &p, &error)) << size;
    EXPECT_NE(error.find("malformed property list"), std::string::npos) << size;
  }

  struct Case {
    const char* name;
    std::size_t offset;
    uint8_t value;
  } cases[] = {
      {"property count one too many", 6, 12},
      {"kind length past the end", 10 + 12 + 3, 0x7F},
      {"name longer than its data", 10 + 20 + 16, 20},
      {"list version", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = whole;
    bad[c.offset] = c.value;
    PluginProperties p;
    std::string error;
    EXPECT_FALSE(ParsePropertyList(bad.data(), bad.size(), &p, &error));
  }

  std::vector<uint8_t> trailing = whole;
  // One extra byte after the last property must also be refused, so the parser requires the
  // properties to end exactly at the end of the list.
  trailing.push_back(0);
  PluginProperties p;
  std::string error;
  EXPECT_FALSE(ParsePropertyList(trailing.data(), trailing.size(), &p, &error));
}

TEST(ParsePropertyList, RefusesAListWithoutEntryPoint) {
  std::vector<uint8_t> list(tessarin::kPropertyList.begin(), tessarin::kPropertyList.end());
  // Rename the 8664 property (at 10 + 20 + 36 + 24 + 20) to a key the host ignores.
  const std::size_t key = 10 + 20 + 36 + 24 + 20 + 4;
  // The ASSERT confirms that the offset still lands on the key before the byte is changed.
  ASSERT_EQ(std::string(list.begin() + key, list.begin() + key + 4), "4668");
  list[key] = 'X';
  PluginProperties p;
  std::string error;
  EXPECT_FALSE(ParsePropertyList(list.data(), list.size(), &p, &error));
  EXPECT_NE(error.find("entry point"), std::string::npos) << error;
}

// Which images the module's own property list enables.
TEST(CheckEnabled, ModulePropertiesByModeAndDepth) {
  // At 8 bits only RGB is enabled. At 16 and 32 bits Grayscale, CMYK, Lab and RGB are enabled.
  // Bitmap and Indexed stay off at 16 bits while Duotone is on, and HSB is off at 8 bits.
  const PluginProperties p = ModuleProperties();
  struct Case {
    ColourMode mode;
    int depth;
    bool enabled;
  } cases[] = {
      {ColourMode::kGrayscale, 8, false},     {ColourMode::kCmyk, 8, false},
      {ColourMode::kLab, 8, false},           {ColourMode::kMultichannel, 8, false},
      {ColourMode::kGrayscale, 16, true},     {ColourMode::kCmyk, 16, true},
      {ColourMode::kLab, 16, true},           {ColourMode::kGrayscale, 32, true},
      {ColourMode::kCmyk, 32, true},          {ColourMode::kLab, 32, true},
      {ColourMode::kRgb, 8, true},            {ColourMode::kRgb, 16, true},
      {ColourMode::kRgb, 32, true},
      // Modes without their bit stay off whatever the depth.
      {ColourMode::kBitmap, 16, false},       {ColourMode::kIndexed, 16, false},
      {ColourMode::kDuotone, 16, true},       {ColourMode::kHsb, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(standin::ColourModeName(c.mode)) + " " + std::to_string(c.depth));
    const standin::EnableVerdict v = CheckEnabled(p, c.mode, c.depth);
    EXPECT_EQ(v.enabled, c.enabled) << v.message;
    // The message is empty exactly when the image is enabled, so every refusal carries an
    // explanation.
    EXPECT_EQ(v.message.empty(), c.enabled);
  }
}

TEST(CheckEnabled, RefusalNamesTheRule) {
  const standin::EnableVerdict v = CheckEnabled(ModuleProperties(), ColourMode::kGrayscale, 8);
  ASSERT_FALSE(v.enabled);
  // The refusal names the depth and mode together and quotes the rule expression, as the
  // command-line test also expects.
  EXPECT_NE(v.message.find("8-bit Grayscale"), std::string::npos) << v.message;
  EXPECT_NE(v.message.find(std::string(tessarin::kEnableExpression)), std::string::npos)
      << v.message;
}

TEST(EvaluateEnableRule, OperatorsAndErrors) {
  struct Case {
    const char* rule;
    ColourMode mode;
    int depth;
    bool ok;
    bool enabled;
  } cases[] = {
      {"in (PSHOP_ImageMode, GrayScaleMode, LabMode)", ColourMode::kLab, 8, true, true},
      {"in (PSHOP_ImageMode, GrayScaleMode, LabMode)", ColourMode::kRgb, 8, true, false},
      {"!(PSHOP_ImageDepth == 8) && PSHOP_ImageMode != CMYKMode", ColourMode::kRgb, 16, true, true},
      {"!(PSHOP_ImageDepth == 8) && PSHOP_ImageMode != CMYKMode", ColourMode::kCmyk, 16, true, false},
      {"true || PSHOP_ImageDepth == 8", ColourMode::kRgb, 16, true, true},
      {"PSHOP_ImageDepth == 16 ||", ColourMode::kRgb, 16, false, false},
      {"in (PSHOP_ImageMode)", ColourMode::kRgb, 8, false, false},
      {"PSHOP_ImageMode == PurpleMode", ColourMode::kRgb, 8, false, false},
      {"(PSHOP_ImageDepth == 16", ColourMode::kRgb, 16, false, false},
      {"PSHOP_ImageDepth == 16 16", ColourMode::kRgb, 16, false, false},
      {"PSHOP_ImageDepth == 99999999999", ColourMode::kRgb, 16, false, false},
      {"", ColourMode::kRgb, 16, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // enabled starts as the opposite of the expected verdict, so a successful evaluation that
    // never writes it fails.
    bool enabled = !c.enabled;
    std::string error;
    EXPECT_EQ(EvaluateEnableRule(c.rule, c.mode, c.depth, &enabled, &error), c.ok) << error;
    if (c.ok) EXPECT_EQ(enabled, c.enabled);
    else EXPECT_FALSE(error.empty());
  }
}

// Nesting recurses; a hostile rule nests until the stack would run out. Chains of binary
// operators are loops and stay readable at any length.
TEST(EvaluateEnableRule, DeepNestingIsRefusedLongChainsAreRead) {
  const auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  // Each case repeated 20 times is a true rule (unless it is not valid at all).
  struct Case {
    const char* name;
    std::string open, core, close;
    bool valid;
  } cases[] = {
      {"parentheses", "(", "true", ")", true},
      {"negations", "!!", "true", "", true},
      {"negated parentheses", "!(!(", "true", "))", true},
      {"spaced parentheses", " ( ", "PSHOP_ImageDepth == 16", " ) ", true},
      {"in lists", "in (", "1", ", 0, 1)", true},
      {"compared parentheses", "1 == (", "1", ")", true},
      {"unclosed parentheses", "(", "true", "", false},
  };
  for (const Case& c : cases) {
    // 20 levels must be read normally, while 30000 must be refused with the depth message instead
    // of exhausting the stack.
    for (int n : {20, 30000}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
      const std::string rule = repeat(c.open, n) + c.core + repeat(c.close, n);
      bool enabled = false;
      std::string error;
      const bool ok = EvaluateEnableRule(rule, ColourMode::kRgb, 16, &enabled, &error);
      if (n == 20) {
        EXPECT_EQ(ok, c.valid) << error;
        EXPECT_EQ(enabled, c.valid);
        if (!c.valid) {
          EXPECT_EQ(error.find("nested"), std::string::npos) << error;
        }
      } else {
        EXPECT_FALSE(ok);
        // Only the first 200 characters of the error are printed, so a message that quotes the
        // whole rule does not flood the log.
        EXPECT_NE(error.find("nested more than"), std::string::npos) << error.substr(0, 200);
      }
    }
  }
  for (const std::string& rule :
       {repeat("PSHOP_ImageDepth == 8 || ", 30000) + "true",
        repeat("true && ", 30000) + "PSHOP_ImageMode == RGBMode",
        "in (PSHOP_ImageDepth" + repeat(", 8", 30000) + ", 16)"}) {
    SCOPED_TRACE(rule.substr(0, 40));
    bool enabled = false;
    std::string error;
    EXPECT_TRUE(EvaluateEnableRule(rule, ColourMode::kRgb, 16, &enabled, &error)) << error;
    EXPECT_TRUE(enabled);
  }
}

// A property list as a module carries it: kind, entry point and the given enable rule.
std::vector<uint8_t> ListWithRule(const std::string& rule) {
  // The 10-byte header holds a version of 1 in byte 0 and a property count of 3, little-endian, in
  // bytes 6..9.
  std::vector<uint8_t> list = {1, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  // Each property is a 4-byte signature, a 4-byte key, then a zero word and the data length, both
  // little-endian 32-bit, followed by the data, so an entry takes 16 bytes plus its data.
  const auto property = [&list](const char* key, const std::string& data) {
    const std::string head = std::string("MIB8") + key;
    list.insert(list.end(), head.begin(), head.end());
    for (uint32_t v : {uint32_t(0), uint32_t(data.size())}) {
      for (int b = 0; b < 4; ++b) list.push_back(uint8_t(v >> (8 * b)));
    }
    list.insert(list.end(), data.begin(), data.end());
  };
  property("dnik", "MFB8");
  // The entry-point data is PluginMain followed by two zero bytes, 12 bytes in all.
  property("4668", std::string("PluginMain\0\0", 12));
  // The rule is stored with a terminating zero byte, which the parser drops: the test below
  // expects enableRule to equal the rule without it.
  property("lbne", rule + std::string(1, '\0'));
  return list;
}

// The host refuses such a module in one short line instead of crashing or quoting it all.
TEST(CheckEnabled, RefusesAModuleWhoseRuleNestsTooDeep) {
  const std::string deep = std::string(30000, '(') + "true" + std::string(30000, ')');
  const std::vector<uint8_t> list = ListWithRule(deep);
  PluginProperties p;
  std::string error;
  // Parsing does not evaluate the rule, so the deep rule is accepted here and refused only when
  // CheckEnabled evaluates it.
  ASSERT_TRUE(ParsePropertyList(list.data(), list.size(), &p, &error)) << error;
  EXPECT_EQ(p.enableRule, deep);
  const standin::EnableVerdict v = CheckEnabled(p, ColourMode::kRgb, 8);
  EXPECT_FALSE(v.enabled);
  EXPECT_NE(v.message.find("nested more than"), std::string::npos) << v.message.substr(0, 300);
  // The rule is 30000 + 4 + 30000 = 60004 characters. The message reports that length rather than
  // quoting the rule and stays under 300 characters.
  EXPECT_NE(v.message.find("60004 characters"), std::string::npos) << v.message.substr(0, 300);
  EXPECT_LT(v.message.size(), 300u);
}

}  // namespace
