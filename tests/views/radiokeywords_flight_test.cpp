// The radio's test keywords in a flight of two trainers over Clover, typed
// into the radio as a pilot types a chat line, with [Prefs] ShockRadio on:
// QV_BringOnTheBrassGoose sets off 200 pounds at the pilot's trainer,
// QV_GrabAHat hangs a falling "MooCow" bomb 100 ft below each trainer, and
// QV_Scatterer lets every part of the pilot's trainer go. With ShockRadio
// off the same lines are only chat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "environment/explosion.h"
#include "scene/sm.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "tests/views/clover_field.h"
#include "weapons/ordnance.h"

namespace {

class RadioKeywords : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    MediaFlight::SetUp();
    std::string error;
    ASSERT_TRUE(vtest::WriteCloverWith(roots.ro, roots.rw, "radio", "radiocloset.txt", "radio.mis", &error)) << error;
  }
  // The pilot opens the radio at a tick, types the line a character a
  // tick and sends it with Enter.
  void Type(uint32_t tick, const std::string& text) {
    input.script[tick].push_back("inpSetRadioState 1");
    for (char ch : text) input.script[++tick].push_back("inpChar " + std::to_string(int(ch)));
    input.script[++tick].push_back("inpNewLine");
    input.script[++tick].push_back("inpSetRadioState 0");
  }

  struct Seen {
    size_t attachedBefore = 0, attachedAfter = 0;  // parts of the pilot's trainer still attached
    int explosionsNear = 0;                        // explosions of 200 pounds within 10 ft of it
    std::vector<double> bombsBelow;                // per MooCow: how far below the nearest trainer
    int bombsArmed = 0, bombsAttached = 0;
    double bombPull = 0;  // the first MooCow's fall in ft/s/s, from its heights five ticks apart
  };
  static size_t Attached(CGameObject* own) {
    std::deque<SmHandle> parts;
    own->GetSceneObject()->GetDescendants(parts);
    size_t n = 0;
    for (SmHandle h : parts)
      if (CSmObject* p = CSmObject::findAux(h)) n += p->IsAttached();
    return n;
  }
  Seen FlyWith(const std::string& line, bool shockRadio) {
    preferences->ShockRadio = shockRadio ? 1 : 0;
    input.script.clear();
    Type(10, line);
    const uint32_t sent = 10 + uint32_t(line.size()) + 1;
    Seen seen;
    double heights[3] = {0, 0, 0};
    SmHandle firstBomb = 0;
    CGameConfiguration config = MediaConfig("radio.mis", 64, 48);
    EXPECT_TRUE(Fly(config, sent + 14, [&](CGameEngine* engine) {
      const uint32_t tick = engine->GetTickCounter();
      CGameObject* own = CGameObject::FromHandle(engine->GetPlayer()->GetObjectID(false));
      if (!own || !own->GetSceneObject()) return;
      if (tick == sent - 1) seen.attachedBefore = Attached(own);
      if (tick == sent + 2) {
        seen.attachedAfter = Attached(own);
        const double* p = own->GetSceneObject()->GetMatrix()->t;
        for (SmHandle h : CExplosion::LiveList())
          if (auto* x = dynamic_cast<CExplosion*>(CGameObject::FromHandle(h))) {
            const double* q = x->GetSceneObject()->GetMatrix()->t;
            const double d = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
            seen.explosionsNear += d < 10.0 && x->GetPounds() == 200.0f;
          }
        std::vector<CGameObject*> planes;
        for (SmHandle h : engine->GetActiveSet())
          if (auto* v = dynamic_cast<CVehicle*>(CGameObject::FromHandle(h))) planes.push_back(v);
        for (SmHandle h : engine->GetActiveSet()) {
          auto* bomb = dynamic_cast<COrdnance*>(CGameObject::FromHandle(h));
          CSmObject* b = bomb ? bomb->GetSceneObject() : nullptr;
          if (!b || !b->GetName() || std::string(b->GetName()).rfind("MooCow", 0) != 0) continue;
          double below = 1e9;
          for (CGameObject* plane : planes) {
            const double* q = plane->GetSceneObject()->GetMatrix()->t;
            const double* t = b->GetMatrix()->t;
            if (std::hypot(q[0] - t[0], q[1] - t[1]) < 30.0) below = std::min(below, q[2] - t[2]);
          }
          seen.bombsBelow.push_back(below);
          seen.bombsArmed += bomb->m_armed != 0;
          seen.bombsAttached += b->IsAttached();
          if (!firstBomb) firstBomb = h, heights[0] = b->GetMatrix()->t[2];
        }
      }
      if ((tick == sent + 7 || tick == sent + 12) && firstBomb)
        if (CSmObject* b = CSmObject::findAux(firstBomb)) heights[tick == sent + 7 ? 1 : 2] = b->GetMatrix()->t[2];
      const double step = 5.0 / std::max(1, smGetFrameRate());  // seconds between the heights
      if (tick == sent + 12) seen.bombPull = -(heights[2] - 2 * heights[1] + heights[0]) / (step * step);
    }));
    return seen;
  }
};

TEST_F(RadioKeywords, EachKeywordHasItsEffectInTheFlight) {
  const Seen chat = FlyWith("QV_BringOnTheBrassGoose QV_GrabAHat", false);
  EXPECT_EQ(chat.explosionsNear, 0) << "ShockRadio off, a keyword set off an explosion";
  EXPECT_TRUE(chat.bombsBelow.empty()) << "ShockRadio off, a keyword dropped a bomb";
  EXPECT_EQ(chat.attachedAfter, chat.attachedBefore);

  const Seen goose = FlyWith("qv_bringonthebrassgoose", true);
  EXPECT_EQ(goose.explosionsNear, 1) << "no 200-pound explosion at the pilot's trainer";
  EXPECT_TRUE(goose.bombsBelow.empty());

  const Seen hat = FlyWith("QV_GrabAHat", true);
  ASSERT_EQ(hat.bombsBelow.size(), 2u) << "one bomb under each of the two trainers";
  for (double below : hat.bombsBelow) EXPECT_NEAR(below, 100.0, 15.0) << "the bomb is not 100 ft below a trainer";
  EXPECT_EQ(hat.bombsArmed, 2);
  EXPECT_EQ(hat.bombsAttached, 0) << "a bomb is still attached";
  // Falling freely: pulled down at about 32 ft/s/s.
  EXPECT_NEAR(hat.bombPull, 32.2, 6.0) << "the bomb does not fall";
  EXPECT_EQ(hat.explosionsNear, 0);

  const Seen scatter = FlyWith("QV_Scatterer", true);
  EXPECT_GT(scatter.attachedBefore, 5u);
  EXPECT_EQ(scatter.attachedAfter, 0u) << "parts of the pilot's trainer are still attached";
  EXPECT_EQ(scatter.explosionsNear, 0);
  EXPECT_TRUE(scatter.bombsBelow.empty());
}

}  // namespace
