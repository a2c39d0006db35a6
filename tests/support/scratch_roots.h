// A scratch folder under /tmp with the file manager running on roots in it,
// for test fixtures that read and write files through the manager.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "foundation/filemgr.h"

namespace vtest {

class ScratchRoots {
 public:
  enum Layout {
    kOneFolder,  // the folder itself is the read-only and the read-write root
    kSplit,      // ro/ and rw/ below the folder
    kWithAlt,    // ro/, alt/ and rw/ below the folder, alt/ the alternate root
  };

  // Makes /tmp/veltaro-<tag>.XXXXXX and its roots and starts the manager on
  // them; false when the folder cannot be made or the manager refuses.
  bool Start(const std::string& tag, Layout layout) {
    std::string tmpl = "/tmp/veltaro-" + tag + ".XXXXXX";
    if (!::mkdtemp(tmpl.data())) return false;
    top = tmpl;
    if (layout == kOneFolder) {
      ro = rw = top + "/";
    } else {
      ro = top + "/ro/";
      rw = top + "/rw/";
      std::filesystem::create_directories(ro);
      std::filesystem::create_directories(rw);
    }
    if (layout == kWithAlt) {
      alt = top + "/alt/";
      std::filesystem::create_directories(alt);
    }
    if (!mfCreateManager() || !mfSetRWRoot(rw.c_str()) || !mfSetRORoot(ro.c_str())) return false;
    return layout != kWithAlt || mfSetROAltRoot(alt.c_str());
  }

  // Stops the manager and removes the folder with everything in it.
  void Stop() {
    mfDestroyManager();
    if (top.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }

  std::string top;     // the scratch folder, no trailing '/'
  std::string ro, rw;  // the roots, each with a trailing '/'
  std::string alt;     // with kWithAlt
};

}  // namespace vtest
