// An explosion's blast on an aircraft: the damageable parts near the
// blast point take their share and the far ones none, through the
// aircraft's part list and the damageParts list of its top object.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/gameobject.h"
#include "environment/explosion.h"
#include "scene/smobject.h"
#include "tests/flight/trike_fixture.h"

namespace {

// A model high over a cement field: its wing tips 6 ft out to either side
// and its fin 6 ft behind, plain parts without bodies of their own that
// take damage.
std::string Kite() {
  auto part = [](const char* name, double x, double y) {
    return "    translate " + std::to_string(x) + " " + std::to_string(y) +
           " 0\n    props (obProto \"CGameObject\" obDamage (obHits 1000))\n    object " + name +
           "\n      lod 1000000\n      box -0.5 -0.5 -0.5 0.5 0.5 0.5\n    endobject\n";
  };
  return "material cement\n"
         "object Ground\n  lod 100000000\n  face 0 0 1 mat 0\n"
         "    v -5000 -5000 0 0 0\n    v 5000 -5000 0 1 0\n    v 5000 5000 0 1 1\n    v -5000 5000 0 0 1\n"
         "endobject\n\n"
         "translate 0 0 300\n"
         "props (obProto \"CAircraft\" phyPounds 4 phyBoxInertia 1.2 3 0.4 aircLeftWing 'TipL aircRightWing 'TipR "
         "aircVStab 'Fin)\n"
         "group\n  container KiteParts\n" +
         part("TipL", -6, 0) + part("TipR", 6, 0) + part("Fin", 0, -6) +
         "  end\n  object Kite children KiteParts\n    lod 1000000\n    box -0.3 -1.2 -0.15 0.3 1.6 0.15\n"
         "  endobject\nend\n";
}

class Blast : public trike::Flight {};

TEST_F(Blast, PartsWithinTheRadiusTakeTheBlastAndTheOthersNone) {
  WriteField(Kite());
  CGameConfiguration config = Config();
  const char* parts[] = {"TipL", "TipR", "Fin"};
  std::map<std::string, int> queued;        // blasts queued for each part
  std::map<std::string, float> before, after;  // the parts' damage totals
  double point[3] = {0, 0, 0};
  float partRadius = 0;
  ASSERT_TRUE(FlyTicks(config, 6, [&](uint32_t tick) {
    if (tick == 3) {
      CSmObject* right = trike::Find("TipR");
      ASSERT_NE(right, nullptr);
      // One foot outside the right tip; a 1.6 lb charge reaches 8 ft.
      const double* at = right->GetMatrix()->t;
      point[0] = at[0] + 1.0;
      point[1] = at[1];
      point[2] = at[2];
      partRadius = right->radius;
      for (const char* w : parts) before[w] = trike::Game<>(w)->GetDamageTotal();
      SmHandle h = 0;
      CExplosion::Create(&h, float(point[0]), float(point[1]), float(point[2]), 1.6f, 0, 0, 1);
      for (const auto& [due, b] : CExplosion::Pending())
        for (const char* w : parts)
          if (smResolve(b.target) == trike::Find(w)) ++queued[w];
    }
    // The front crosses 8 ft within a tick: every blast is in by tick 5.
    if (tick == 5)
      for (const char* w : parts) after[w] = trike::Game<>(w)->GetDamageTotal();
  }));
  // The near tip is blasted as a part of the aircraft and as a listed
  // damage part; the far ones only as listed damage parts, which the front
  // does not reach.
  EXPECT_EQ(queued["TipR"], 2);
  EXPECT_EQ(queued["TipL"], 1);
  EXPECT_EQ(queued["Fin"], 1);
  EXPECT_EQ(after["TipL"], before["TipL"]);
  EXPECT_EQ(after["Fin"], before["Fin"]);
  // Each blast at 1 ft of an 8 ft radius: pi r^2 (1 - (1/8)^2) x 21151.334
  // / 20^2 of energy, r the tip's bounding radius, times 0.0045.
  const double r = partRadius;
  const double one = 3.14159265359 * r * r * (1.0 - 1.0 / 64.0) * 21151.334 / 400.0 * 0.0045;
  EXPECT_GT(one, 0.0);
  EXPECT_NEAR(after["TipR"] - before["TipR"], 2 * one, 1e-3 * one);
}

}  // namespace
