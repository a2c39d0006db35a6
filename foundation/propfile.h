// Property files (".mpf"): the header "Morvane Property File", then any
// number of top-level "(" ... ")" blocks of property-list text. Block
// splitting counts "(" and ")" only, outside quoted texts (brackets inside a
// comment count); text outside blocks is ignored, and a "//" comment outside
// a block runs to the end of its line.
//
// The first block that holds the key "tblStrings" becomes the file's own
// string table; every other block becomes a property list, and string
// values that name string-table keys ("str..." exactly) are replaced by
// their texts. Blocks are read leniently (a block left open at the end is
// read to the end); a block that cannot be read is logged and left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/korvel_api.h"
#include "foundation/proplist.h"
#include "foundation/str.h"
#include "foundation/stringtable.h"

class KORVEL_API CPropertyFile {
 public:
  CPropertyFile() = default;
  virtual ~CPropertyFile();
  CPropertyFile(const CPropertyFile&) = delete;
  CPropertyFile& operator=(const CPropertyFile&) = delete;

  // Deletes the string table and every list.
  virtual void Clear();
  // Reset, keeps the name and opens it with the file manager (low 16 bits
  // of the mode); true when a handle came back.
  virtual bool Open(const char* name, uint32_t mode);
  // True when the file starts with the 21 header characters.
  virtual bool CheckHeader();
  // Reads and parses the whole open file, then closes it. False (with the
  // reason logged and nothing kept) for a wrong header, an empty body or a
  // table that does not load.
  virtual bool Read();
  // Writes the header and every list in multi-line form to the name in the
  // read-write root. The text goes to a temporary file in the same folder
  // that replaces the target only when everything was written, so a failed
  // write (reported, false) leaves the old file as it was.
  virtual bool Write();
  // Forgets (closes) the file handle and clears.
  virtual void Reset();

  const std::vector<CSmPropList*>& Lists() const { return m_lists; }
  // Appends a list; the file takes it over.
  void AddList(CSmPropList* list) { m_lists.push_back(list); }
  CStringTable* Table() const { return m_table; }
  const str& Name() const { return m_name; }
  // Texts in double quotes read with their own letter case (for files whose
  // texts a person types and reads again: see CSmPropList::Read); set before
  // Read. String-table keys still resolve without regard to case.
  void SetExactTexts(bool exact) { m_exactTexts = exact; }

  // Header text, and the largest file read whole into memory.
  static constexpr char kHeader[] = "Morvane Property File";
  static constexpr uint32_t kHeaderLength = 21;
  static constexpr uint32_t kMaxFileLength = 256u << 20;
  // Nesting levels whose string keys are resolved (the file's list is 1).
  static constexpr int kResolveLevels = 7;

 private:
  void ResolveStrings(CSmPropNode* list, int level);
  void CloseFile();

  mfHandle m_file = 0;
  bool m_ownsTable = true;
  bool m_exactTexts = false;
  CStringTable* m_table = nullptr;
  std::vector<CSmPropList*> m_lists;
  str m_name;
};

// The current user's registry, kept in the settings file (PreferencesFileName):
// a sub-key is the section "Registry\<sub-key>", a value its key, and a
// key's default value (a null or empty value name) the key "@".
//
// RegReadString reads a text value into at most `size` - 1 characters; an
// empty string when the sub-key or the value does not exist, and for a name
// the file cannot hold (a sub-key with "]" or a line break, a value name
// with "=" or a line break; logged). The sound layer reads a sound scheme's
// current file name with it.
KORVEL_API str RegReadString(const char* subKey, const char* valueName, int size);
// Stores a text value; false (logged) for a name the file cannot hold, a
// value with a line break, or a failed write.
KORVEL_API bool RegWriteString(const char* subKey, const char* valueName, const char* value);

extern "C" {

// A new object opened with (name, mode); nothing is read. Null when the
// open fails.
KORVEL_API CPropertyFile* CreatePropertyFile(const char* name, uint32_t mode);
// A new object opened and read; null when either fails. Callers pass mode 1.
KORVEL_API CPropertyFile* OpenPropertyFile(const char* name, uint32_t mode);
// False for a null file.
KORVEL_API bool WritePropertyFile(CPropertyFile* file);
// Deletes the file object with its lists and table; null is ignored.
KORVEL_API void DeletePropertyFile(CPropertyFile* file);
// The first list; null for a null file or one without lists.
KORVEL_API CSmPropList* GetProps(CPropertyFile* file);
// With a null list the first one; otherwise the list after it, null when it
// is the last or not one of this file's.
KORVEL_API CSmPropList* GetNextProps(CPropertyFile* file, CSmPropList* list);
// Appends the list; the file deletes it with itself. Nulls are ignored.
KORVEL_API void AddPropList(CPropertyFile* file, CSmPropList* list);

}  // extern "C"

// Reads the whole file into a text; false when it cannot be opened, is empty,
// is larger than a property file may be or cannot be held. `why` says which.
KORVEL_API bool ReadWholeFile(const char* name, std::string* text, const char** why);

// The file read whole and parsed as one property list (the caller deletes
// it); null when it cannot be opened, is empty or does not parse.
KORVEL_API CSmPropList* ReadPropListFile(const char* fileName);
