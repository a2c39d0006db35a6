// Every view key pressed after every other view key, on the default
// mission with the trainer at rest on its runway: after each press the
// frame is the one that key shows after a fresh start (a table of frames,
// one per key, taken first). The keys whose view has nothing to show here
// keep the view before them, as the README says: F4 on a field without a
// control tower, F7 on a model without camera points, F8 with no store
// released. The slew camera (F9) faces the model it left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "scene/smobject.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "views/player.h"
#include "views/viewprocessor.h"

namespace {

struct Key {
  const char* name;
  const char* command;
  bool keepsTheView;  // nothing to show on this field and model
};
const Key kKeys[] = {
    {"F1", "inpViewRCStation", false}, {"F2", "inpViewChase", false},   {"F3", "inpViewCockpit", false},
    {"F4", "inpViewTower", true},      {"F5", "inpViewExternal", false}, {"F6", "inpViewDropCam", false},
    {"F7", "inpViewCam", true},        {"F8", "inpViewWeapon", true},
};
constexpr int kKeyCount = int(sizeof kKeys / sizeof kKeys[0]);
constexpr uint32_t kEvery = 6;  // ticks between presses; the frame is taken just before the next

// A walk through every ordered pair of different keys: an Euler circuit of
// the complete directed graph on the keys, starting at F1.
std::vector<int> EveryPair() {
  std::vector<std::vector<int>> next(kKeyCount);
  for (int a = 0; a < kKeyCount; ++a)
    for (int b = kKeyCount - 1; b >= 0; --b)
      if (a != b) next[size_t(a)].push_back(b);
  std::vector<int> stack{0}, walk;
  while (!stack.empty()) {
    const int v = stack.back();
    if (next[size_t(v)].empty()) {
      walk.push_back(v);
      stack.pop_back();
    } else {
      stack.push_back(next[size_t(v)].back());
      next[size_t(v)].pop_back();
    }
  }
  return std::vector<int>(walk.rbegin(), walk.rend());
}

int Differing(const vtest::RgbPicture& a, const vtest::RgbPicture& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
  int n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
    n += std::abs(int(a.rgb[i]) - int(b.rgb[i])) + std::abs(int(a.rgb[i + 1]) - int(b.rgb[i + 1])) +
             std::abs(int(a.rgb[i + 2]) - int(b.rgb[i + 2])) >
         24;
  return n;
}

class ViewPairs : public vtest::MediaFlight {};

TEST_F(ViewPairs, EachViewKeyAfterEachOtherShowsItsOwnView) {
  const std::vector<int> walk = EveryPair();
  ASSERT_EQ(walk.size(), size_t(kKeyCount * (kKeyCount - 1) + 1));
  // First each key once after F1 (its reference frame), then the walk.
  std::vector<int> presses;
  for (int k = 1; k < kKeyCount; ++k) presses.insert(presses.end(), {0, k});
  const size_t walkStart = presses.size();
  presses.insert(presses.end(), walk.begin(), walk.end());
  input.script.clear();
  for (size_t i = 0; i < presses.size(); ++i) input.script[uint32_t(10 + kEvery * i)] = {kKeys[presses[i]].command};
  std::map<uint32_t, vtest::RgbPicture> frames;
  uint32_t seen = 0;
  CGameConfiguration config = MediaConfig("demo.mis", 160, 120);
  const uint32_t end = uint32_t(10 + kEvery * presses.size());
  ASSERT_TRUE(Fly(config, end + 2, [&](CGameEngine* engine) {
    const uint32_t tick = engine->GetTickCounter();
    if (tick >= 10 && (tick - 10) % kEvery == kEvery - 1 && !frames.count(tick) && engine->GetDrawnFrames() != seen)
      frames[tick] = Frame();
    seen = engine->GetDrawnFrames();
  }));
  auto frameAfter = [&](size_t press) -> const vtest::RgbPicture* {
    auto it = frames.find(uint32_t(10 + kEvery * press + kEvery - 1));
    return it == frames.end() ? nullptr : &it->second;
  };
  // The reference frames: F1's before any key, then each key's after F1.
  std::map<int, const vtest::RgbPicture*> reference;
  reference[0] = frameAfter(0);
  for (size_t i = 1; i < walkStart; i += 2) reference[presses[i]] = frameAfter(i);
  for (int k = 0; k < kKeyCount; ++k) ASSERT_NE(reference[k], nullptr) << kKeys[k].name;
  if (const char* keep = std::getenv("VELTARO_KEEP_SHOTS"))
    for (int k = 0; k < kKeyCount; ++k) vtest::WritePng(std::string(keep) + "/ref_" + kKeys[k].name + ".png", *reference[k]);
  // Keys that show a view of their own show a different picture from F1's.
  for (int k = 1; k < kKeyCount; ++k) {
    if (!kKeys[k].keepsTheView) {
      EXPECT_GT(Differing(*reference[k], *reference[0]), 200) << kKeys[k].name << " looks like F1";
    }
  }
  // Each frame of the walk is the reference frame it is nearest to (the
  // welcome text fades meanwhile, so no frame equals its reference).
  int shown = 0;
  int current = 0;  // the view on screen, by the key that chose it
  for (size_t i = walkStart; i < presses.size(); ++i) {
    const int key = presses[i];
    const int previous = current;
    if (!kKeys[key].keepsTheView) current = key;
    const vtest::RgbPicture* frame = frameAfter(i);
    ASSERT_NE(frame, nullptr) << "no frame after press " << i;
    int nearest = -1, best = 0;
    for (int k = 0; k < kKeyCount; ++k) {
      if (kKeys[k].keepsTheView) continue;
      const int off = Differing(*frame, *reference[k]);
      if (nearest < 0 || off < best) nearest = k, best = off;
    }
    EXPECT_EQ(nearest, current) << kKeys[key].name << " after " << kKeys[presses[i - 1]].name << " shows "
                                << kKeys[nearest].name << "'s view, not " << kKeys[current].name << "'s"
                                << (kKeys[key].keepsTheView ? std::string(" (it keeps ") + kKeys[previous].name + "'s)"
                                                            : "");
    shown += nearest == current;
  }
  std::printf("%d of %zu presses showed the expected view\n", shown, presses.size() - walkStart);
}

// F9 leaves the model for the slew camera 10 ft behind it, looking along
// the model's heading: the model is straight ahead.
TEST_F(ViewPairs, TheSlewCameraFacesTheModelItLeft) {
  input.script.clear();
  input.script[20] = {"inpSetSlewMode"};
  double angle = 180, distance = 0;
  CGameConfiguration config = MediaConfig("demo.mis", 160, 120);
  ASSERT_TRUE(Fly(config, 40, [&](CGameEngine* engine) {
    if (engine->GetTickCounter() != 35) return;
    auto* player = dynamic_cast<CPlayer*>(engine->GetPlayer());
    CViewProcessor* views = player ? player->GetViewProcessor() : nullptr;
    CSmObject* model = CSmObject::findAux(engine->GetPlayer()->GetObjectID(true));
    if (!views || !model) return;
    const SmMatrix& eye = views->GetEyeMatrix();
    const double* p = model->GetMatrix()->t;
    const double d[3] = {p[0] - eye.t[0], p[1] - eye.t[1], p[2] - eye.t[2]};
    distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double along = (d[0] * eye.L[1][0] + d[1] * eye.L[1][1] + d[2] * eye.L[1][2]) / distance;
    angle = std::acos(std::max(-1.0, std::min(1.0, along))) * 180.0 / M_PI;
  }));
  EXPECT_NEAR(distance, 10.0, 0.5);
  EXPECT_LT(angle, 5.0) << "the slew camera does not face the model";
}

}  // namespace
