// The windsock: no force in still air, the drag of a wind against its own
// axes, the force capped at mass times speed, and the activation.
#include "environment/windsock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"

namespace {

constexpr const char* kField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -2000 -2000 0 0 0
    v 2000 -2000 0 1 0
    v 2000 2000 0 1 1
    v -2000 2000 0 0 1
endobject

translate 0 100 10
props (obClass "Sock" obProto "CWindsock" phyPounds 32.174 phyBoxInertia 1.0 4.0 1.0)
object Sock
  lod 100000
  box -0.5 -2 -0.5 0.5 2 0.5
endobject
)";

class WindsockFlight : public vtest::Flight {
 protected:
  const char* FieldDescription() const override { return kField; }

  void FlyAndCheck(const std::function<void(CGameEngine*, CWindsock*)>& check) {
    CGameConfiguration config = Config();
    int passes = 0;
    bool checked = false;
    ASSERT_TRUE(Fly(config, 5, [&](CGameEngine* e) {
      if (++passes != 2) return;
      const auto& socks = e->GetClassObjects(SM_StrToID("Sock"));
      ASSERT_EQ(socks.size(), 1u);
      auto* sock = dynamic_cast<CWindsock*>(CGameObject::FromHandle(socks[0]));
      ASSERT_NE(sock, nullptr);
      checked = true;
      check(e, sock);
    }));
    EXPECT_TRUE(checked);
  }
};

TEST_F(WindsockFlight, ActiveAndOutOfCollisions) {
  FlyAndCheck([](CGameEngine*, CWindsock* sock) {
    EXPECT_NE(sock->m_obFlags & CGameObject::kActive, 0u);
    EXPECT_NE(sock->GetSceneObject()->flags & 0x2u, 0u);
  });
}

TEST_F(WindsockFlight, StillAirGivesNoForce) {
  FlyAndCheck([](CGameEngine*, CWindsock* sock) {
    const double still[3] = {0, 0, 0};
    double f[3], p[3];
    EXPECT_FALSE(sock->ComputeForce(still, f, p));
  });
}

TEST_F(WindsockFlight, DragOfTheWind) {
  FlyAndCheck([](CGameEngine*, CWindsock* sock) {
    CSmObject* o = sock->GetSceneObject();
    const SmMatrix* m = o->GetPrevMatrix();
    const double rho = CGameWorld::GetAirDensity(m->t[2]);
    const double r = o->GetRadius();
    CInertia* body = sock->GetOwnInertia();
    ASSERT_NE(body, nullptr);
    body->Build();
    const double mass = body->GetState() ? body->GetState()->composite.mass : body->GetHeadElement()->mass;
    ASSERT_GT(mass, 0.0);
    for (double w : {0.05, 0.2, 1000.0}) {
      const double wind[3] = {w, 0, 0};
      double f[3], p[3];
      ASSERT_TRUE(sock->ComputeForce(wind, f, p)) << w;
      // The wind keeps its speed through the turn.
      double F = 0.65 * rho * 3.14159265359 * r * r * w * w;
      if (F / mass > w) F = mass * w;
      const double magnitude = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
      EXPECT_NEAR(magnitude, F * 0.05, 1e-9 * (1 + F)) << w;
      // Turned 20 degrees about Y: a wind along x pushes along x and down.
      EXPECT_NEAR(f[0] / magnitude, std::cos(20.0 * M_PI / 180.0), 1e-6);
      EXPECT_NEAR(std::fabs(f[2] / magnitude), std::sin(20.0 * M_PI / 180.0), 1e-6);
      EXPECT_NEAR(p[2], m->t[2] + 0.2 * r, 1e-9);
    }
    // The cap: never more than mass times speed before the 0.05.
    const double gale[3] = {1000.0, 0, 0};
    double f[3], p[3];
    sock->ComputeForce(gale, f, p);
    EXPECT_LE(std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), mass * 1000.0 * 0.05 * (1 + 1e-12));
  });
}

}  // namespace

namespace {

// A windsock the scene hangs on a pole.
constexpr const char* kPoleField = R"(
object Ground
  lod 1000000
  face 0 0 1
    v -2000 -2000 0 0 0
    v 2000 -2000 0 1 0
    v 2000 2000 0 1 1
    v -2000 2000 0 0 1
endobject

translate 0 100 0
group
  container poleParts
    translate 0 0 10
    props (obClass "Sock" obProto "CWindsock" phyPounds 1 phyBoxInertia 1 4 1)
    object Sock
      lod 100000
      box -0.5 -2 -0.5 0.5 2 0.5
    endobject
  end
  object Pole children poleParts
    lod 100000
    box -0.2 -0.2 0 0.2 0.2 10
  endobject
end
)";

class WindsockOnAPole : public WindsockFlight {
 protected:
  const char* FieldDescription() const override { return kPoleField; }
};

TEST_F(WindsockOnAPole, IsFreedFromItsParentOnItsFirstUpdate) {
  CGameConfiguration config = Config();
  std::vector<bool> attached;
  ASSERT_TRUE(Fly(config, 4, [&](CGameEngine* e) {
    const auto& socks = e->GetClassObjects(SM_StrToID("Sock"));
    ASSERT_EQ(socks.size(), 1u);
    CSmObject* o = CSmObject::findAux(socks[0]);
    ASSERT_NE(o, nullptr);
    attached.push_back(o->IsAttached());
    if (attached.size() == 1) {
      // Free, where the pole held it.
      EXPECT_EQ(o->GetParent(), nullptr);
      EXPECT_NEAR(o->GetMatrix()->t[2], 10.0, 1e-6);
    }
  }));
  ASSERT_FALSE(attached.empty());
  EXPECT_FALSE(attached.back());
}

}  // namespace
