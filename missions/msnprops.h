// Small readers over property lists shared by the mission's files: every
// reader checks the node's type and, for arrays, the count it needs.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace msn {

// The identifier of a fixed key, resolved once.
#define MSN_KEY(name)                       \
  ([]() -> int32_t {                        \
    static CSmStrID holder(#name);          \
    return holder.GetID();                  \
  }())

// The node of a key, or null (also for a null list).
inline const CSmPropNode* Find(const CSmPropNode* list, int32_t key) {
  return list && key ? list->Find(key) : nullptr;
}

// A number: true when the key is present; the value is the float of a
// float node and 0 for a node of any other type.
inline bool GetNumber(const CSmPropNode* list, int32_t key, float* out) {
  const CSmPropNode* n = Find(list, key);
  if (!n) return false;
  *out = n->Type() == SM_PROP_FLOAT ? n->Value().f : 0.0f;
  return true;
}

// A number truncated toward zero into an int (saturating at the int range).
inline int Truncate(float v) { return SmTruncateToInt(v); }

inline bool GetInt(const CSmPropNode* list, int32_t key, int* out) {
  float v;
  if (!GetNumber(list, key, &v)) return false;
  *out = Truncate(v);
  return true;
}

// A text: true when the key is present; the text of an identifier node,
// empty for any other type (an empty quoted string reads as a bare name).
inline bool GetText(const CSmPropNode* list, int32_t key, std::string* out) {
  const CSmPropNode* n = Find(list, key);
  if (!n) return false;
  out->clear();
  if (n->Type() == SM_PROP_STRING) {
    const char* s = SM_IDToStr(n->Value().id);
    if (s) *out = s;
  }
  return true;
}

// A nested list, or null.
inline const CSmPropNode* GetList(const CSmPropNode* list, int32_t key) {
  const CSmPropNode* n = Find(list, key);
  return n && n->Type() == SM_PROP_LIST ? n : nullptr;
}

// A float array of at least `need` values directly under the key, or null.
inline const SmPropArray* GetFloats(const CSmPropNode* list, int32_t key, int need) {
  const CSmPropNode* n = Find(list, key);
  if (!n || n->Type() != SM_PROP_FLOATARRAY) return nullptr;
  const SmPropArray* a = n->Value().array;
  return a && a->count >= need ? a : nullptr;
}

// The float array that is the first item of a nested list under the key
// (the form "key (x y z)"), with at least `need` values; null otherwise.
inline const SmPropArray* GetFirstFloats(const CSmPropNode* list, int32_t key, int need) {
  const CSmPropNode* l = GetList(list, key);
  const CSmPropNode* first = l ? l->First() : nullptr;
  if (!first || first->Type() != SM_PROP_FLOATARRAY) return nullptr;
  const SmPropArray* a = first->Value().array;
  return a && a->count >= need ? a : nullptr;
}

}  // namespace msn
