// The cockpit view puts its eye on the viewed crew station's own eye: an
// observer whose station carries a view part looks from the seat (its view
// point above it), not from the view part.
#include <gtest/gtest.h>

#include "flight/vehicle.h"
#include "scene/smmath.h"
#include "tests/weapons/weapons_fixture.h"
#include "views/vehicleviews.h"
#include "weapons/crewpos.h"

namespace {

class CockpitEye : public weapontest::Scene {};

TEST_F(CockpitEye, AnObserversEyeIsAtItsSeatNotAtItsViewPart) {
  // The seat 1 ft ahead of the vehicle's origin, its view part 3 ft above
  // the origin.
  Load(weapontest::Field(R"(  container SeatParts
   translate 0 0 3
   props (obProto 'CGameObject)
   object viewHead
    lod 1000
    box -0.1 -0.1 -0.1 0.1 0.1 0.1
   endobject
  end
  translate 0 1 0
  props (obProto 'CCrewPos obCrewType 'obs obViewPt 0 0 0.5)
  object Seat children SeatParts
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
)"));
  for (int i = 0; i < 3; ++i) engine->Tick();
  auto* seat = Named<CCrewPos>("Seat");
  auto* plane = Named<CVehicle>("Plane");
  CSmObject* head = smFindObjByName(uint32_t(SM_StrToID("viewHead")));
  ASSERT_NE(seat, nullptr);
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(head, nullptr);
  // The view part is the station's view object; its eye is the seat's.
  ASSERT_EQ(seat->GetViewObject(), head->handle);
  ASSERT_NEAR(head->GetPrevMatrix()->t[2], 403, 1e-6);
  ASSERT_NEAR(head->GetPrevMatrix()->t[1], 0, 1e-6);
  CCockpitView cockpit("VTest");
  ASSERT_TRUE(cockpit.SetObject(plane->GetHandle(), 1));
  cockpit.Update(nullptr);
  // The channel follows the view part: the eye in the world is the local
  // eye on the view part.
  SmMatrix world;
  smCompose(&cockpit.GetLocalEye(), head->GetPrevMatrix(), &world);
  EXPECT_NEAR(world.t[0], 0, 1e-6);
  EXPECT_NEAR(world.t[1], 1, 1e-6);
  EXPECT_NEAR(world.t[2], 400.5, 1e-6) << "the eye is not on the seat";
}

}  // namespace
