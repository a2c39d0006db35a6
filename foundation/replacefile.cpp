#include "foundation/replacefile.h"

#include <cstdio>
#include <string>

#include "foundation/debug.h"
#include "foundation/diskfile.h"
#include "foundation/filemgr.h"
#include "foundation/mfpath.h"
#include "foundation/str.h"

bool mfReplaceFile(const char* name, const void* data, uint32_t length, const char* what) {
  const std::string whole = mfPath::ToSlashes(name ? name : "");
  const std::string folder = mfPath::FolderPart(whole);
  const std::string base = whole.substr(folder.size());
  if (base.empty() || base == "." || base == "..") {
    debug_message("%s \"%s\": not a file name to write", what, name ? name : "");
    return false;
  }
  str tmpName;
  if (!mfCreateUniqueFilename(folder.c_str(), &tmpName)) {
    debug_message("%s \"%s\": no temporary file could be made beside it", what, name);
    return false;
  }
  const mfHandle h = mfOpenFile(tmpName, MF_CREATE);
  mfFile* file = h ? mfGetFile(h) : nullptr;
  if (!file) {
    if (h) mfClose(h);
    debug_message("%s \"%s\": the temporary file \"%s\" cannot be created", what, name, tmpName.c_str());
    return false;
  }
  const std::string tmpPath = file->Path();
  bool ok = mfWrite(h, data, length) == length;
  ok = mfFlush(h) == 0 && ok;
  ok = mfClose(h) && ok;
  if (!ok) {
    std::remove(tmpPath.c_str());
    debug_message("%s \"%s\": writing failed; the file is left as it was", what, name);
    return false;
  }
  std::string target;
  mfPath::Resolve(mfPath::FolderPart(tmpPath), base, target);
  if (std::rename(tmpPath.c_str(), target.c_str()) != 0) {
    std::remove(tmpPath.c_str());
    debug_message("%s \"%s\": the written file could not replace it", what, name);
    return false;
  }
  return true;
}
