// Property lists as a host finds them in a module, and enable rules of any text. A list is
// either refused with a message or read into properties a host can use, and the verdict for
// every image follows from its modes and its rule. A rule either evaluates or is refused
// with a message, the same way for every image; a rule that evaluates keeps its value
// inside parentheses, however deep, and its negation gives the opposite, unless the nesting
// is refused as too deep.
//
// The first byte chooses: below 0x80 the rest is a property list. From 0x80 on, the second
// byte says how deep to nest and the rest is a rule, which also goes into a list of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "standin_host/plugin_properties.h"

namespace {

using fuzzing::Check;
using standin::CheckEnabled;
using standin::ColourMode;
using standin::EvaluateEnableRule;
using standin::ParsePropertyList;
using standin::PluginProperties;

constexpr int kModeCount = 10;
constexpr int kDepths[3] = {8, 16, 32};

// A rule nested no deeper than this must be read; deeper ones may be refused.
constexpr size_t kShallowNesting = 16;

// The rule's outcome for every mode and depth.
struct RuleOutcome {
  bool ok = false;
  bool enabled[kModeCount][3] = {};
};

RuleOutcome EvaluateEverywhere(std::string_view rule) {
  RuleOutcome outcome;
  for (int m = 0; m < kModeCount; ++m) {
    for (int d = 0; d < 3; ++d) {
      bool enabled = false;
      std::string error;
      const bool ok = EvaluateEnableRule(rule, ColourMode(m), kDepths[d], &enabled, &error);
      Check(ok == error.empty(), "a rule's message does not match its outcome");
      if (m == 0 && d == 0) outcome.ok = ok;
      Check(ok == outcome.ok, "whether a rule reads depends on the image");
      outcome.enabled[m][d] = enabled;
    }
  }
  return outcome;
}

// Openings in the text: a bound on how deep the rule itself nests.
size_t Openings(std::string_view rule) {
  size_t n = 0;
  for (char ch : rule) n += ch == '(' || ch == '!';
  return n;
}

// `variant`, which holds `rule` nested `extra` levels deeper, must give `expected` when the
// rule reads, or be refused for its depth.
void CheckVariant(const std::string& variant, std::string_view rule, size_t extra, int mode,
                  int depth, bool expected) {
  bool enabled = false;
  std::string error;
  if (EvaluateEnableRule(variant, ColourMode(mode), depth, &enabled, &error)) {
    Check(enabled == expected, "a nested rule changed its value");
  } else {
    Check(!error.empty(), "a refused rule without a message");
    Check(extra + Openings(rule) > kShallowNesting, "a shallow nesting of a good rule was refused");
  }
}

void CheckList(const uint8_t* data, size_t size) {
  PluginProperties p;
  std::string error;
  if (!ParsePropertyList(data, size, &p, &error)) {
    Check(error.rfind("malformed property list", 0) == 0, "a list refused without its message");
    return;
  }
  Check(p.kind.size() == 4 && !p.entryPoint.empty(), "a list read without kind or entry point");
  Check(p.entryPoint.find('\0') == std::string::npos &&
            p.enableRule.find('\0') == std::string::npos,
        "text read past its end");
  // A list ends with its last property: no shorter list reads.
  PluginProperties shorter;
  Check(!ParsePropertyList(data, size - 1, &shorter, &error), "a list and its prefix both read");

  RuleOutcome rule;
  if (!p.enableRule.empty()) rule = EvaluateEverywhere(p.enableRule);
  for (int m = 0; m < kModeCount; ++m) {
    for (int d = 0; d < 3; ++d) {
      const standin::EnableVerdict v = CheckEnabled(p, ColourMode(m), kDepths[d]);
      Check(v.enabled == v.message.empty(), "a verdict's message does not match it");
      const bool modeOn = !p.hasModes || (p.modeBits[m / 8] & (0x80 >> (m % 8))) != 0;
      const bool ruleOn = p.enableRule.empty() || (rule.ok && rule.enabled[m][d]);
      Check(v.enabled == (modeOn && ruleOn), "a verdict the modes and the rule do not give");
    }
  }
}

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i)));
}

// One property; codes are stored with their characters reversed.
void PutProperty(std::string* out, const char (&key)[5], std::string_view data) {
  *out += "MIB8";
  *out += std::string{key[3], key[2], key[1], key[0]};
  PutU32(out, 0);
  PutU32(out, uint32_t(data.size()));
  *out += data;
}

// A filter's list with `rule` as its enable rule and the modes of `modeBits`.
std::string ListWithRule(std::string_view rule, uint8_t modeBits) {
  std::string list{'\1', '\0'};
  PutU32(&list, 0);
  PutU32(&list, 4);
  PutProperty(&list, "kind", "MFB8");
  PutProperty(&list, "8664", std::string_view("PluginMain\0", 11));
  PutProperty(&list, "mode", std::string{char(modeBits), char(0xC0), '\0', '\0'});
  PutProperty(&list, "enbl", std::string(rule) + '\0');
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  if (pick < 0x80) {
    CheckList(data + 1, size - 1);
    return 0;
  }
  const uint8_t nesting = size > 1 ? data[1] : 0;
  const std::string_view rule(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2),
                              size - std::min<size_t>(size, 2));
  const RuleOutcome outcome = EvaluateEverywhere(rule);
  // Mostly a few levels; from 240 on, 4 to 131072 of them.
  const size_t levels = nesting < 240 ? nesting % 4 : size_t(1) << (nesting - 238);
  if (outcome.ok) {
    const int mode = pick % kModeCount;
    const int d = (pick / kModeCount) % 3;
    const bool value = outcome.enabled[mode][d];
    CheckVariant(std::string(levels, '(') + std::string(rule) + std::string(levels, ')'), rule,
                 levels, mode, kDepths[d], value);
    CheckVariant("!(" + std::string(rule) + ")", rule, 2, mode, kDepths[d], !value);
  }
  const std::string list = ListWithRule(rule, uint8_t(pick ^ nesting));
  CheckList(reinterpret_cast<const uint8_t*>(list.data()), list.size());
  return 0;
}
