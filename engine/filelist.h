// The relative paths that the file manager finds in one folder for one
// pattern ("*.mpf"; "*.*" when none), each path once, in the order found
// (disk first, then the archives). CFolderList keeps folders only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/korvel_api.h"

class KORVEL_API CFileList {
 public:
  CFileList() = default;
  virtual ~CFileList() = default;

  // Searches folder/pattern and adds what is found; several calls add to
  // the same list. Answers what the file manager answers (false).
  virtual bool Find(const char* folder, const char* pattern, uint32_t flags);
  // Adds the path when it fits the pattern; true.
  virtual bool AddFile(const char* path, int32_t kind);
  static bool OnFound(const mfFindData* data, CFileList* list);

  const char* GetPath(int i) const;
  const char* GetFileName(int i) const;
  int GetCount() const { return int(items.size()); }
  bool RemoveAt(int i);
  bool Matches(int i, const char* name) const;

 protected:
  std::vector<std::string> items;
  uint32_t flags = 0;
  std::string patternPath;
  std::string folder;
};

class KORVEL_API CFolderList : public CFileList {
 public:
  bool AddFile(const char* path, int32_t kind) override;
};
