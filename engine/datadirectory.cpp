/*
 * Lists property files by pattern and reads them through one shared reader. GetEntry reopens the
 * reader only when the item asked for differs from current, so a pointer from an earlier call
 * shows the new item afterwards. Scan and SetDirectory replace the list and reset current, because
 * an old index means nothing in a new list.
 */
#include "engine/datadirectory.h"

#include <strings.h>

#include <string>

CDataDirectory::~CDataDirectory() { delete files; }

void CDataDirectory::Clear() {
  delete files;
  files = nullptr;
  current = -1;
  folder = "";
  names.clear();
}

void CDataDirectory::Scan(const char* folderText, bool includeFolderFiles) {
  folder = "";
  delete files;
  files = nullptr;
  current = -1;
  names.clear();
  const char* base = folderText != nullptr ? folderText : "";

  CFolderList folders;
  folders.Find(base, nullptr, 0);

  files = new CFileList;
  if (includeFolderFiles) files->Find(base, pattern.c_str(), 0);
  for (int i = 0; i < folders.GetCount(); ++i) files->Find(folders.GetPath(i), pattern.c_str(), 0);

  if (requireName) {
    // Every item is examined, also the one that moves into the place of a
    // removed one.
    for (int i = 0; i < files->GetCount();) {
      CPropertyReader* item = GetEntry(i);
      if (current == i && item->GetID("Name") != 0) {
        ++i;
        continue;
      }
      // After a removal the next file takes index i. Were current still i, GetEntry(i) would skip
      // the open and test the removed file's data again.
      if (current == i) current = -1;
      files->RemoveAt(i);
    }
  }
  for (int i = 0; i < files->GetCount(); ++i) names.push_back(GetEntry(i)->GetID("Name"));
  folder = base;
}

void CDataDirectory::SetDirectory(const char* folderText, const char* suffix) {
  const std::string wanted = std::string(folderText != nullptr ? folderText : "") + (suffix != nullptr ? suffix : "");
  // Scan sets folder too, so after Scan("engines", true) a call for "engines" keeps the scanned
  // list, sub-folders included.
  if (wanted == folder.c_str()) return;
  delete files;
  files = new CFileList;
  current = -1;
  names.clear();
  files->Find(wanted.c_str(), pattern.c_str(), 0);
  folder = wanted.c_str();
}

CPropertyReader* CDataDirectory::GetEntry(int i) {
  if (i != current && files != nullptr) {
    const char* path = files->GetPath(i);
    if (path != nullptr && reader.Open(str(path)))
      current = i;
    else
      current = -1;
  }
  return &reader;
}

CPropertyReader* CDataDirectory::Find(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  for (int i = 0; i < GetCount(); ++i) {
    CPropertyReader* item = GetEntry(i);
    if (strcasecmp(item->FileName().c_str(), fileName) == 0) return item;
  }
  return nullptr;
}
