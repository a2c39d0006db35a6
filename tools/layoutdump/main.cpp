// layoutdump: prints every entry of a GUI layout section as the front end
// reads it (kind, location, text colour, font size, label and tool tip).
//
//   layoutdump [--font N] LAYOUT SECTION
//
// LAYOUT is read through the file manager with its folder as the read-only
// root; the defaults of its "GUIDefaults" section apply. N is the font size
// a screen passes for entries without "parmFontSize" (default 10). Exit code
// 0 when the section was found, 1 when not, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/filemgr.h"
#include "frontend/gui/layout.h"

int main(int argc, char** argv) {
  int font = 10;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--font") == 0) {
    font = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: layoutdump [--font N] LAYOUT SECTION\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::absolute(argv[i]);
  if (!mfCreateManager() || !mfSetRORoot(path.parent_path().c_str())) return 1;
  int rc = 1;
  {
    CGUILayout layout;
    layout.Open(path.filename().c_str());
    if (CSmPropNode* section = layout.GetSection(argv[i + 1])) {
      std::fputs(DumpLayoutSection(section, font).c_str(), stdout);
      rc = 0;
    } else {
      std::fprintf(stderr, "layoutdump: no section %s\n", argv[i + 1]);
    }
  }
  mfDestroyManager();
  return rc;
}
