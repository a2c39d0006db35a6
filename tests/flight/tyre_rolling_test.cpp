// A three-wheeled model braking on cement and on grass: its locked wheels
// hold through the wheel solver and the model slides to a stop in the
// distance the friction table's sliding friction gives, v^2 / (2 mu g).
// Tyre points are of cement unless the model names their material; rubber
// tyres slide alike on both grounds.
#include "tests/flight/power_fixture.h"

#include <cmath>

#include "engine/contacts.h"
#include "engine/gameworld.h"
#include "flight/tyre.h"
#include "flight/tyrelaw.h"

namespace {

constexpr int kRate = 20;
constexpr int kRubber = 11;
constexpr int kPointDefault = 0;  // a point's material when the model names none

class Rolling : public power::Stand {
 protected:
  // Slides the model from 20 ft/s with its brakes on; answers the distance.
  double BrakingDistance(int ground, int tyre) {
    const SmHandle plane = StandRoot("Trike");
    CInertia* body = PowerBody(plane);
    SmMatrix axle;  // local z along the model's x axis
    smRotY(90.0, &axle);
    const double spots[3][3] = {{0, 1.5, -0.5}, {-1, -0.5, -0.5}, {1, -0.5, -0.5}};
    SmHandle wheels[3];
    for (int i = 0; i < 3; ++i) {
      SmMatrix pose = axle;
      for (int j = 0; j < 3; ++j) pose.t[j] = spots[i][j];
      wheels[i] = Attach(plane, i == 0 ? "Nose" : i == 1 ? "Left" : "Right",
                         "(phyPounds 0.1 phyCylZInertia 0.3 0.3 0.1)", true, &pose);
      Game<CTire>(wheels[i], "(tireBrake 1)");
    }
    body->Build();
    const double start[3] = {0, 20.0 / kRate, 0};
    body->SetVelocity(start);
    const double n[3] = {0, 0, 1};
    double muS, muK, e;
    CGameWorld::GetSurfaceFriction(ground, tyre, &muS, &muK, &e);
    const double mass = 1.0 / body->GetState()->invMass;
    const double N = mass * body->GetGravityStep() / 3;  // each wheel's share of the weight
    const double y0 = smResolve(plane)->GetMatrix()->t[1];
    for (int tick = 0; tick < 400; ++tick) {
      smBeginFrame();
      for (SmHandle w : wheels) {
        const SmMatrix* M = smResolve(w)->GetMatrix();
        const double P[3] = {M->t[0], M->t[1], M->t[2] - 0.15};
        double tr[3], ts[3], v[3], rA[3], rW[3];
        if (!TireAxes(*M, n, tr, ts)) continue;
        body->GetPointVelocity(P, v);
        body->GetCGOffset(P, rA);
        PowerBody(w)->GetCGOffset(P, rW);
        double J1, J2, x;
        SolveTireContact(0.0, 1e9, muS, muK, N, ts, tr, v, true, body, PowerBody(w), rA, rW, &J1,
                         &J2, &x);
        const double j[3] = {J1 * ts[0] + x * tr[0], J1 * ts[1] + x * tr[1], J1 * ts[2] + x * tr[2]};
        body->ApplyImpulseAtPoint(j, P);
      }
      const double up[3] = {0, 0, mass * body->GetGravityStep()};  // the ground carries it
      body->ApplyForce(up);
      body->Integrate();
      smEndFrame();
      double vel[3];
      body->GetVelocity(vel);
      if (std::hypot(vel[0], vel[1]) < 1e-6) break;
    }
    return smResolve(plane)->GetMatrix()->t[1] - y0;
  }
};

TEST_F(Rolling, BrakedModelSlidesAsFarAsTheFrictionTableSays) {
  const int cement = 0, grass = 3;
  for (int tyre : {kPointDefault, kRubber}) {
    const double onCement = BrakingDistance(cement, tyre);
    const double onGrass = BrakingDistance(grass, tyre);
    double muS, muC, muG, e;
    CGameWorld::GetSurfaceFriction(cement, tyre, &muS, &muC, &e);
    CGameWorld::GetSurfaceFriction(grass, tyre, &muS, &muG, &e);
    std::printf("tyre material %d, braking from 20 ft/s: %.2f ft on cement (mu %.2f), %.2f ft on "
                "grass (mu %.2f)\n", tyre, onCement, muC, onGrass, muG);
    const double g = 32.2;
    EXPECT_NEAR(onCement, 400 / (2 * muC * g), 0.1 * 400 / (2 * muC * g)) << tyre;
    EXPECT_NEAR(onGrass, 400 / (2 * muG * g), 0.1 * 400 / (2 * muG * g)) << tyre;
    EXPECT_NEAR(onGrass / onCement, muC / muG, 0.05 * muC / muG) << tyre;
  }
}

}  // namespace
