// Key access to one engine property file, searched across its top-level
// blocks, and to single property lists. A key answers only when it holds the
// wanted type; the setters change values in memory, and Save writes what
// they changed back into the file's own text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

  // A text as the file spells it (the reader keeps every double-quoted
  // text's letter case; see CPropertyFile::SetExactTexts).
  const char* GetString(const char* key) const;
  // A text as a symbol: the identifier SM_StrToID gives its text, so it
  // compares equal to the symbol whatever the letter case.
  int32_t GetID(const char* key) const;
  CSmPropNode* GetList(const char* key) const;
  int GetInt(const char* key, int defaultValue) const;
  float GetFloat(const char* key) const;
  // Sets a text: an empty text takes the key away (there is no empty text in
  // a property file), a key that is a bare name or absent is given the text
  // (absent: in the first block). False, with a log line, for a text that
  // cannot be written as it is (see SM_PropTextWritable).
  bool SetString(const char* key, const char* text);
  bool SetInt(const char* key, int value);
  bool SetFloat(const char* key, float value);
  // Writes what the setters (and the List setters on this file's lists)
  // changed into the file's text as it was read: only the changed values'
  // text is replaced, so comments, layout and every other value stay as
  // they were. False, with a log line, when the file cannot be written; the
  // file is then as it was.
  bool Save();

  static const char* ListGetString(const CSmPropNode* list, const char* key);
  static int32_t ListGetID(const CSmPropNode* list, const char* key);
  static int ListGetInt(const CSmPropNode* list, const char* key, int defaultValue);
  static float ListGetFloat(const CSmPropNode* list, const char* key, float defaultValue);
  static CSmPropNode* ListGetList(const CSmPropNode* list, const char* key);
  static const SmPropArray* ListGetIDList(const CSmPropNode* list, const char* key);
  static const SmPropArray* ListGetFloatArray(const CSmPropNode* list, const char* key);
  // As SetString, within one list.
  static bool ListSetString(CSmPropNode* list, const char* key, const char* text);
  static bool ListSetFloat(CSmPropNode* list, const char* key, float value);

 private:
  // The first block in which the key has the type; its value in *value.
  CSmPropList* FindTyped(const char* key, uint32_t type, SmPropValue* value) const;

  CPropertyFile* file = nullptr;
  str fileName;
  // The file's text and its lists as read, for Save.
  std::string text_;
  std::vector<std::unique_ptr<CSmPropList>> asRead_;
};
