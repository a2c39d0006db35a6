#include "engine/propreader.h"

#include <cmath>

#include "foundation/debug.h"
#include "foundation/stringid.h"

namespace {

bool Lookup(const CSmPropNode* list, const char* key, uint32_t type, SmPropValue* value) {
  if (list == nullptr || key == nullptr) return false;
  return SM_GetProperty(list, SM_StrToID(key), value) == type;
}

const char* Text(int32_t id) { return id == 0 ? nullptr : SM_IDToStr(id); }

// A key's number as an int: truncated, and held within the int range with a
// log line naming the file (when known) and the key.
int ToInt(float v, const char* file, const char* key) {
  const int n = SmTruncateToInt(v);
  if (static_cast<double>(n) != std::trunc(static_cast<double>(v)))
    debug_message("%s%s%s%s = %g is beyond the range of a whole number; %d is used", file ? "Property file \"" : "",
                  file ? file : "", file ? "\": " : "", key, static_cast<double>(v), n);
  return n;
}

}  // namespace

CPropertyReader::~CPropertyReader() { DeletePropertyFile(file); }

bool CPropertyReader::Open(str path) {
  fileName = path;
  DeletePropertyFile(file);
  file = OpenPropertyFile(fileName.c_str(), MF_READ);
  return file != nullptr;
}

CSmPropList* CPropertyReader::FindTyped(const char* key, uint32_t type, SmPropValue* value) const {
  if (file == nullptr || key == nullptr) return nullptr;
  for (CSmPropList* block = GetNextProps(file, nullptr); block != nullptr; block = GetNextProps(file, block))
    if (Lookup(block, key, type, value)) return block;
  return nullptr;
}

const char* CPropertyReader::GetString(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_STRING, &v) ? Text(v.id) : nullptr;
}

int32_t CPropertyReader::GetID(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_STRING, &v) ? v.id : 0;
}

CSmPropNode* CPropertyReader::GetList(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_LIST, &v) ? v.list : nullptr;
}

int CPropertyReader::GetInt(const char* key, int defaultValue) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_FLOAT, &v) ? ToInt(v.f, fileName.c_str(), key) : defaultValue;
}

float CPropertyReader::GetFloat(const char* key) const {
  SmPropValue v;
  return FindTyped(key, SM_PROP_FLOAT, &v) ? v.f : 0.0f;
}

bool CPropertyReader::SetString(const char* key, const char* text) {
  SmPropValue v;
  CSmPropList* block = FindTyped(key, SM_PROP_STRING, &v);
  if (block == nullptr || text == nullptr) return false;
  SM_SetProperty(block, SM_StrToID(key), SM_PROP_STRING, SmPropValue::Id(SM_StrToID(text)));
  return true;
}

bool CPropertyReader::SetInt(const char* key, int value) { return SetFloat(key, float(value)); }

bool CPropertyReader::SetFloat(const char* key, float value) {
  SmPropValue v;
  CSmPropList* block = FindTyped(key, SM_PROP_FLOAT, &v);
  if (block == nullptr) return false;
  SM_SetProperty(block, SM_StrToID(key), SM_PROP_FLOAT, SmPropValue::Float(value));
  return true;
}

const char* CPropertyReader::ListGetString(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_STRING, &v) ? Text(v.id) : nullptr;
}

int32_t CPropertyReader::ListGetID(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_STRING, &v) ? v.id : 0;
}

int CPropertyReader::ListGetInt(const CSmPropNode* list, const char* key, int defaultValue) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_FLOAT, &v) ? ToInt(v.f, nullptr, key) : defaultValue;
}

float CPropertyReader::ListGetFloat(const CSmPropNode* list, const char* key, float defaultValue) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_FLOAT, &v) ? v.f : defaultValue;
}

CSmPropNode* CPropertyReader::ListGetList(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_LIST, &v) ? v.list : nullptr;
}

const SmPropArray* CPropertyReader::ListGetIDList(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_STRINGARRAY, &v) ? v.array : nullptr;
}

const SmPropArray* CPropertyReader::ListGetFloatArray(const CSmPropNode* list, const char* key) {
  SmPropValue v;
  return Lookup(list, key, SM_PROP_FLOATARRAY, &v) ? v.array : nullptr;
}

bool CPropertyReader::ListSetString(CSmPropNode* list, const char* key, const char* text) {
  SmPropValue v;
  if (!Lookup(list, key, SM_PROP_STRING, &v) || text == nullptr) return false;
  SM_SetProperty(list, SM_StrToID(key), SM_PROP_STRING, SmPropValue::Id(SM_StrToID(text)));
  return true;
}

bool CPropertyReader::ListSetFloat(CSmPropNode* list, const char* key, float value) {
  SmPropValue v;
  if (!Lookup(list, key, SM_PROP_FLOAT, &v)) return false;
  SM_SetProperty(list, SM_StrToID(key), SM_PROP_FLOAT, SmPropValue::Float(value));
  return true;
}
