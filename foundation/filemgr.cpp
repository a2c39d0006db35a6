#include "foundation/filemgr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/asyncreader.h"
#include "foundation/mfreport.h"
#include "foundation/mfpath.h"

namespace {

// Longest name the manager accepts.
constexpr size_t kMaxName = 65535;
// Block size of mfCopyFile.
constexpr uint32_t kCopyBlock = 8192;
// Archives per read root: "data32.zpk" down to "data1.zpk".
constexpr int kArchiveCount = 32;

struct CFileManager {
  uint8_t users = 0;
  std::string roRoot;
  std::string altRoot;
  std::string rwRoot;
  std::vector<std::unique_ptr<PackFile>> archives;
  bool archivesPending = true;
  std::map<mfHandle, std::unique_ptr<mfFile>> handles;
  // The files written into a read-write root (each the root and the
  // confined name, in lower case): reads and listings find them where they
  // were written, even when the read-write root is not the read-only one.
  // A root that moves finds only what was written into it. The names that
  // mfReplaceFile and mfCopyFile wrote (the person's own data) are kept in
  // the root's list file too, so that the next run finds them as well.
  std::set<std::string> written;
  std::set<std::string> listedRoots;  // roots whose list file was read
  std::set<std::string> lasting;      // names known to be in their root's list file
  // Handles opened for writing (their close is a change, see mfChangeCount).
  std::set<mfHandle> writers;
};

// The list file of a read-write root: the names of the saved files, one a
// line. Hidden, as listings leave out names beginning with '.'.
constexpr char kWrittenList[] = ".written-files";

// Guards the manager's state. Recursive: reporting a refused name writes the
// log, which opens its file through the manager.
std::recursive_mutex g_lock;
CFileManager* g_mgr = nullptr;
// Counts the managers made, so a listing notices when its callback ended the
// manager (and perhaps made a new one).
uint64_t g_generation = 0;
std::atomic<uint32_t> g_uniqueCounter{0};

// Holds the manager's lock for one call; reports made meanwhile are written
// after the lock is released.
class Guard {
 public:
  explicit Guard(std::recursive_mutex& lock) : m_lock(lock) {
    m_lock.lock();
    mfReport::Enter();
  }
  ~Guard() {
    m_lock.unlock();
    mfReport::Leave();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::recursive_mutex& m_lock;
};

bool NameFits(const char* name) {
  if (!name) return false;
  if (::strnlen(name, kMaxName + 1) > kMaxName) {
    mfReport::Say("File name refused: longer than %zu characters", kMaxName);
    return false;
  }
  return true;
}

// The operating-system path of a name in the read-write root, or false (with
// a logged reason) when the name would leave the root.
bool WriteTarget(const char* name, std::string& path) {
  if (g_mgr->rwRoot.empty()) return false;
  // A name that ends in a separator, "." or ".." names a folder, never the
  // file that the name without it would be.
  std::string_view n(name);
  const size_t cut = n.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? n : n.substr(cut + 1);
  if (!n.empty() && (last.empty() || last == "." || last == "..")) {
    mfReport::Say("File name \"%s\" refused: it names a folder, not a file", name);
    return false;
  }
  std::string relative;
  if (!mfPath::ConfineRelative(name, relative) || relative.empty()) {
    mfReport::Say("File name \"%s\" refused: it does not name a file inside the read-write root", name);
    return false;
  }
  mfPath::Resolve(g_mgr->rwRoot, relative, path);
  return true;
}

// A name confined to the roots, or false (with a logged reason) when it
// would climb out of them or is absolute.
bool ReadName(const char* name, std::string& relative) {
  // Data name some files from the top of the tree ("/GUI/Art/..."): a
  // leading separator means the root itself.
  while (*name == '/' || *name == '\\') ++name;
  if (mfPath::ConfineRelative(name, relative) && !relative.empty()) return true;
  mfReport::Say("File name \"%s\" refused: it does not name a file inside the data roots", name);
  return false;
}

// Resolves a confined name under a read root; true when it exists there.
bool ReadTarget(const std::string& root, const std::string& relative, std::string& path) {
  if (root.empty()) return false;
  return mfPath::Resolve(root, relative, path);
}

std::string WrittenKey(const std::string& relative) {
  std::string key = g_mgr->rwRoot + '\n' + relative;
  for (char& c : key) c = mfPath::Lower(c);
  return key;
}

// Counts the changes of what reads may find: see mfChangeCount.
std::atomic<uint32_t> g_changes{0};

// Reads the list file of the current read-write root once.
void ReadWrittenList() {
  const std::string& root = g_mgr->rwRoot;
  if (root.empty() || root == g_mgr->roRoot || !g_mgr->listedRoots.insert(root).second) return;
  std::string path;
  mfPath::Resolve(root, kWrittenList, path);
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  char line[kMaxName + 2];
  while (std::fgets(line, sizeof line, f)) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    std::string relative;
    std::string onDisk;
    if (mfPath::ConfineRelative(name.c_str(), relative) && !relative.empty() && mfPath::Resolve(root, relative, onDisk))
      g_mgr->written.insert(WrittenKey(relative));
  }
  std::fclose(f);
}

bool IsWritten(const std::string& relative) {
  ReadWrittenList();
  return g_mgr->written.count(WrittenKey(relative)) != 0;
}

// Keeps or forgets that the name was written into the read-write root;
// `lasting` also adds it to the root's list file.
void NoteWritten(const char* name, bool written, bool lasting = false) {
  g_changes.fetch_add(1);
  std::string relative;
  if (!mfPath::ConfineRelative(name, relative) || relative.empty()) return;
  ReadWrittenList();
  if (!written) {
    g_mgr->written.erase(WrittenKey(relative));
    return;
  }
  const bool known = !g_mgr->written.insert(WrittenKey(relative)).second;
  if (!lasting || g_mgr->rwRoot == g_mgr->roRoot) return;
  // The list file is read on every start: a name already listed (this run
  // or before) is not added twice.
  std::set<std::string>& listed = g_mgr->lasting;
  const std::string key = WrittenKey(relative);
  if (known && listed.count(key)) return;
  std::string path;
  mfPath::Resolve(g_mgr->rwRoot, kWrittenList, path);
  std::string text;
  if (std::FILE* in = std::fopen(path.c_str(), "r")) {
    char line[kMaxName + 2];
    while (std::fgets(line, sizeof line, in)) {
      std::string entry(line);
      while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
      std::string r;
      if (mfPath::ConfineRelative(entry.c_str(), r) && WrittenKey(r) == key) {
        listed.insert(key);
        std::fclose(in);
        return;
      }
    }
    std::fclose(in);
  }
  if (std::FILE* out = std::fopen(path.c_str(), "a")) {
    std::fprintf(out, "%s\n", relative.c_str());
    std::fclose(out);
    listed.insert(key);
  }
}

void BuildArchives() {
  if (!g_mgr->archivesPending) return;
  // Marked built first: an archive that reports a fault writes the log,
  // which comes back here.
  g_mgr->archivesPending = false;
  auto addFrom = [](const std::string& root) {
    if (root.empty()) return;
    for (int n = kArchiveCount; n >= 1; --n) {
      std::string path;
      const std::string name = "data" + std::to_string(n) + ".zpk";
      if (!mfPath::Resolve(root, name, path)) continue;
      auto archive = std::make_unique<PackFile>();
      if (archive->Open(path.c_str(), MF_READ)) g_mgr->archives.push_back(std::move(archive));
    }
  };
  addFrom(g_mgr->roRoot);
  if (g_mgr->altRoot != g_mgr->roRoot) addFrom(g_mgr->altRoot);
}

bool IsWriteMode(uint32_t mode) {
  // Creating, updating and temporary files change the disk: they belong in
  // the read-write root whatever the read bit says.
  return !(mode & MF_READ) || (mode & (MF_CREATE | MF_UPDATE | MF_TEMPORARY));
}

std::unique_ptr<mfFile> OpenDisk(const std::string& path, uint32_t mode) {
  auto file = std::make_unique<mfFile>();
  if (!file->Open(path.c_str(), mode)) return nullptr;
  return file;
}

std::unique_ptr<mfFile> OpenObject(const char* name, uint32_t mode) {
  if (!g_mgr || !NameFits(name)) return nullptr;
  std::string path;
  if (IsWriteMode(mode)) {
    if (!WriteTarget(name, path)) return nullptr;
    auto file = OpenDisk(path, mode);
    if (file && !(mode & MF_TEMPORARY)) NoteWritten(name, true);
    return file;
  }
  std::string relative;
  if (!ReadName(name, relative)) return nullptr;
  // A file this run wrote (the free-flight mission, say) is read back from
  // where it was written.
  if (g_mgr->rwRoot != g_mgr->roRoot && !g_mgr->rwRoot.empty() && IsWritten(relative) &&
      ReadTarget(g_mgr->rwRoot, relative, path))
    if (auto file = OpenDisk(path, mode)) return file;
  // Only reads need the archives. A write (the log, say) made while the
  // roots are still being set must not fix the list before the read-only
  // root is known.
  BuildArchives();
  if (ReadTarget(g_mgr->roRoot, relative, path))
    if (auto file = OpenDisk(path, mode)) return file;
  std::string_view member(name);
  if (member.substr(0, 2) == "./") member.remove_prefix(2);
  for (auto& archive : g_mgr->archives)
    if (mfFile* file = archive->OpenMember(member)) return std::unique_ptr<mfFile>(file);
  if (ReadTarget(g_mgr->altRoot, relative, path))
    if (auto file = OpenDisk(path, mode)) return file;
  return nullptr;
}

mfHandle Enter(std::unique_ptr<mfFile> file) {
  if (!file) return 0;
  const mfHandle handle = file->Handle();
  g_mgr->handles.emplace(handle, std::move(file));
  return handle;
}

mfFile* Find(mfHandle handle) {
  if (!g_mgr || !handle) return nullptr;
  auto it = g_mgr->handles.find(handle);
  return it == g_mgr->handles.end() ? nullptr : it->second.get();
}

bool SetRoot(std::string CFileManager::*root, const char* path) {
  Guard guard(g_lock);
  if (!g_mgr) return false;
  g_mgr->*root = mfPath::NormaliseRoot(path ? path : "");
  g_changes.fetch_add(1);
  return true;
}

// Creates an empty file prefix + hexadecimal digits + ".tmp" in folder (with
// a trailing '/'); answers its name, empty when none could be made.
std::string MakeTempName(const std::string& folder, const char* prefix) {
  const uint32_t seed = uint32_t(::getpid()) * 2654435761u ^ uint32_t(::time(nullptr));
  for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
    const uint32_t unique = ((seed + g_uniqueCounter.fetch_add(1)) & 0xFFFF);
    if (!unique) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%s%X.tmp", prefix, unsigned(unique));
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

mfFile* mfGetFile(mfHandle handle) {
  Guard guard(g_lock);
  return Find(handle);
}

extern "C" {

bool mfCreateManager(void) {
  Guard guard(g_lock);
  if (g_mgr && g_mgr->users == 0xFF) return false;
  if (!g_mgr) {
    g_mgr = new CFileManager;
    ++g_generation;
    g_changes.fetch_add(1);
    CreateAsyncReader();
  }
  ++g_mgr->users;
  return true;
}

void mfDestroyManager(void) {
  // The read worker stops before any file goes, and outside the manager's
  // lock: a completion routine may still call into the manager.
  {
    Guard guard(g_lock);
    if (!g_mgr) return;
    if (g_mgr->users > 1) {
      --g_mgr->users;
      return;
    }
  }
  DestroyAsyncReader();
  Guard guard(g_lock);
  if (!g_mgr) return;
  if (--g_mgr->users) return;
  CFileManager* mgr = g_mgr;
  g_mgr = nullptr;
  // Files first (members read through their archives' streams), then the
  // archives.
  mgr->handles.clear();
  mgr->archives.clear();
  delete mgr;
  mfPath::ClearCache();
}

bool mfSetRORoot(const char* path) { return SetRoot(&CFileManager::roRoot, path); }
bool mfSetROAltRoot(const char* path) { return SetRoot(&CFileManager::altRoot, path); }
bool mfSetRWRoot(const char* path) { return SetRoot(&CFileManager::rwRoot, path); }

mfHandle mfOpenFile(const char* name, uint32_t mode) {
  Guard guard(g_lock);
  const mfHandle handle = Enter(OpenObject(name, mode));
  if (handle && IsWriteMode(mode)) g_mgr->writers.insert(handle);
  return handle;
}

uint32_t mfChangeCount(void) { return g_changes.load(); }

bool mfClose(mfHandle handle) {
  Guard guard(g_lock);
  mfFile* file = Find(handle);
  if (!file) return false;
  const bool closed = file->Close();
  // A file that refused but is still open keeps its handle so the caller may
  // try again; one whose stream is gone is forgotten either way.
  if (!closed && file->Stream() && file->IsOpen()) return false;
  g_mgr->handles.erase(handle);
  // What was written is on the disk now.
  if (g_mgr->writers.erase(handle)) g_changes.fetch_add(1);
  return closed;
}

uint32_t mfRead(mfHandle handle, void* buffer, uint32_t length) {
  mfFile* file = mfGetFile(handle);
  return file ? file->Read(buffer, length, nullptr) : 0;
}

uint32_t mfWrite(mfHandle handle, const void* buffer, uint32_t length) {
  mfFile* file = mfGetFile(handle);
  return file ? file->Write(buffer, length) : 0;
}

uint32_t mfSeek(mfHandle handle, int32_t offset, uint32_t origin) {
  mfFile* file = mfGetFile(handle);
  return file ? file->Seek(offset, origin) : 0;
}

uint32_t mfGetLength(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->GetLength() : 0;
}

uint32_t mfTell(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->Tell() : 0;
}

bool mfIsEOF(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->IsEOF() : false;
}

int32_t mfFlush(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->Flush() : -1;
}

uint32_t mfReadAsync(mfHandle handle, void* buffer, uint32_t length, mfReadRequest* request) {
  mfFile* file = mfGetFile(handle);
  return file ? file->Read(buffer, length, request) : 0;
}

uint32_t mfGetFileCRCSlowh(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->CRCSlow() : 0;
}

uint32_t mfGetFileCRCSlowhNet(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->CRCNet() : 0;
}

uint32_t mfGetFileCRCQuickh(mfHandle handle) {
  mfFile* file = mfGetFile(handle);
  return file ? file->CRCQuick() : 0;
}

bool mfFileExists(const char* name) {
  Guard guard(g_lock);
  return OpenObject(name, MF_READ) != nullptr;
}

bool mfIsOnDisk(const char* name) {
  Guard guard(g_lock);
  auto file = OpenObject(name, MF_READ);
  return file && file->IsOpen();
}

uint32_t mfGetFileCRCSlow(const char* name) {
  Guard guard(g_lock);
  auto file = OpenObject(name, MF_READ);
  return file ? file->CRCSlow() : 0;
}

uint32_t mfGetFileCRCSlowNet(const char* name) {
  Guard guard(g_lock);
  auto file = OpenObject(name, MF_READ);
  return file ? file->CRCNet() : 0;
}

bool mfLocateFile(char* name, uint32_t size) {
  Guard guard(g_lock);
  // The name must end inside the buffer it is given in.
  if (!name || !size || ::strnlen(name, size) == size) return false;
  auto file = OpenObject(name, MF_READ);
  if (!file) return false;
  const std::string& path = file->Path();
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(name, path.data(), n);
  name[n] = '\0';
  return true;
}

bool mfDeleteFile(const char* name) {
  Guard guard(g_lock);
  if (!g_mgr || !name || !*name || !NameFits(name)) return false;
  std::string path;
  if (!WriteTarget(name, path)) return false;
  if (::unlink(path.c_str()) != 0) return false;
  NoteWritten(name, false);
  return true;
}

bool mfCopyFile(const char* from, const char* to) {
  Guard guard(g_lock);
  if (!g_mgr || !to || !NameFits(to)) return false;
  auto source = OpenObject(from, MF_READ);
  if (!source) return false;
  std::string targetPath;
  if (!WriteTarget(to, targetPath)) return false;
  // Opening the target truncates it: when it is the source itself (or the
  // archive the source lies in), the data would be lost.
  struct stat a, b;
  if (source->Stream() && ::fstat(::fileno(source->Stream()), &a) == 0 && ::stat(targetPath.c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    mfReport::Say("Copy of \"%s\" refused: the target \"%s\" is the source itself", from, to);
    return false;
  }
  auto target = OpenDisk(targetPath, MF_CREATE);
  if (!target) return false;
  NoteWritten(to, true, true);
  std::vector<unsigned char> block(kCopyBlock);
  bool ok = true;
  for (;;) {
    const uint32_t got = source->Read(block.data(), kCopyBlock);
    if (got && target->Write(block.data(), got) != got) {
      ok = false;
      break;
    }
    if (got < kCopyBlock) break;
  }
  if (target->Flush() != 0) ok = false;
  if (!target->Close()) ok = false;
  if (!ok) mfReport::Say("Copy of \"%s\" to \"%s\" failed while writing", from, to);
  return ok;
}

}  // extern "C"

bool mfPrepareWrite(const char* name, std::string* path) {
  Guard guard(g_lock);
  if (!g_mgr || !name || !path || !NameFits(name) || !WriteTarget(name, *path)) return false;
  const std::string folder = mfPath::FolderPart(*path);
  if (!folder.empty() && !mfPath::IsFolder(folder) && !mfPath::CreateFolders(folder)) return false;
  NoteWritten(name, true, true);
  return true;
}

extern "C" {

bool mfCreateUniqueFilename(const char* folder, str* name) {
  Guard guard(g_lock);
  if (!g_mgr || !name || g_mgr->rwRoot.empty()) return false;
  if (!folder) folder = "";
  if (!NameFits(folder)) return false;
  std::string relative;
  if (!mfPath::ConfineRelative(folder, relative)) {
    mfReport::Say("Folder \"%s\" refused: it does not lie inside the read-write root", folder);
    return false;
  }
  std::string path;
  mfPath::Resolve(g_mgr->rwRoot, relative, path);
  if (!path.empty() && path.back() != '/') path += '/';
  if (!mfPath::IsFolder(path) && !mfPath::CreateFolders(path)) return false;
  const std::string file = MakeTempName(path, "_");
  if (file.empty()) return false;
  ::unlink((path + file).c_str());
  const std::string result = relative.empty() ? file : relative + "/" + file;
  *name = str(result.c_str(), int(result.size()));
  return true;
}

mfHandle mfCreateTempFile(void) {
  Guard guard(g_lock);
  if (!g_mgr || g_mgr->rwRoot.empty()) return 0;
  const std::string file = MakeTempName(g_mgr->rwRoot, "dog");
  if (file.empty()) return 0;
  const mfHandle handle = Enter(OpenObject(file.c_str(), MF_CREATE | MF_TEMPORARY));
  if (!handle) ::unlink((g_mgr->rwRoot + file).c_str());
  return handle;
}

bool mfFind(const char* pattern, mfFindCallback callback, uintptr_t context) {
  Guard guard(g_lock);
  if (!g_mgr || !pattern || !callback || !NameFits(pattern)) return false;
  const uint64_t generation = g_generation;

  // A pattern that climbs out of the roots lists nothing.
  std::string confined;
  if (!mfPath::ConfineRelative(pattern, confined)) {
    mfReport::Say("Search \"%s\" refused: it does not stay inside the data roots", pattern);
    return false;
  }
  // Disk: the read-only root, and the files written into the read-write
  // root (read from there, as mfOpenFile reads them).
  {
    const std::string slashed = mfPath::ToSlashes(pattern);
    const std::string folder = mfPath::FolderPart(slashed);
    const std::string filter = slashed.substr(folder.size());
    // Each name with the folder it is read from.
    std::vector<std::pair<std::string, std::string>> names;
    auto listFolder = [&](const std::string& root, bool writtenOnly) {
      std::string folderPath;
      if (root.empty() || !mfPath::Resolve(root, folder, folderPath) || !mfPath::IsFolder(folderPath)) return;
      if (!folderPath.empty() && folderPath.back() != '/') folderPath += '/';
      std::string confinedFolder;
      mfPath::ConfineRelative(folder.c_str(), confinedFolder);
      if (DIR* dir = ::opendir(folderPath.c_str())) {
        while (struct dirent* e = ::readdir(dir)) {
          if (e->d_name[0] == '.' || !mfPath::WildMatch(filter, e->d_name)) continue;
          const std::string n = e->d_name;
          if (writtenOnly && !IsWritten(confinedFolder.empty() ? n : confinedFolder + "/" + n)) continue;
          auto same = std::find_if(names.begin(), names.end(),
                                   [&](const auto& x) { return mfPath::CompareNoCase(x.first, n) == 0; });
          if (same != names.end()) {
            same->second = folderPath;  // the written file is the one read
            continue;
          }
          names.emplace_back(n, folderPath);
        }
        ::closedir(dir);
      }
    };
    listFolder(g_mgr->roRoot, false);
    if (g_mgr->rwRoot != g_mgr->roRoot) listFolder(g_mgr->rwRoot, true);
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return mfPath::CompareNoCase(a.first, b.first) < 0; });
    for (const auto& [n, folderPath] : names) {
      {
        struct stat st;
        if (::stat((folderPath + n).c_str(), &st) != 0) continue;
        mfFindData data;
        data.kind = S_ISDIR(st.st_mode) ? 1 : 2;
        data.size = uint32_t(st.st_size);
        data.time = int32_t(st.st_mtime);
        const std::string reported = folder + n;
        data.name = str(reported.c_str(), int(reported.size()));
        callback(&data, context);
        if (!g_mgr || g_generation != generation) return false;
      }
    }
  }

  BuildArchives();
  for (auto& archive : g_mgr->archives) {
    PackFindState state;
    PackFindItem item;
    for (bool more = archive->FindFirst(pattern, state, item); more; more = archive->FindNext(state, item)) {
      mfFindData data;
      data.kind = int32_t(item.kind);
      data.size = item.size;
      data.time = int32_t(item.time);
      data.name = str(item.name.c_str(), int(item.name.size()));
      data.pattern = str(pattern);
      callback(&data, context);
      if (!g_mgr || g_generation != generation) return false;  // the callback ended the manager
    }
  }
  return false;
}

void GetFileBaseName(const char* path, char* out) {
  if (!out) return;
  if (!path) {
    out[0] = '\0';
    return;
  }
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') start = p + 1;
  const char* dot = std::strrchr(start, '.');
  const size_t n = dot ? size_t(dot - start) : std::strlen(start);
  std::memmove(out, start, n);
  out[n] = '\0';
}

}  // extern "C"
