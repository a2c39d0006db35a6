// The lists of data files the user chooses from: one CDataDirectory per data
// folder ("aircraft", "fields", "engines", "propellers", "airfoils"), each
// the property files of the folder and its sub-folders with one property
// reader opened on one item at a time; and CEngineInfo, the engine kinds'
// names and pictures from "EngineInfo.mpf".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "frontend/filelist.h"
#include "frontend/propreader.h"

class CDataDirectory {
 public:
  CDataDirectory() = default;
  virtual ~CDataDirectory();
  CDataDirectory(const CDataDirectory&) = delete;
  CDataDirectory& operator=(const CDataDirectory&) = delete;

  // Lists every file of each sub-folder of the folder that matches the
  // pattern (and, with includeFolderFiles, the folder's own files first),
  // drops the items without "Name" when names are required, and reads every
  // remaining item once to collect the names. The reader stays open on the
  // last item.
  void Scan(const char* folder, bool includeFolderFiles);
  // Lists every file of folder + suffix that matches the pattern, without
  // sub-folders and without dropping items; nothing happens when folder +
  // suffix is the folder already listed.
  virtual void SetDirectory(const char* folder, const char* suffix);
  // Forgets the list; the reader keeps what it has open.
  void Clear();

  // The reader, opened on item i when it is not already (current becomes i,
  // or -1 when the file does not open); the same reader in every case.
  CPropertyReader* GetEntry(int i);
  int GetCount() const { return files != nullptr ? files->GetCount() : 0; }
  // The path of item i, or null.
  const char* GetPath(int i) const { return files != nullptr ? files->GetPath(i) : nullptr; }
  // The "Name" identifiers collected by Scan, in item order.
  const std::vector<int32_t>& GetNames() const { return names; }
  // The "Name" of item i as Scan found it, or 0.
  int32_t GetName(int i) const { return i >= 0 && size_t(i) < names.size() ? names[size_t(i)] : 0; }
  // The reader opened on the first item whose path equals the name without
  // regard to case (every item before it is opened on the way), or null.
  CPropertyReader* Find(const char* fileName);

  int32_t GetCurrent() const { return current; }
  const str& GetFolder() const { return folder; }
  void SetPattern(const char* text) { pattern = text != nullptr ? text : ""; }
  void SetRequireName(bool require) { requireName = require ? 1 : 0; }

 protected:
  CFileList* files = nullptr;
  int32_t current = -1;
  str folder;
  str pattern = "*.mpf";
  uint8_t requireName = 1;
  CPropertyReader reader;
  std::vector<int32_t> names;
};

// "EngineInfo.mpf", held open for the life of the application.
class CEngineInfo : public CPropertyReader {
 public:
  // The "Name" / "Picture" text of the list named after the engine type;
  // empty when the type is null or the list or the text is absent.
  str GetTypeName(const char* type) const;
  str GetTypePicture(const char* type) const;
};

// One line per item of a list: its "Name" text, a tab and its path.
std::string DumpDataDirectory(const CDataDirectory& list);
