#include "engine/filelist.h"

#include <strings.h>

#include <cstring>

bool CFileList::Find(const char* folderText, const char* pattern, uint32_t flagWord) {
  folder = folderText != nullptr ? folderText : "";
  if (folder.empty() || folder.back() != '/') folder += '/';
  patternPath = folder + (pattern != nullptr ? pattern : "*.*");
  flags = flagWord;
  return mfFind(patternPath.c_str(),
                [](const mfFindData* data, uintptr_t context) {
                  OnFound(data, reinterpret_cast<CFileList*>(context));
                },
                reinterpret_cast<uintptr_t>(this));
}

bool CFileList::OnFound(const mfFindData* data, CFileList* list) {
  if (data == nullptr || list == nullptr) return false;
  const char* path = data->name.c_str();
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->Matches(i, path)) return true;
  return list->AddFile(path, data->kind);
}

bool CFileList::AddFile(const char* path, int32_t) {
  if (path == nullptr) return true;
  const size_t slash = patternPath.rfind('/');
  const std::string part = slash == std::string::npos ? patternPath : patternPath.substr(slash + 1);
  if (strcasecmp(part.c_str(), "*.*") == 0) {
    items.emplace_back(path);
    return true;
  }
  // The pattern without its leading '*' must end the path, case counting; a
  // path shorter than that suffix cannot match.
  const std::string suffix = part.empty() ? part : part.substr(1);
  const size_t length = std::strlen(path);
  if (length >= suffix.size() && std::memcmp(path + length - suffix.size(), suffix.data(), suffix.size()) == 0)
    items.emplace_back(path);
  return true;
}

const char* CFileList::GetPath(int i) const {
  return i >= 0 && i < GetCount() ? items[size_t(i)].c_str() : nullptr;
}

const char* CFileList::GetFileName(int i) const {
  const char* path = GetPath(i);
  if (path == nullptr) return nullptr;
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool CFileList::RemoveAt(int i) {
  if (i < 0 || i >= GetCount()) return false;
  items.erase(items.begin() + i);
  return true;
}

bool CFileList::Matches(int i, const char* name) const {
  const char* path = GetPath(i);
  return name != nullptr && path != nullptr && strcasecmp(path, name) == 0;
}

bool CFolderList::AddFile(const char* path, int32_t kind) {
  if (path != nullptr && kind == 1) items.emplace_back(path);
  return true;
}
