// The view commands of the tick's command list and how the views read them:
// digital commands are floats held while their integer part is not 0;
// "integer" commands arrive as bare names (or as numbers); the walk-position
// commands carry a number that is truncated. The names are the holders of
// foundation/commands.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/commands.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace viewcmd {

// The identifier of a command's holder (interned on first use).
inline int32_t Id(CSmStrID& holder) { return holder.GetID(); }

inline bool IsFloat(const CSmPropNode* n) { return n->Type() == SM_PROP_FLOAT; }
inline bool IsInteger(const CSmPropNode* n) {
  return n->Type() == SM_PROP_FLAG || n->Type() == SM_PROP_POINTER;
}
// A digital command: held while the integer part of its value is not 0.
inline bool Held(const CSmPropNode* n) {
  const float v = n->Value().f;
  return std::isfinite(v) && std::trunc(v) != 0.0f;
}
// The value truncated toward zero; -1 for a value that is no number or far
// outside any index.
inline int Truncated(const CSmPropNode* n) {
  const float v = n->Value().f;
  return std::isfinite(v) && std::fabs(v) < 1e6f ? int(v) : -1;
}

}  // namespace viewcmd
