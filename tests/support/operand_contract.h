// The operand contract as a table test: every operation is described once (its operands,
// how it reads them, what it refuses) and is then called under every misuse of its
// operands: smaller, larger, negative or empty operands, fewer planes, operands that share
// pixels with the destination in every layout (the same image, a view a row below or a
// column right, a plane of it, an inner rectangle, side by side), destinations that are
// misaligned views, and owned sources where a path reads a frame around the region.
//
// Every image lives in a parent filled with distinct values, so that a write anywhere is
// seen. A call must either throw IppStatus with every parent exactly as it was, or give the
// result that the same call gives on fresh copies of its operands (the out-of-place result)
// while leaving every pixel outside the destination's rectangle as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/vx_image.h"

namespace contract {

enum class Outcome {
  kRefused,  // throws IppStatus, nothing changed
  kServed,   // the out-of-place result
  kEither,   // one of the two
};

// How an operation uses one of its operands.
struct OperandRule {
  int32_t planes = 0;          // conforming plane count; 0: the operation has no such operand
  ImageSize size{-1, -1};      // conforming size; negative: the destination's
  bool fixedPlanes = false;    // fewer planes are refused, not served over the planes both have
  bool exactSize = false;      // a larger operand is refused as well
  bool aliasServed = true;     // the destination may be this very operand
  bool apart = false;          // any pixel shared with the destination is refused
  bool frame = false;          // read with a frame around the region: an owned operand is refused
  bool emptyServed = false;    // an empty operand is a defined case, not a refusal
};

// One row of the table.
struct Operation {
  std::string name;
  ImageSize size{21, 19};  // conforming size of the destination
  int32_t dstPlanes = 1;
  OperandRule a, b;
  bool emptyDstServed = true;  // an empty destination is allocated (false: refused)
  // Outcomes that differ from what the rules give, by misuse name.
  std::map<std::string, Outcome> overrides;
  std::function<void(VxImage& dst, const VxImage& a, const VxImage& b)> run;
};

// Calls op under every misuse and checks each outcome; failures are reported through
// GoogleTest with the misuse's name. Returns the number of calls made.
int CheckContract(const Operation& op);

// CheckContract for every row of a table.
void CheckContract(const std::vector<Operation>& table);

// Names of every misuse CheckContract makes for op (for tables that override them).
std::vector<std::string> MisuseNames(const Operation& op);

}  // namespace contract
