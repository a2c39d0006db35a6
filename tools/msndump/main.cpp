// msndump: prints what a mission file reads as.
//
//   msndump [--media DIR] [--rate N] [--aircraft TYPE=SMFILE]... MISSION
//
// MISSION is read through the file manager with DIR as its read-only root
// (default: the folder of MISSION, which is then named by its last part).
// Each --aircraft stands in for an entry of the front end's aircraft list;
// a type without one is reported and its squadron gets no scene file. The
// environment is shown in the engine's units for N ticks per second
// (default 20). Log lines go to stderr. Exit code 0 when the mission read,
// 1 when it did not, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "missions/mission.h"
#include "missions/missiondump.h"
#include "scene/smmath.h"

namespace {

// The aircraft list of the command line.
class DumpHost : public CMissionHost {
 public:
  void Add(const std::string& type, const std::string& sceneFile) {
    auto list = std::make_unique<CSmPropList>();
    list->AddProperty(SM_StrToID("SMFile"), SM_PROP_STRING,
                      SmPropValue::Id(SM_StrToID(sceneFile.c_str())));
    entries_[type] = std::move(list);
  }
  const CSmPropNode* FindAircraftEntry(const char* typeName) override {
    auto it = entries_.find(typeName);
    return it == entries_.end() ? nullptr : it->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<CSmPropList>> entries_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: msndump [--media DIR] [--rate N] [--aircraft TYPE=SMFILE]... MISSION\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string media, mission;
  int rate = 20;
  DumpHost host;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--media") && i + 1 < argc) {
      media = argv[++i];
    } else if (!std::strcmp(a, "--rate") && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v < 1 || v > 1000) return Usage();
      rate = static_cast<int>(v);
    } else if (!std::strcmp(a, "--aircraft") && i + 1 < argc) {
      std::string pair = argv[++i];
      size_t eq = pair.find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      host.Add(pair.substr(0, eq), pair.substr(eq + 1));
    } else if (a[0] == '-' || !mission.empty()) {
      return Usage();
    } else {
      mission = a;
    }
  }
  if (mission.empty()) return Usage();
  if (media.empty()) {
    size_t slash = mission.rfind('/');
    media = slash == std::string::npos ? "." : mission.substr(0, slash + 1);
    if (slash != std::string::npos) mission = mission.substr(slash + 1);
  }
  if (!mfCreateManager() || !mfSetRORoot(media.c_str())) {
    std::fprintf(stderr, "msndump: the folder %s cannot be used\n", media.c_str());
    return 1;
  }
  MissionSetHost(&host);
  // A unit of random visibility is present unless the engine's random draw
  // is 0, which an unseeded generator always answers; seed it as the scene
  // manager's start-up does.
  smSeedRandom(1);
  int code = 0;
  {
    CMission m;
    code = m.Load(mission.c_str(), nullptr) ? 0 : 1;
    std::fputs(MissionDump(m, rate).c_str(), stdout);
  }
  MissionSetHost(nullptr);
  mfDestroyManager();
  return code;
}
