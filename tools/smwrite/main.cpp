// smwrite: writes a scene database from a text description, or prints the
// object tree of a scene database as the engine loads it.
//
//   smwrite DESCRIPTION OUTPUT.sm
//   smwrite --tree FILE.sm     (includes are looked for beside FILE.sm)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "tools/smwrite/smdesc.h"
#include "tools/smwrite/smtree.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: smwrite DESCRIPTION OUTPUT.sm\n       smwrite --tree FILE.sm\n");
  return 2;
}

int tree(const std::string& file) {
  std::filesystem::path p = std::filesystem::absolute(file);
  std::string dir = p.parent_path().string() + "/";
  smStringInit();
  if (!mfCreateManager()) return 1;
  mfSetRWRoot(dir.c_str());
  mfSetRORoot(dir.c_str());
  smInit(1);
  smSetTextureLibrary(smStandInTextureLibrary());
  smSetNewObjFunc(smw::RecordNewObject);
  int ok = smLoadDB(p.filename().string().c_str());
  std::fputs(smw::SceneTree().c_str(), stdout);
  smExit();
  mfDestroyManager();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--tree") return tree(argv[2]);
  if (argc != 3) return usage();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "smwrite: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), {});
  smw::Writer w;
  std::string error;
  if (!smw::ParseDescription(text, &w, &error)) {
    std::fprintf(stderr, "smwrite: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = w.Bytes(&error);
  if (bytes.empty()) {
    std::fprintf(stderr, "smwrite: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "smwrite: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
