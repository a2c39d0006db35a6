// Key access to one engine property file, searched across its top-level
// blocks, and to single property lists. A key answers only when it holds the
// wanted type; the setters change existing values of that type in memory.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/str.h"

class KORVEL_API CPropertyReader {
 public:
  CPropertyReader() = default;
  virtual ~CPropertyReader();
  CPropertyReader(const CPropertyReader&) = delete;
  CPropertyReader& operator=(const CPropertyReader&) = delete;

  // Remembers the name, drops any open file and reads the path; true when
  // the file was read.
  bool Open(str path);
  bool IsOpen() const { return file != nullptr; }
  const str& FileName() const { return fileName; }
  CPropertyFile* File() const { return file; }

  const char* GetString(const char* key) const;
  int32_t GetID(const char* key) const;
  CSmPropNode* GetList(const char* key) const;
  int GetInt(const char* key, int defaultValue) const;
  float GetFloat(const char* key) const;
  bool SetString(const char* key, const char* text);
  bool SetInt(const char* key, int value);
  bool SetFloat(const char* key, float value);

  static const char* ListGetString(const CSmPropNode* list, const char* key);
  static int32_t ListGetID(const CSmPropNode* list, const char* key);
  static int ListGetInt(const CSmPropNode* list, const char* key, int defaultValue);
  static float ListGetFloat(const CSmPropNode* list, const char* key, float defaultValue);
  static CSmPropNode* ListGetList(const CSmPropNode* list, const char* key);
  static const SmPropArray* ListGetIDList(const CSmPropNode* list, const char* key);
  static const SmPropArray* ListGetFloatArray(const CSmPropNode* list, const char* key);
  static bool ListSetString(CSmPropNode* list, const char* key, const char* text);
  static bool ListSetFloat(CSmPropNode* list, const char* key, float value);

 private:
  // The first block in which the key has the type; its value in *value.
  CSmPropList* FindTyped(const char* key, uint32_t type, SmPropValue* value) const;

  CPropertyFile* file = nullptr;
  str fileName;
};
