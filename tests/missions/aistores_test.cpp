// Where an aircraft's AI predicts its stores will fall, checked against a
// bomb let go from the shipped armed trainer: the person releases the
// trainer's one bomb while gliding, on the tick the prediction is
// taken, and the bomb lands where the AI said it would, short only by what
// its drag takes off the drag-free fall.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "missions/aipilot.h"
#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "weapons/ordnance.h"

namespace {

class AiStores : public vtest::MediaFlight {};

// The trainer glides from the height given (its engine off), so its
// velocity has a vertical part; the bomb's fall from h feet at speed v
// takes about sqrt(2 h / g) and carries it v times that. The prediction
// at release and the landing differ by the drag: under a tenth of the
// throw for these short falls, and nothing sideways.
struct DropCase {
  int altitude;  // ft
  int velocity;  // mph
};

TEST_F(AiStores, ABombLandsWhereTheAiPredictsItsFall) {
  for (const DropCase& c : {DropCase{300, 40}, DropCase{600, 50}}) {
    SCOPED_TRACE(c.altitude);
    Start s;
    s.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
    s.altitude = c.altitude;
    s.velocity = c.velocity;
    WriteMission("drop.mis", s);
    CGameConfiguration config = MediaConfig("drop.mis", 160, 120);
    const uint32_t armAt = 20, dropAt = 30;
    double predicted[3] = {0, 0, 0}, start[3] = {0, 0, 0}, landing[3] = {0, 0, 0};
    double sink = 0;
    SmHandle bomb = 0;
    bool landed = false;
    uint32_t last = 0;
    ASSERT_TRUE(Fly(config, dropAt + 1500, [&](CGameEngine* engine) {
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last || landed) return;
      last = tick;
      CVehicle* vehicle = PlayerVehicle(engine);
      if (!vehicle) return;
      if (tick == armAt - 5) input.Post("inpSelectBombs", {});
      if (tick == armAt) input.Post("inpMasterWeaponsArm", {});
      if (tick == dropAt) {
        COrdPylon* pylon = vehicle->GetPylon(0);
        ASSERT_NE(pylon, nullptr);
        ASSERT_NE(pylon->GetStore(0), nullptr);
        bomb = pylon->GetStore(0)->GetHandle();
        CAircraftAI* ai = AircraftPilotOf(vehicle);
        ASSERT_NE(ai, nullptr);
        ai->PredictImpact(1e30, predicted);
        const SmMatrix* m = vehicle->GetSceneObject()->GetMatrix();
        for (int i = 0; i < 3; ++i) start[i] = m->t[i];
        double v[3];
        vehicle->GetVelocity(v);
        sink = v[2];
        input.Post("inpWeaponsRelease", {});
      }
      if (!bomb) return;
      CGameObject* store = CGameObject::FromHandle(bomb);
      if (!store) {
        landed = true;  // exploded: the last position stands
        return;
      }
      if (store->GetSceneObject()->GetParent()) return;  // still on its pylon
      const SmMatrix* m = store->GetSceneObject()->GetMatrix();
      if (landing[2] != 0 && std::fabs(m->t[0] - landing[0]) + std::fabs(m->t[1] - landing[1]) +
                                       std::fabs(m->t[2] - landing[2]) < 0.01)
        landed = true;  // at rest
      for (int i = 0; i < 3; ++i) landing[i] = m->t[i];
    }));
    ASSERT_NE(bomb, 0u);
    EXPECT_GT(std::fabs(sink), 0.01) << "the trainer climbs or sinks";
    // The prediction lies ahead of the trainer at the ground's height.
    const double throwDistance = std::hypot(predicted[0] - start[0], predicted[1] - start[1]);
    const double h = start[2] - predicted[2];
    EXPECT_GT(h, c.altitude - 60);
    const double v = c.velocity * 1.4666667;
    EXPECT_NEAR(throwDistance, v * std::sqrt(2 * h / 32.2), 0.2 * v * std::sqrt(2 * h / 32.2));
    // The bomb lands there, short by at most a tenth of the throw.
    const double miss = std::hypot(landing[0] - predicted[0], landing[1] - predicted[1]);
    EXPECT_LT(miss, 0.1 * throwDistance + 5) << "predicted " << predicted[0] << "," << predicted[1] << " landed "
                                             << landing[0] << "," << landing[1];
    EXPECT_LT(std::fabs(landing[2] - predicted[2]), 10);
  }
}

}  // namespace
