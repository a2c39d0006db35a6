// propstand: a glow engine or an electric motor driving the default 10 x 6
// propeller on a fixed stand, with throttle steps. Prints, once a second,
// the revolutions, the static thrust, the slipstream and the thrust that
// published wind-tunnel data give at those revolutions (UIUC Propeller Data
// Site vol. 1, APC Sport 10x6 static: CT about 0.11). Exits with 1 when the
// stand does not run or a running propeller's thrust is off the published
// value by more than 25 %.
//
//   propstand [--engine glow|electric] [--throttle 0,0.5,1] [--seconds N]
//             [--media DIR]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/modelcatalog.h"
#include "flight/enginemodels.h"
#include "tests/flight/power_rig.h"

namespace {

constexpr double kRho = 0.0023769;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kRate = 20;

struct Entry {
  explicit Entry(const std::string& path) {
    list.reset(CSmPropList::Parse(power::PropertyText(path).c_str()));
    block = list ? power::ListWith(list.get(), SM_StrToID("Name")) : nullptr;
  }
  std::unique_ptr<CSmPropList> list;
  const CSmPropNode* block = nullptr;
};

std::string Catalogued(CPersistObject* part, const char* cls, const char* rest) {
  CSmPropList list((std::string("(obProto '") + cls + " " + rest + ")").c_str());
  CModelCatalogue::CatalogueModelPart(part, 0, 0, 0, &list);
  str text;
  list.UnParse(text, true, true);
  return text.c_str();
}

class Stand : public power::Rig {
 public:
  int Run(const std::string& top, bool electric, const std::vector<float>& steps, int seconds) {
    if (!Start(top)) {
      std::fprintf(stderr, "propstand: the stand did not start (media under %s?)\n", top.c_str());
      return 1;
    }
    Entry prop(top + "/media/propellers/apc10x6.mpf");
    Entry eng(top + (electric ? "/media/engines/elec150.mpf" : "/media/engines/glow40.mpf"));
    if (!prop.block || !eng.block) {
      std::fprintf(stderr, "propstand: the propeller or engine entry is missing\n");
      Stop();
      return 1;
    }
    CSmPropList aircraft("(Weight 0)");
    CModelCatalogue::SetAircraft(CCatalogueEntry(&aircraft));
    CModelCatalogue::SetPropeller(CCatalogueEntry(prop.block));
    CModelCatalogue::SetEngine(CCatalogueEntry(eng.block));
    const SmHandle stand = StandRoot();
    const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
    CPropeller* propeller = Game<CPropeller>(ph, nullptr);
    {
      CSmPropList l(Catalogued(propeller, "CPropeller", "obInitialize 1").c_str());
      propeller->ProcessCommands(&l);
    }
    const SmHandle eh = Attach(stand, "Engine", nullptr, false);
    CEngineBase* engine;
    std::string rest = "engTarget 'Prop obInitialize 1";
    if (electric) {
      // The motor's own constants and its pack come with its entry.
      CCatalogueEntry e(eng.block);
      char more[256];
      std::snprintf(more, sizeof more, " engmAh %g engVolts %g engCellType 'LiPo3S",
                    double(e.GetFloat("engmAh")), double(e.GetFloat("engVolts")));
      rest += more;
      if (const CSmPropNode* pack = e.GetList("Battery")) batteries_.AddBattery(pack);
      engine = Game<CRCEngineElec>(eh, nullptr);
    } else {
      fuel_.AddTank(0, CSmPropList("(t (CapacityGal 0.1 Type 'Main))").First());
      fuel_.Fill(0.8);
      engine = Game<CRCEngineIC>(eh, nullptr);
    }
    {
      CSmPropList l(Catalogued(engine, electric ? "CRCEngineElec" : "CRCEngineIC", rest.c_str()).c_str());
      engine->ProcessCommands(&l);
    }
    CModelCatalogue::Reset();
    if (!electric) engine->SetRunning(true);

    int failures = 0;
    std::printf("%s driving the 10 x 6\n", electric ? "electric 150 W" : "glow .40");
    std::printf("  time throttle    rev/min  thrust_lbf  published_lbf  slipstream_ft_s\n");
    int tick = 0;
    for (float throttle : steps) {
      engine->SetThrottle(throttle);
      for (int s = 0; s < seconds; ++s) {
        for (int t = 0; t < kRate; ++t, ++tick) {
          Tick();
          if (tick % (2 * kRate) == 0 && engine->IsRunning()) FireFuelAlarm(engine);
          PowerBody(stand)->ClearForces();
        }
        const double rpm = std::fabs(PowerSpin(ph)) * kRate * 60 / kTwoPi;
        const double lbf = propeller->GetThrust() * kRate * kRate;
        const double n = rpm / 60, D = 2 * propeller->GetRadius();
        const double published = 0.11 * kRho * n * n * D * D * D * D;
        std::printf("  %4d %8.2f %10.0f %11.3f %14.3f %16.1f\n", tick / kRate, double(throttle), rpm,
                    lbf, published, propeller->GetSlipstream() * double(kRate));
        // Only a settled stand is compared (the last second of a step).
        if (s == seconds - 1 && rpm > 2000 && std::fabs(lbf - published) > 0.25 * published) ++failures;
      }
    }
    Stop();
    return failures ? 1 : 0;
  }
};

std::vector<float> Steps(const char* text) {
  std::vector<float> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::strtof(item.c_str(), nullptr));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string top = PROPSTAND_SOURCE_DIR;
  bool electric = false;
  std::vector<float> steps = {0.0f, 0.5f, 1.0f};
  int seconds = 5;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--engine") && more) {
      electric = !std::strcmp(argv[++i], "electric");
    } else if (!std::strcmp(argv[i], "--throttle") && more) {
      steps = Steps(argv[++i]);
    } else if (!std::strcmp(argv[i], "--seconds") && more) {
      seconds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--media") && more) {
      top = argv[++i];
      if (top.size() > 6 && top.compare(top.size() - 6, 6, "/media") == 0) top.resize(top.size() - 6);
    } else {
      std::fprintf(stderr,
                   "usage: propstand [--engine glow|electric] [--throttle 0,0.5,1] [--seconds N] "
                   "[--media DIR]\n");
      return 2;
    }
  }
  if (seconds < 1 || seconds > 3600 || steps.empty()) {
    std::fprintf(stderr, "propstand: seconds 1..3600 and at least one throttle step\n");
    return 2;
  }
  Stand stand;
  return stand.Run(top, electric, steps, seconds);
}
