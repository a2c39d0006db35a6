// datadump: prints the data lists that the front end offers, as it scans
// them at start-up: per list a heading, then one line per item with its
// "Name" and its path.
//
//   datadump MEDIA [LIST...]
//
// MEDIA is the read-only root (the read-write root is a scratch folder that
// is removed again). LIST is any of aircraft, fields, engines, propellers
// and airfoils (default: all five, in that order). Exit code 0, or 2 for a
// wrong command line.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "frontend/appdata.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: datadump MEDIA [aircraft|fields|engines|propellers|airfoils]...\n");
    return 2;
  }
  std::vector<std::string> lists(argv + 2, argv + argc);
  if (lists.empty()) lists = {"aircraft", "fields", "engines", "propellers", "airfoils"};
  for (const std::string& name : lists) {
    if (name != "aircraft" && name != "fields" && name != "engines" && name != "propellers" && name != "airfoils") {
      std::fprintf(stderr, "datadump: no list %s\n", name.c_str());
      return 2;
    }
  }
  char scratch[] = "/tmp/veltaro-datadump-rw.XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  const std::string media = std::filesystem::absolute(argv[1]).string();
  smStringInit();
  int rc = 1;
  if (mfCreateManager() && mfSetRWRoot(scratch) && mfSetRORoot(media.c_str())) {
    for (const std::string& name : lists) {
      CDataDirectory list;
      // The field list holds only what the sub-folders of "fields" hold.
      list.Scan(name.c_str(), name != "fields");
      std::printf("%s: %d\n%s", name.c_str(), list.GetCount(), DumpDataDirectory(list).c_str());
    }
    rc = 0;
  }
  mfDestroyManager();
  smStringCleanup();
  std::filesystem::remove_all(scratch);
  return rc;
}
