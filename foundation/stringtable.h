// String tables: user-visible texts looked up by key.
//
// A key is the string identifier of a name beginning with "str"; its text is
// a string identifier too. There is one global table (loaded from
// "Strings.mpf" at start-up) and any property file may carry a table of its
// own, which falls back to the global one key by key.
//
// Text form: a property list holding a nested list "tblStrings" whose
// properties are all strings, usually inside a language block:
//   (tblStrings (langBlock (langUS (strOk "OK") langFrench (strOk "D'accord"))))
#pragma once

#include <cstdint>
#include <map>

#include "foundation/korvel_api.h"
#include "foundation/stringid.h"

class KORVEL_API CStringTable {
 public:
  CStringTable() = default;
  virtual ~CStringTable();
  CStringTable(const CStringTable&) = delete;
  CStringTable& operator=(const CStringTable&) = delete;

  // Empties the table, then enters every property of the nested list
  // "tblStrings" of the text (a later key replaces an earlier one). False,
  // with the table empty and the reason logged, when the text does not read,
  // has no nested list "tblStrings", or one of its properties is not a
  // string. Reads at most `length` bytes (stops at a NUL).
  bool Load(const char* text, size_t length);
  bool Load(const char* text);
  void Clear();

  // The text of a key here; when absent, the global table's answer (unless
  // this is the global table); the global table answers the key itself.
  int32_t GetStringID(int32_t key) const;
  // The key when present here, else the global table's answer; the global
  // table answers -1.
  int32_t GetPropStringID(int32_t key) const;
  size_t Size() const { return m_entries.size(); }

  // Reads the file through the file manager (read mode) and makes it the
  // global table; false, with the old global table kept, when the file does
  // not open, is empty or does not load.
  static bool LoadGlobalTable(const char* name);
  static void FreeGlobalTable();
  static CStringTable* GetGlobalTable() { return s_global; }

 private:
  std::map<int32_t, int32_t> m_entries;
  static CStringTable* s_global;
};

// Holders of the table's list name and the loading-screen keys (by screen
// width).
SM_DECLARE_STRID(tblStrings);
SM_DECLARE_STRID(strLoadScreen320);
SM_DECLARE_STRID(strLoadScreen512);
SM_DECLARE_STRID(strLoadScreen640);
SM_DECLARE_STRID(strLoadScreen800);
SM_DECLARE_STRID(strLoadScreen1024);

extern "C" {

// The global table's text for a key: an absent key (or no table) gives the
// key's own name.
KORVEL_API const char* PlatformGetString(int32_t key);
// The global table's GetStringID (the key itself without a table).
KORVEL_API int32_t PlatformGetStringID(int32_t key);
// The global table's GetPropStringID (-1 without a table).
KORVEL_API int32_t PlatformGetPropStringID(int32_t key);

}  // extern "C"
