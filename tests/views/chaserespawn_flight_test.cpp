// The chase view picked just after a respawn, on the default mission, while
// the new trainer creeps back on the runway below walking pace (as it does
// when the wind pushes it after a respawn; here it is moved back by hand
// a foot a second): the camera, standing still behind it, keeps clear of it (at
// least the model's radius and a foot from its centre) instead of ending
// up inside the tail, and it still looks at the model from behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene/smobject.h"
#include "tests/media/flight/media_flight.h"
#include "views/player.h"
#include "views/vehicleviews.h"
#include "views/viewprocessor.h"

namespace {

class ChaseAfterRespawn : public vtest::MediaFlight {};

TEST_F(ChaseAfterRespawn, TheCameraStaysBehindTheModelItFollows) {
  input.script.clear();
  input.script[20] = {"sysRespawnAircraft"};
  input.script[21] = {"inpViewChase"};
  double closest = 1e9, moved = 0, startX = 0;
  int seen = 0;
  bool behind = true;
  CGameConfiguration config = MediaConfig("demo.mis", 160, 120);
  ASSERT_TRUE(Fly(config, 200, [&](CGameEngine* engine) {
    if (engine->GetTickCounter() < 23) return;
    auto* player = dynamic_cast<CPlayer*>(engine->GetPlayer());
    CViewProcessor* views = player ? player->GetViewProcessor() : nullptr;
    CSmObject* model = CSmObject::findAux(engine->GetPlayer()->GetObjectID(true));
    if (!views || !model) return;
    auto* chase = dynamic_cast<CChaseView*>(views->GetCurrentView());
    if (!chase) return;
    const double* camera = chase->GetCameraPosition();
    const double* p = model->GetMatrix()->t;
    const double d[3] = {p[0] - camera[0], p[1] - camera[1], p[2] - camera[2]};
    const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    closest = std::min(closest, distance - (model->GetRadius() + 1.0));
    // Behind: the model's nose points away from the camera.
    const float* forward = model->GetMatrix()->L[1];
    behind = behind && d[0] * forward[0] + d[1] * forward[1] > 0.9 * distance;
    if (seen++ == 0) startX = p[0];
    SmMatrix m = *model->GetMatrix();
    for (int c = 0; c < 3; ++c) m.t[c] -= 0.05 * double(forward[c]);
    model->SetMatrix(&m);
    moved = std::fabs(p[0] - startX);
  }));
  ASSERT_GT(seen, 150);
  ASSERT_GT(moved, 5.0) << "the trainer did not creep back";
  EXPECT_GT(closest, -0.05) << "the chase camera came within the model's radius + 1 ft";
  EXPECT_TRUE(behind);
}

}  // namespace
