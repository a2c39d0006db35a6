// A crew station hurt through what hits its vehicle: rounds striking a part
// beside the seat wear the station and its crew down until the seat stops
// acting, and it stays stopped; a seat out of reach of the hits is not
// hurt; a light hit never brings a dead or bailed-out crew back.
#include <gtest/gtest.h>

#include <string>

#include "tests/weapons/weapons_fixture.h"
#include "weapons/crewpos.h"
#include "weapons/tracer.h"

namespace {

// The weapons vehicle with a gunner's seat 3.5 feet behind a cowl's face and a second
// seat at its tail, both damageable.
std::string CrewScene() {
  return weapontest::Field(R"(  translate 0 1 0
  props (obProto 'CCrewPos obCrewType 'gunner crewRadius 4 obDamage (obHits 100000))
  object Seat
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
  translate 0 -20 0
  props (obProto 'CCrewPos obCrewType 'gunner crewRadius 4 obDamage (obHits 100000))
  object TailSeat
   lod 1000
   box -0.1 -0.1 -0.1 0.1 0.1 0.1
  endobject
  translate 0 4 0
  props (obProto 'CGameObject obDamage (obHits 100000))
  object Cowl
   lod 1000
   box -2 -0.5 -2 2 0.5 2
  endobject
)");
}

class CrewDamage : public weapontest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    Load(CrewScene());
    while (Now() < 5) engine->Tick();
    seat = Named<CCrewPos>("Seat");
    tail = Named<CCrewPos>("TailSeat");
    ASSERT_NE(seat, nullptr);
    ASSERT_NE(tail, nullptr);
  }
  // A round from 40 feet ahead, flying back onto the cowl at 300 feet a
  // tick; ticks until it has struck.
  void Shoot(float weight) {
    SmMatrix m;
    smTranslate(0, 44, 400, &m);
    const double velocity[3] = {0, -300, 0}, drag[3] = {0, 0, 0};
    const SmHandle h = CTracer::Create(m, velocity, drag, weight, 0, true, 0, 0, 0);
    ASSERT_NE(h, 0u);
    for (int i = 0; i < 5 && CGameObject::FromHandle(h); ++i) engine->Tick();
  }
  // Whether the seat acted on any of n tries.
  static bool ActsInAnyOf(CCrewPos* station, int n) {
    for (int i = 0; i < n; ++i)
      if (station->CanAct()) return true;
    return false;
  }
  CCrewPos *seat = nullptr, *tail = nullptr;
};

TEST_F(CrewDamage, RoundsBesideTheSeatStopItAndItStaysStopped) {
  ASSERT_TRUE(seat->CanAct());
  int shots = 0;
  while (seat->m_stationCondition > 0 && shots < 40) {
    Shoot(0.25f);
    ++shots;
  }
  EXPECT_LT(shots, 40) << "the rounds never wore the station down" ;
  EXPECT_EQ(seat->m_stationCondition, 0);
  EXPECT_LE(seat->m_condition, 2) << "the crew was not hurt";
  EXPECT_GT(seat->m_stationDamage, 54.0f);
  EXPECT_FALSE(ActsInAnyOf(seat, 50));
  // Two seconds on, it still does not act.
  for (int i = 0; i < 40; ++i) engine->Tick();
  EXPECT_FALSE(ActsInAnyOf(seat, 50));
  // The tail seat, 20 feet back, was out of reach of every round.
  EXPECT_EQ(tail->m_stationDamage, 0.0f);
  EXPECT_EQ(tail->m_condition, 4);
  EXPECT_TRUE(tail->CanAct());
}

// A crew that is dead (0) or has bailed out (1) stays so whatever a light
// hit would compute from its small damage alone.
TEST_F(CrewDamage, ALightHitNeverRaisesAFallenCondition) {
  for (int fallen : {0, 1}) {
    seat->m_condition = fallen;
    seat->m_stationCondition = 1;
    Shoot(0.01f);
    EXPECT_GT(seat->m_crewDamage, 0.0f) << "the hit missed the seat";
    EXPECT_EQ(seat->m_condition, fallen);
    EXPECT_EQ(seat->m_stationCondition, 1);
  }
}

// A collision at the seat hurts it through the vehicle.
TEST_F(CrewDamage, ACollisionAtTheSeatHurtsItsCrew) {
  CGameObject* plane = Named("Plane");
  ASSERT_NE(plane, nullptr);
  SmHitData record{};
  record.own = plane->GetHandle();
  record.point[0] = 0;
  record.point[1] = 1.5;
  record.point[2] = 400;
  plane->OnCollision(&record);
  // A scaled 500 reaches the seat: half of it on the station.
  EXPECT_FLOAT_EQ(seat->m_stationDamage, 500 * 0.0045f * 0.5f);
  EXPECT_EQ(tail->m_stationDamage, 0.0f);
}

}  // namespace
