/*
 * Replaces a whole file by filling a temporary one beside it and renaming that over the path, so
 * the path names either the old content or the new. mfReplaceFile turns a name into a disk path
 * and hands it to mfReplaceDiskFile, where `ok` carries the first failure past the remaining steps
 * to one cleanup. The step hook is a plain global, shared by all writes.
 */
#include "foundation/replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/debug.h"
#include "foundation/filemgr.h"

namespace {

constexpr char kTempInfix[] = ".tmp-";
void (*g_stepHook)(mfReplaceStep, const char*) = nullptr;

void Step(mfReplaceStep step, const std::string& path) {
  if (g_stepHook) g_stepHook(step, path.c_str());
}

// "/a/b" gives "/a" and "b", "b" alone gives "." and "b", and "/b" gives "/" and "b".
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary files that a write killed before its rename left
// beside the file: its name, the infix and the six characters mkstemp adds.
void RemoveLeftovers(const std::string& path, const char* what) {
  std::string folder, name;
  SplitPath(path, folder, name);
  const std::string prefix = name + kTempInfix;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string entryName = entry->d_name;
    // The exact length keeps other files out: for "a.cfg" the prefix has 10 characters, so
    // "a.cfg.tmp-Q1w2E3" (16) matches while "a.cfg.tmp-old" (13) is left alone.
    if (entryName.size() != prefix.size() + 6 || entryName.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string leftover = folder + "/" + entryName;
    struct stat st;
    if (lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(leftover.c_str()) == 0)
      debug_message("%s: removed %s, left behind by an interrupted save", what, leftover.c_str());
  }
  closedir(dir);
}

void SyncFolder(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is a change to the folder, so the folder needs its own flush to survive a power
  // loss. The result is ignored because the file has already been replaced by then.
  fsync(fd);
  close(fd);
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A short write just goes round again with the rest; a return of 0 counts as failure, or the
    // loop might never end.
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

}  // namespace

void mfSetReplaceStepHook(void (*hook)(mfReplaceStep, const char*)) { g_stepHook = hook; }

bool mfReplaceDiskFile(const char* target, const void* data, size_t length, const char* what, unsigned newMode) {
  if (what == nullptr) what = "File";
  if (target == nullptr || *target == '\0') {
    debug_message("%s: no file name to write", what);
    return false;
  }
  std::string path(target);
  // A file reached through a symbolic link is replaced where it really
  // lies, and the link stays.
  struct stat link;
  if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = realpath(target, nullptr)) {
      path = real;
      std::free(real);
    }
  }
  // Must come before mkostemp: the file made below fits the same pattern and would be deleted.
  RemoveLeftovers(path, what);
  std::string temp = path + kTempInfix + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    debug_message("%s: cannot make a temporary file beside %s (%s); the file is unchanged", what, path.c_str(),
                  std::strerror(errno));
    return false;
  }
  Step(mfReplaceStep::kTempMade, path);
  struct stat st;
  mode_t mode = mode_t(newMode);
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  // mkostemp creates the file with mode 0600, so the wanted bits are set explicitly. A 0444 target
  // gives 0644 here and goes back to 0444 after the write.
  bool ok = fchmod(fd, mode | S_IWUSR) == 0;
  int err = errno;
  const char* bytes = static_cast<const char*>(data);
  const size_t half = length / 2;
  ok = ok && WriteAll(fd, bytes, half);
  if (ok) Step(mfReplaceStep::kHalfWritten, path);
  ok = ok && WriteAll(fd, bytes + half, length - half);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  ok = ok && fsync(fd) == 0;
  // Saved now, because close and unlink below may overwrite errno before the message is made.
  if (!ok) err = errno;
  // A file that was read-only stays so: the bit is taken back after writing.
  if (ok && (mode & S_IWUSR) == 0 && fchmod(fd, mode) != 0) ok = false, err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  if (ok) Step(mfReplaceStep::kSynced, path);
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    debug_message("%s: writing %s failed (%s); the file is unchanged", what, path.c_str(), std::strerror(err));
    return false;
  }
  SyncFolder(path);
  Step(mfReplaceStep::kRenamed, path);
  return true;
}

bool mfReplaceFile(const char* name, const void* data, uint32_t length, const char* what) {
  std::string path;
  if (!mfPrepareWrite(name, &path)) {
    debug_message("%s \"%s\": not a file name of the read-write root to write", what, name ? name : "");
    return false;
  }
  return mfReplaceDiskFile(path.c_str(), data, length, what);
}
