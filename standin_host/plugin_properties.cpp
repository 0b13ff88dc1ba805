// Property-list reading and enable-rule evaluation for the stand-in host.
#include "standin_host/plugin_properties.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace standin {

namespace {

// Display names indexed by ColourMode's integer value; ColourModeName bounds the index by
// kModeCount.
constexpr const char* kModeNames[] = {"Bitmap", "Grayscale", "Indexed",      "RGB",     "CMYK",
                                      "HSL",    "HSB",       "Multichannel", "Duotone", "Lab"};
// The names the enable expressions use for the modes, in the same order.
constexpr const char* kModeConstants[] = {"BitmapMode", "GrayScaleMode",    "IndexedMode",
                                          "RGBMode",    "CMYKMode",         "HSLMode",
                                          "HSBMode",    "MultichannelMode", "DuotoneMode",
                                          "LabMode"};
// This must equal the length of both tables above; ColourModeName and Name use it as their bound.
constexpr int kModeCount = 10;

// A little-endian 32-bit read; every caller has already checked that four bytes are available. For
// example, bytes 01 00 00 00 give 1.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Four-character codes are stored little-endian, so the characters come reversed.
std::string ReadCode(const uint8_t* p) {
  // For example, bytes 'M','F','B','8' come back as "8BFM".
  return std::string{char(p[3]), char(p[2]), char(p[1]), char(p[0])};
}

// Text up to the first zero byte, which must lie inside the data.
bool ReadZeroEnded(const uint8_t* p, std::size_t length, std::string* out) {
  // memchr searches only length bytes, so a value without a terminator fails instead of reading
  // past the property.
  const void* zero = std::memchr(p, 0, length);
  if (zero == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(zero) - p);
  return true;
}

bool ReadPascal(const uint8_t* p, std::size_t length, std::string* out) {
  // The first byte is the text length and must fit in the remaining length - 1 bytes; for example,
  // length 5 allows at most 4 characters. An empty buffer is rejected before p[0] is read.
  if (length == 0 || p[0] > length - 1) return false;
  out->assign(reinterpret_cast<const char*>(p + 1), p[0]);
  return true;
}

// Recursive descent over the host's enable expressions:
//   or := and ('||' and)*     and := unary ('&&' unary)*
//   unary := '!' unary | compare
//   compare := primary (('==' | '!=') primary)?
//   primary := number | name | 'in' '(' or (',' or)+ ')' | '(' or ')'
// Chains of '||', '&&' and 'in' candidates are loops; only nesting recurses, through unary.
class RuleEvaluator {
 public:
  RuleEvaluator(std::string_view text, ColourMode mode, int depth)
      : text_(text), mode_(int(mode)), depth_(depth) {}

  // Parses the whole text once. Text left over after a complete expression is an error, and only
  // the first error that Fail records is reported.
  bool Evaluate(bool* result, std::string* error) {
    const int64_t value = Or();
    SkipSpace();
    if (error_.empty() && pos_ != text_.size()) Fail("unexpected text");
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    *result = value != 0;
    return true;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(uint8_t(text_[pos_]))) ++pos_;
  }
  bool Accept(std::string_view token) {
    SkipSpace();
    // substr clamps at the end of the text, so a tail shorter than the token simply fails to
    // match.
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }
  void Expect(std::string_view token) {
    if (!Accept(token)) Fail("expected '" + std::string(token) + "'");
  }
  // Keeps the first message and moves pos_ to the end, so every caller up the chain stops
  // consuming input; the 0 it returns lets parse functions return it directly.
  int64_t Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
    pos_ = text_.size();
    return 0;
  }

  int64_t Or() {
    int64_t value = And();
    while (error_.empty() && Accept("||")) value = (And() != 0) | (value != 0);
    return value;
  }
  int64_t And() {
    int64_t value = Unary();
    while (error_.empty() && Accept("&&")) value = (Unary() != 0) & (value != 0);
    return value;
  }
  int64_t Unary() {
    // Every parenthesis, 'in' list and '!' nests one level deeper here; a hostile rule
    // must not run the host out of stack.
    if (nesting_ == kMaxNesting) {
      return Fail("nested more than " + std::to_string(kMaxNesting) + " levels deep");
    }
    ++nesting_;
    // '!' yields 1 when its operand is 0 and 0 otherwise.
    const int64_t value = Accept("!") ? Unary() == 0 : Compare();
    --nesting_;
    return value;
  }
  int64_t Compare() {
    const int64_t left = Primary();
    // Only one comparison is taken, so in a == b == c the trailing '== c' is left unparsed and
    // ends up reported as an error.
    if (Accept("==")) return left == Primary();
    if (Accept("!=")) return left != Primary();
    return left;
  }
  int64_t Primary() {
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("unexpected end");
    const char c = text_[pos_];
    if (std::isdigit(uint8_t(c))) {
      int64_t value = 0;
      while (pos_ < text_.size() && std::isdigit(uint8_t(text_[pos_]))) {
        value = value * 10 + (text_[pos_++] - '0');
        // Checking after each digit stops the value long before int64 could overflow; for example,
        // 2147483648 fails on its last digit.
        if (value > INT32_MAX) return Fail("number too large");
      }
      return value;
    }
    if (Accept("(")) {
      const int64_t value = Or();
      Expect(")");
      return value;
    }
    if (std::isalpha(uint8_t(c)) || c == '_') {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && (std::isalnum(uint8_t(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      const std::string_view name = text_.substr(start, pos_ - start);
      // A name is read whole, so 'index' reaches Name and only the bare word 'in' starts a list.
      if (name == "in") return In();
      return Name(name, start);
    }
    return Fail("unexpected character '" + std::string(1, c) + "'");
  }
  // in (value, candidate, ...): whether value equals any candidate.
  int64_t In() {
    Expect("(");
    const int64_t value = Or();
    bool found = false;
    int candidates = 0;
    while (error_.empty() && Accept(",")) {
      // Each candidate is evaluated even after a match, so the rest of the list is still
      // syntax-checked.
      found |= Or() == value;
      ++candidates;
    }
    // A value with no candidates, as in in(x), is rejected.
    if (candidates == 0) return Fail("'in' needs a value and at least one candidate");
    Expect(")");
    return found;
  }
  int64_t Name(std::string_view name, std::size_t at) {
    // The image's mode as its ColourMode index, so it compares directly with the mode constants
    // below; an RGB image gives 3, equal to RGBMode.
    if (name == "PSHOP_ImageMode") return mode_;
    if (name == "PSHOP_ImageDepth") return depth_;
    if (name == "true") return 1;
    if (name == "false") return 0;
    for (int i = 0; i < kModeCount; ++i)
      if (name == kModeConstants[i]) return i;
    // Rewinds to the start of the name so that the error offset points at the name rather than
    // past it.
    pos_ = at;
    return Fail("unknown name '" + std::string(name) + "'");
  }

  // Far beyond any real rule, far below what a thread's stack holds.
  static constexpr int kMaxNesting = 100;

  std::string_view text_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
  int mode_;
  int depth_;
  std::string error_;
};

// The rule as messages quote it: a long one only by its start, so that a hostile list
// cannot fill the screen.
std::string QuotedRule(const std::string& rule) {
  constexpr std::size_t kLongest = 160;
  // Longer rules show only their first 80 characters, followed by the total length.
  if (rule.size() <= kLongest) return "\"" + rule + "\"";
  return "\"" + rule.substr(0, kLongest / 2) + "...\" (" + std::to_string(rule.size()) +
         " characters)";
}

}  // namespace

const char* ColourModeName(ColourMode mode) {
  const int i = int(mode);
  return i >= 0 && i < kModeCount ? kModeNames[i] : "unknown";
}

bool ParsePropertyList(const uint8_t* data, std::size_t size, PluginProperties* out,
                       std::string* error) {
  *out = PluginProperties{};
  auto fail = [error](const std::string& what) {
    *error = "malformed property list: " + what;
    return false;
  };
  // The header is 10 bytes: a 16-bit version, a 32-bit field that must be zero, and a 32-bit
  // property count.
  if (data == nullptr || size < 10) return fail("shorter than its header");
  const unsigned version = unsigned(data[0]) | unsigned(data[1]) << 8;
  if (version != 1 || ReadU32(data + 2) != 0) return fail("unsupported version");
  const uint32_t count = ReadU32(data + 6);
  std::size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = "property " + std::to_string(i + 1);
    // at never exceeds size, so size - at cannot wrap; comparing the remaining bytes avoids
    // overflow in at + 16. A huge count therefore fails at the first missing header.
    if (size - at < 16) return fail(where + " runs past the end");
    const std::string vendor = ReadCode(data + at);
    const std::string key = ReadCode(data + at + 4);
    // Each property header holds a vendor, a key, four bytes that are not read, and then the data
    // length.
    const uint32_t length = ReadU32(data + at + 12);
    at += 16;
    if (length > size - at) return fail(where + " ('" + key + "') runs past the end");
    const uint8_t* p = data + at;
    // at moves past the data before the vendor is checked, so properties of other vendors and
    // unknown keys are skipped whole.
    at += length;
    if (vendor != "8BIM") continue;
    bool ok = true;
    if (key == "kind") {
      ok = length >= 4;
      if (ok) out->kind = ReadCode(p);
    } else if (key == "name") {
      ok = ReadPascal(p, length, &out->name);
    } else if (key == "catg") {
      ok = ReadPascal(p, length, &out->category);
    } else if (key == "vers") {
      ok = length >= 4;
      if (ok) out->version = ReadU32(p);
    } else if (key == "8664") {
      ok = ReadZeroEnded(p, length, &out->entryPoint);
    } else if (key == "mode") {
      // A mode property needs at least 2 bytes; only its first four bytes are kept as mode bits.
      ok = length >= 2;
      out->hasModes = ok;
      for (uint32_t b = 0; ok && b < length && b < 4; ++b) out->modeBits[b] = p[b];
    } else if (key == "enbl") {
      ok = ReadZeroEnded(p, length, &out->enableRule);
    }
    if (!ok) return fail(where + " ('" + key + "') has bad data");
  }
  // Trailing bytes count as malformed, so the declared count must cover the whole list.
  if (at != size) return fail(std::to_string(size - at) + " bytes after the last property");
  // Kind and the 64-bit entry point are required; the other fields may be absent and keep their
  // defaults.
  if (out->kind.empty()) return fail("no plug-in kind");
  if (out->entryPoint.empty()) return fail("no entry point for 64-bit Windows");
  return true;
}

bool EvaluateEnableRule(std::string_view rule, ColourMode mode, int depth, bool* enabled,
                        std::string* error) {
  return RuleEvaluator(rule, mode, depth).Evaluate(enabled, error);
}

EnableVerdict CheckEnabled(const PluginProperties& properties, ColourMode mode, int depth) {
  EnableVerdict verdict;
  const std::string images = std::to_string(depth) + "-bit " + ColourModeName(mode) + " images";
  const int bit = int(mode);
  // Mode bits run from the most significant bit of byte 0 down; RGB (3) tests byte 0 with mask
  // 0x80 >> 3 = 0x10. Without a mode property, every mode passes this step.
  if (properties.hasModes && !(properties.modeBits[bit / 8] & (0x80 >> (bit % 8)))) {
    verdict.message = "the filter \"" + properties.name + "\" does not support " +
                      ColourModeName(mode) + " images";
    return verdict;
  }
  // With no rule, the mode check alone decides.
  if (properties.enableRule.empty()) {
    verdict.enabled = true;
    return verdict;
  }
  bool enabled = false;
  std::string error;
  // A rule that cannot be parsed leaves the filter disabled, with the parse error quoted in the
  // message.
  if (!EvaluateEnableRule(properties.enableRule, mode, depth, &enabled, &error)) {
    verdict.message = "the filter's enable rule " + QuotedRule(properties.enableRule) +
                      " cannot be read: " + error;
    return verdict;
  }
  verdict.enabled = enabled;
  if (!enabled)
    verdict.message = "the filter \"" + properties.name + "\" is disabled for " + images +
                      ": its enable rule " + QuotedRule(properties.enableRule) + " is false";
  return verdict;
}

std::string ResourceSymbolName(std::string_view type, int id) {
  // For example, type "PIPL" and id 16000 give PluginResource_PIPL_16000.
  return "PluginResource_" + std::string(type) + "_" + std::to_string(id);
}

}  // namespace standin
