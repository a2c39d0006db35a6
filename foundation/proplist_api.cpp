// Property lists: the plain functions of the exported interface.
#include "foundation/proplist.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/platform.h"
#include "foundation/stringid.h"

// Plain functions that check their pointers for null and then hand the work to the node or list
// they are given. A null node or list gives 0, a null pointer or, when unparsing, an empty text.
// Setting and adding by name also require a list node and refuse a zero word for array and list
// types.
CSmPropNode* FindPropNode(const CSmPropNode* list, int32_t name) {
  return list ? list->Find(name) : nullptr;
}

int AppendPropList(const CSmPropNode* source, CSmPropNode* destination) {
  if (!source || !destination) return 0;
  destination->AppendCopy(source);
  return 1;
}

namespace {
// Only the low seven bits of the type count here, so 0x80 set on top of an array type still
// matches. A zero float or string id passes, since the test covers just the array and list types.
bool NeedsValue(uint32_t type) {
  type &= 0x7F;
  return type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY || type == SM_PROP_LIST;
}
}  // namespace

extern "C" {

CSmPropList* SM_NewPropList(void) { return CSmPropList::New(); }

CSmPropList* SM_ParsePropList(const char* text) { return CSmPropList::Parse(text); }

CSmPropList* SM_CopyPropList(const CSmPropNode* list) { return CSmPropList::Copy(list); }

int SM_DeletePropList(CSmPropNode* list) {
  if (!list) return 0;
  delete list;
  return 1;
}

const char* SM_UnParsePropList(const CSmPropNode* list) {
  // The result points into this one buffer, which the next call clears, so a caller copies the
  // text before unparsing again.
  static str text;
  text.clear();
  if (list) list->UnParse(text, true, true);
  return text;
}

int SM_GetPropCount(const CSmPropNode* list) { return list ? list->Count() : 0; }

uint32_t SM_GetProperty(const CSmPropNode* list, int32_t name, SmPropValue* value) {
  return list ? list->GetProperty(name, value) : 0;
}

uint32_t SM_GetPropByRef(const CSmPropNode* node, int32_t* name, SmPropValue* value) {
  if (!node) return 0;
  if (name) *name = node->Name();
  if (value)
    *value = node->Type() == SM_PROP_LIST ? SmPropValue::List(const_cast<CSmPropNode*>(node))
                                          : node->Value();
  return node->Type();
}

int SM_SetPropByRef(CSmPropNode* node, uint32_t type, SmPropValue value) {
  if (!node) return 0;
  node->SetValue(type, value);
  return 1;
}

int SM_SetProperty(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value) {
  if (!list || list->Type() != SM_PROP_LIST) return 0;
  if (NeedsValue(type) && value.word == 0) return 0;
  list->SetProperty(name, type, value);
  return 1;
}

int SM_AddProperty(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value) {
  if (!list || list->Type() != SM_PROP_LIST) return 0;
  if (NeedsValue(type) && value.word == 0) return 0;
  list->AddProperty(name, type, value);
  return 1;
}

CSmPropNode* SM_FirstPropRef(const CSmPropNode* list) { return list ? list->First() : nullptr; }

CSmPropNode* SM_NextPropRef(const CSmPropNode* node) { return node ? node->Next() : nullptr; }

// A list gains an unnamed string array; another node has its own value replaced. A string node
// with id 7 given {8, 9} becomes the array {7, 8, 9}, duplicates kept. Old values of other types
// are dropped.
int SM_AddIDList(CSmPropNode* node, const SmPropArray* ids) {
  if (!node || !ids) return 0;
  if (node->Type() == SM_PROP_LIST) {
    node->AddProperty(0, SM_PROP_STRINGARRAY, SmPropValue::Array(const_cast<SmPropArray*>(ids)));
    return 1;
  }
  std::vector<int32_t> all;
  SmPropValue old = node->Value();
  if (node->Type() == SM_PROP_STRING) all.push_back(old.id);
  else if (node->Type() == SM_PROP_STRINGARRAY && old.array)
    all.insert(all.end(), old.array->ids(), old.array->ids() + old.array->count);
  all.insert(all.end(), ids->ids(), ids->ids() + ids->count);
  SmPropArray* a = SmPropArray::Make(all.data(), static_cast<int32_t>(all.size()));
  node->SetValue(SM_PROP_STRINGARRAY, SmPropValue::Array(a));
  // The temporary array belongs to this function and is released after SetValue returns.
  SmPropArray::Free(a);
  return 1;
}

}  // extern "C"
