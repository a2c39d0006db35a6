// The list of the property files of one data folder ("aircraft",
// "engines", "propellers", ...): the files of the folder and its
// sub-folders, with one property reader opened on one item at a time. The
// front end chooses from these lists, and a flight looks its aircraft,
// engine and propeller entries up in them (engine/datalookups.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/filelist.h"
#include "engine/propreader.h"
#include "foundation/korvel_api.h"
#include "foundation/str.h"

class KORVEL_API CDataDirectory {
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
