// Vehicles and aircraft: the part list and its groups, steering, brakes,
// throttles, the control surfaces, flaps, the airframe and CG checks, the
// first tick, and control steps that turn a small model the right way.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "engine/objectservices.h"
#include "environment/dof.h"
#include "flight/aircraft.h"
#include "flight/vehicle.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"
#include "engine/gameengine.h"
#include "flight_test_fixture.h"

namespace flighttest {
namespace {

struct TestEngine : CGameObject, CVehicleEngine {
  float throttle = 0, idle = 0.1f;
  bool running = false, electric = false;
  uint32_t flags = 0;
  SmHandle target = 0;
  int changes = 0;
  float GetThrottle() const override { return throttle; }
  void SetThrottleValue(float t) override { throttle = t; }
  float GetIdleThrottle() const override { return idle; }
  void OnThrottleChanged() override { ++changes; }
  void StartOrStop(bool start) override { running = start; }
  bool IsRunning() const override { return running; }
  bool IsElectric() const override { return electric; }
  uint32_t GetEngineFlags() const override { return flags; }
  SmHandle GetTargetHandle() const override { return target; }
};

struct TestPropeller : CGameObject, CVehiclePropeller {
  bool backwards = false, feathered = false;
  bool IsBackwards() const override { return backwards; }
  bool IsFeathered() const override { return feathered; }
  void SetFeathered(bool f) override { feathered = f; }
};

// A crew station that is a game object of the model.
struct TestCrew : CCrewPos {
  TestCrew() { m_crewType = kPilot; }
  std::vector<std::string> lists;
  void ProcessCommands(CSmPropList* list) override {
    lists.push_back(SM_UnParsePropList(list));
    CGameObject::ProcessCommands(list);
  }
};

struct RecordingPilot : CVehiclePilot {
  std::vector<std::pair<int, int32_t>>* calls;
  explicit RecordingPilot(std::vector<std::pair<int, int32_t>>* c) : calls(c) {}
  void OnPlayerCrewCondition(int32_t c) override { calls->push_back({CVehicle::kPlayerCrew, c}); }
  void OnCrewCondition(int32_t c) override { calls->push_back({CVehicle::kCrew, c}); }
  void OnIdleCrewCondition(int32_t c) override { calls->push_back({CVehicle::kIdleCrew, c}); }
};

int g_trailsMade = 0, g_trailsStopped = 0;
float g_trailStyle[5] = {};
CCommandProcessor g_trail;
CCommandProcessor* MakeTrail(CGameObject*, const double*, float diameter, float lifetime, bool fire) {
  ++g_trailsMade;
  g_trailStyle[0] = diameter;
  g_trailStyle[1] = lifetime;
  g_trailStyle[2] = fire ? 1.0f : 0.0f;
  return &g_trail;
}
void StyleTrail(CCommandProcessor*, float convection, const float rgb[3], float density) {
  g_trailStyle[3] = convection;
  g_trailStyle[4] = rgb[0] == 248 ? density : -1;
}
void StopTrails(SmHandle) { ++g_trailsStopped; }

SmMatrix Pose(double x, double y, double z) {
  SmMatrix m;
  smTranslate(x, y, z, &m);
  return m;
}

// A fin: its lift axis (z) points to the model's left.
SmMatrix FinPose(double x, double y, double z) {
  SmMatrix m = Pose(x, y, z);
  const float rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.L[i][j] = rows[i][j];
  m.kind = SM_MATRIX_GENERAL;
  return m;
}

class AircraftTest : public AirfoilWorld {
 protected:
  void SetUp() override {
    AirfoilWorld::SetUp();
    WriteMedia("airfoils/Tunnel.mpf", FixtureFile("Tunnelfoil"));
    CAircraft::InitStatics();
  }
  void TearDown() override {
    delete aircraft_;
    aircraft_ = nullptr;
    for (CGameObject* o : others_) delete o;
    others_.clear();
    CAircraft::FreeStatics();
    AirfoilWorld::TearDown();
  }

  // A scene object attached below the root at a local pose, named.
  CSmObject* Child(const char* name, const SmMatrix& local) {
    SmMatrix world;
    smCompose(&local, smResolve(root_->handle)->GetMatrix(), &world);
    CSmAttachedObject* a = smMakeObjAttachable(smNewObjRaw(&world));
    smResolve(root_->handle)->AttachChild(a, true);
    a->name = uint32_t(SM_StrToID(name));
    return a;
  }
  template <class T>
  T* Own(CSmObject* o, T* object) {
    others_.push_back(object);
    object->SetHandle(o->handle);
    o->userData = static_cast<CGameObject*>(object);
    return object;
  }

  // A 4-lb glider-like model: two wing halves of three elements, a tail
  // plane and a fin with control surfaces.
  // `parts` may add further parts before the model is initialised.
  void BuildModel(const SmMatrix& at, const std::string& extra = "", const std::function<void()>& parts = nullptr) {
    aircraft_ = new CAircraft;
    root_ = Body(at, "(phyPounds 4 phyBoxInertia 5 3 0.4)", aircraft_);
    smResolve(root_->handle)->name = uint32_t(SM_StrToID("Glider"));
    const char* wing =
        "(obAirfoil (airSection 'Tunnelfoil airArea 0.8 airChord 0.8 airAR 7 airPt %s 0 0 airWing airControl)"
        " obAirfoil (airSection 'Tunnelfoil airArea 0.8 airChord 0.8 airAR 7 airPt %s 0 0 airWing)"
        " obAirfoil (airSection 'Tunnelfoil airArea 0.6 airChord 0.6 airAR 7 airPt %s 0 0 airWing airFlap))";
    char text[600];
    std::snprintf(text, sizeof text, wing, "-2.5", "-1.5", "-0.5");
    AirfoilOn(Child("LWing", Pose(0, 0, 0))->handle, text);
    std::snprintf(text, sizeof text, wing, "2.5", "1.5", "0.5");
    AirfoilOn(Child("RWing", Pose(0, 0, 0))->handle, text);
    AirfoilOn(Child("HStab", Pose(0, -3, 0))->handle,
              "(obAirfoil (airSection 'Tunnelfoil airArea 0.6 airChord 0.4 airAR 4 airControl airInc -1))");
    AirfoilOn(Child("VStab", FinPose(0, -3, 0.3))->handle,
              "(obAirfoil (airSection 'Tunnelfoil airArea 0.3 airChord 0.4 airAR 2 airControl))");
    aircraft_->ProcessCommands(
        Props("(aircLeftWing 'LWing aircRightWing 'RWing aircHStab 'HStab aircVStab 'VStab aircWingspan 6 " + extra +
              ")")
            .get());
    if (parts) parts();
    aircraft_->ProcessCommands(Props("(obInitialize)").get());
    for (CAirfoil* a : airfoils_) a->ProcessCommands(Props("(obInitialize)").get());
  }

  // One tick of the model: every airfoil, then the aircraft and its body.
  void Tick() {
    smBeginFrame();
    uint8_t post = 42, stay = 42;
    aircraft_->Update(&post, &stay);
    for (CAirfoil* a : airfoils_) {
      post = stay = 42;
      a->Update(&post, &stay);
    }
    aircraft_->PostUpdate();
    smEndFrame();
  }
  // The body's angular velocity in the model's axes.
  std::array<double, 3> Rates() {
    double w[3] = {0, 0, 0};
    root_->body->GetAngularVelocity(w);
    return {w[0], w[1], w[2]};
  }

  BodyOwner* root_ = nullptr;
  CAircraft* aircraft_ = nullptr;
  std::vector<CGameObject*> others_;
};

TEST_F(AircraftTest, PartListRefusesEntriesPast127) {
  CVehicle v;
  std::vector<int32_t> ids(120, SM_StrToID("part"));
  CVehicle::Group g1, g2, g3;
  EXPECT_TRUE(v.AppendGroup(&g1, ids.data(), 120));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(v.AppendGroup(&g2, ids.data(), 8));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the part list holds at most 127 parts; 8 more are refused"), std::string::npos) << log;
  EXPECT_EQ(v.GetPartList().size(), 120u);
  EXPECT_EQ(g2.count, 0);
  EXPECT_TRUE(v.AppendGroup(&g3, ids.data(), 7));
  EXPECT_EQ(g3.start, 120);
  EXPECT_EQ(v.GetPartList().size(), 127u);
}

// One steered wheel: most tyres behind it is a nose wheel (position v),
// most ahead a tail wheel (1 - v).
TEST_F(AircraftTest, SteeringModeFromTheWheels) {
  struct Case {
    double steerY;
    uint8_t mode;
    float position;
  } cases[] = {{1.0, CVehicle::kSteerNose, 0.3f}, {-3.0, CVehicle::kSteerTail, 0.7f}};
  for (const Case& c : cases) {
    auto* v = new CVehicle;
    others_.push_back(v);
    root_ = Body(Pose(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)", v);
    Child("LMain", Pose(-0.5, 0, -0.5));
    Child("RMain", Pose(0.5, 0, -0.5));
    Child("Steer", Pose(0, c.steerY, -0.5));
    v->ProcessCommands(Props("(vehTire 'LMain 'RMain vehSteer 'Steer)").get());
    v->ProcessCommands(Props("(obInitialize)").get());
    EXPECT_EQ(v->GetSteeringMode(), c.mode);
    EXPECT_FLOAT_EQ(v->SetSteering(0.3f), c.position);
  }
}

// The current crew station is the first pilot with a condition; each tick
// the pilot hears the condition through the call the stations' controllers
// and readiness choose (no player in these flights: the local player is 0).
TEST_F(AircraftTest, CrewStationsAndConditionCalls) {
  struct Case {
    int32_t pilotController;
    uint8_t ready;
    bool viewGunner;
    int32_t gunnerController;
    int call;
  } cases[] = {
      {0, 1, false, 0, CVehicle::kPlayerCrew}, {5, 1, false, 0, CVehicle::kCrew},
      {5, 0, false, 0, CVehicle::kIdleCrew},   {5, 1, true, 0, CVehicle::kCrew},
  };
  for (const Case& c : cases) {
    auto* v = new CVehicle;
    others_.push_back(v);
    root_ = Body(Pose(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)", v);
    TestCrew* empty = Own(Child("Seat0", Pose(0, 1, 0)), new TestCrew);
    TestCrew* pilot = Own(Child("Seat1", Pose(0, 0.5, 0)), new TestCrew);
    TestCrew* gunner = Own(Child("Seat2", Pose(0, -1, 0)), new TestCrew);
    empty->m_condition = -1;
    pilot->m_condition = 3;
    pilot->m_controller = c.pilotController;
    pilot->m_ready = c.ready;
    gunner->m_crewType = 2;
    gunner->m_controller = c.gunnerController;
    std::vector<std::pair<int, int32_t>> calls;
    v->SetPilot(new RecordingPilot(&calls));
    v->ProcessCommands(Props("(obInitialize)").get());
    ASSERT_EQ(v->GetCrew().count, 3);
    EXPECT_EQ(v->GetCurrentCrewIndex(), 1);
    EXPECT_EQ(v->GetCrewPos(1), static_cast<CCrewPos*>(pilot));
    if (c.viewGunner) v->SetViewCrewIndex(2);
    uint8_t post = 42, stay = 42;
    v->Update(&post, &stay);
    EXPECT_EQ(post, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, c.call);
    EXPECT_EQ(calls[0].second, 3);
    EXPECT_EQ(v->IsAIControlled(), c.pilotController != 0);
    if (c.viewGunner) continue;
    // The viewed station (the pilot's) goes to player 9; others let go.
    gunner->m_controller = 4;
    v->SetController(9);
    EXPECT_EQ(pilot->GetController(), 9);
    EXPECT_EQ(gunner->GetController(), 0);
    v->SetController(0);
    EXPECT_EQ(pilot->GetController(), 0);
    // A hit near the gunner (crew radius 1 ft) hurts the gunner only.
    gunner->m_crewRadius = 1;
    pilot->m_crewRadius = 1;
    // Only objects that carry a damage list take damage.
    for (CGameObject* g : {static_cast<CGameObject*>(gunner), static_cast<CGameObject*>(pilot),
                           static_cast<CGameObject*>(v)})
      g->ProcessCommands(Props("(obDamage (obHits 1000))").get());
    const double near[3] = {0, -1.5, 0};
    v->HitAtPoint(10, near, 0);
    // The station books half of its share (10 x 0.5) on itself.
    EXPECT_FLOAT_EQ(gunner->m_stationDamage, 2.5f);
    EXPECT_EQ(pilot->m_stationDamage, 0.0f);
    EXPECT_EQ(v->GetDamageTotal(), 0.0f);
    const double far[3] = {0, 10, 0};
    v->HitAtPoint(10, far, 0);
    EXPECT_FLOAT_EQ(v->GetDamageTotal(), 10.0f);
  }
}

TEST_F(AircraftTest, CameraPointsOfThePartsGatherOnTheVehicle) {
  auto* v = new CVehicle;
  others_.push_back(v);
  root_ = Body(Pose(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)", v);
  Child("Cockpit", Pose(0, 1, 0))->properties = CSmPropList::Parse("(obCamPtList (obCamPt 0 1 0.5))");
  Child("Tail", Pose(0, -2, 0))->properties = CSmPropList::Parse("(obCamPtList (obCamPt 0 -3 1))");
  v->ProcessCommands(Props("(obInitialize)").get());
  CSmPropList* own = smResolve(root_->handle)->properties;
  ASSERT_NE(own, nullptr);
  int lists = 0;
  for (CSmPropNode* n = SM_FirstPropRef(own); n; n = SM_NextPropRef(n))
    if (n->Name() == SM_StrToID("obCamPtList") && n->Type() == SM_PROP_LIST) ++lists;
  EXPECT_EQ(lists, 2);
  // A look-up by name finds the first.
  CSmPropNode* first = own->Find(SM_StrToID("obCamPtList"));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->Find(SM_StrToID("obCamPt")), nullptr);
  EXPECT_EQ(first->Find(SM_StrToID("obCamPt"))->Value().array->floats()[1], 1.0f);
}

// Ordnance set-up lists reach every crew station item by item; wheels are
// kept on the scene object; a bail-out empties every station.
TEST_F(AircraftTest, CrewListsWheelsAndBailOut) {
  auto* v = new CVehicle;
  others_.push_back(v);
  root_ = Body(Pose(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)", v);
  TestCrew* a = Own(Child("SeatA", Pose(0, 1, 0)), new TestCrew);
  TestCrew* b = Own(Child("SeatB", Pose(0, -1, 0)), new TestCrew);
  a->m_condition = b->m_condition = 2;
  v->ProcessCommands(Props("(obInitialize)").get());
  a->lists.clear();
  b->lists.clear();
  v->ProcessCommands(Props("(ordInitList (ordLoad 2 (ordBay 'Left)) obWheels 1 2 3)").get());
  ASSERT_EQ(a->lists.size(), 2u);
  EXPECT_EQ(b->lists.size(), 2u);
  EXPECT_NE(a->lists[0].find("ordLoad"), std::string::npos) << a->lists[0];
  EXPECT_NE(a->lists[1].find("ordBay"), std::string::npos) << a->lists[1];
  SmPropValue wheels;
  ASSERT_EQ(smResolve(root_->handle)->properties->GetProperty(SM_StrToID("obWheels"), &wheels),
            uint32_t(SM_PROP_FLOATARRAY));
  EXPECT_EQ(wheels.array->count, 3);
  v->BailOutCrew();
  // Bailed out: condition 1, no controller.
  EXPECT_EQ(a->m_condition, 1);
  EXPECT_EQ(b->m_condition, 1);
  EXPECT_EQ(a->GetController(), 0);
  EXPECT_EQ(v->GetCrew().count, 0);
}

TEST_F(AircraftTest, BrakeLatch) {
  CVehicle v;
  EXPECT_TRUE(v.IsBrakeOn());
  v.SetBrakeState(0, 1);
  EXPECT_TRUE(v.IsBrakeLatched());
  v.SetBrake(0, 0.0f);
  EXPECT_TRUE(v.IsBrakeOn());
  v.SetBrake(0, 1.0f);
  EXPECT_FALSE(v.IsBrakeLatched());
  v.SetBrake(0, 0.0f);
  EXPECT_FALSE(v.IsBrakeOn());
  v.SetBrakeState(0, 2);
  EXPECT_TRUE(v.IsBrakeOn());
}

TEST_F(AircraftTest, ThrottleAndEngines) {
  auto* v = new CAircraft;
  others_.push_back(v);
  root_ = Body(Pose(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)", v);
  TestEngine* e = Own(Child("Motor", Pose(0, 1, 0)), new TestEngine);
  TestPropeller* p = Own(Child("Prop", Pose(0, 1.2, 0)), new TestPropeller);
  e->target = p->GetHandle();
  v->ProcessCommands(Props("(aircEngine 'Motor)").get());
  v->ProcessCommands(Props("(obInitialize)").get());
  v->SetThrottle(2, 0.7f);
  EXPECT_EQ(e->changes, 0);
  v->SetThrottle(0, 0.05f);
  EXPECT_FLOAT_EQ(e->throttle, 0.1f);
  v->SetThrottle(1, 1.5f);
  EXPECT_FLOAT_EQ(v->GetThrottle(0), 1.0f);
  v->AdjustThrottle(0, -0.25f);
  EXPECT_FLOAT_EQ(e->throttle, 0.75f);
  EXPECT_EQ(v->GetThrottle(1), 0.0f);
  v->SetEngineState(0, 2);
  EXPECT_TRUE(v->IsEngineRunning(0));
  v->SetEngineState(1, 2);
  EXPECT_FALSE(v->IsEngineRunning(0));
  v->SetPropFeather(0, 2);
  EXPECT_TRUE(p->feathered);
  v->SetPropFeather(1, 0);
  EXPECT_FALSE(p->feathered);
  EXPECT_FALSE(v->HasElectricEngine());
  // Instrument queries.
  float out = -7;
  EXPECT_TRUE(v->QueryAircraft(Props("(qryThrottle 'Motor)").get(), &out));
  EXPECT_FLOAT_EQ(out, 0.75f);
  out = -7;
  EXPECT_TRUE(v->QueryAircraft(Props("(qryThrottle 'NoSuchPart)").get(), &out));
  EXPECT_EQ(out, -7);
  EXPECT_TRUE(v->QueryAircraft(Props("(qryPropFeather 'Motor)").get(), &out));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(v->QueryAircraft(Props("(qryPropFeather 'Prop)").get(), &out));
  v->SetEngineState(0, 1);
  EXPECT_TRUE(v->QueryAircraft(Props("(qryHydroPSI)").get(), &out));
  EXPECT_EQ(out, 1250);
  EXPECT_TRUE(v->QueryAircraft(Props("(qryOxyPSI)").get(), &out));
  EXPECT_EQ(out, 400);
  EXPECT_FALSE(v->QueryAircraft(Props("(qryNothing)").get(), &out));

  // Engine smoke: toggled while the engine runs, stopped with the engine,
  // back when it starts again.
  const GameObjectServices saved = GetGameObjectServices();
  GameObjectServices services = saved;
  services.createSmokeTrail = &MakeTrail;
  services.styleSmokeTrail = &StyleTrail;
  services.stopSmokeTrails = &StopTrails;
  SetGameObjectServices(&services);
  g_trailsMade = g_trailsStopped = 0;
  v->ProcessCommands(Props("(inpToggleEngineSmoke)").get());
  EXPECT_EQ(g_trailsMade, 1);
  EXPECT_EQ(g_trailStyle[0], 0.5f);
  EXPECT_EQ(g_trailStyle[1], 10000.0f);
  EXPECT_EQ(g_trailStyle[2], 0.0f);
  EXPECT_EQ(g_trailStyle[3], 0.05f);
  EXPECT_EQ(g_trailStyle[4], 0.5f);
  v->SetEngineState(0, 0);
  EXPECT_EQ(g_trailsStopped, 1);
  EXPECT_FALSE(v->HasEngineSmoke());
  v->SetEngineState(0, 1);
  EXPECT_EQ(g_trailsMade, 2);
  SetGameObjectServices(&saved);
}

TEST_F(AircraftTest, ControlSurfacesTrimsAndFlaps) {
  BuildModel(Pose(0, 0, 200));
  aircraft_->SetAileron(0.5f);
  EXPECT_EQ(aircraft_->GetAirfoil(aircraft_->GetLeftWing(), 0)->GetElement(0)->m_command, 0.5f);
  EXPECT_EQ(aircraft_->GetAirfoil(aircraft_->GetRightWing(), 0)->GetElement(0)->m_command, -0.5f);
  EXPECT_EQ(aircraft_->GetAileron(), 0.5f);
  aircraft_->SetElevator(0.25f);
  EXPECT_EQ(aircraft_->GetElevator(), -0.25f);
  aircraft_->SetRudder(-0.5f);
  EXPECT_EQ(aircraft_->GetRudder(), -0.5f);
  aircraft_->SetAileronTrim(0.1f);
  EXPECT_EQ(aircraft_->GetAileronTrim(), 0.1f);
  EXPECT_EQ(aircraft_->GetAirfoil(aircraft_->GetRightWing(), 0)->GetElement(0)->m_trim, -0.1f);
  aircraft_->SetElevatorTrim(0.2f);
  EXPECT_EQ(aircraft_->GetElevatorTrim(), 0.2f);
  // Flap steps: 0.5, 1.0, then held at 1.0; the flap setting stays.
  aircraft_->StepFlaps(1);
  EXPECT_EQ(aircraft_->GetFlapCommand(), 0.5f);
  aircraft_->StepFlaps(1);
  aircraft_->StepFlaps(1);
  EXPECT_EQ(aircraft_->GetFlapCommand(), 1.0f);
  EXPECT_EQ(aircraft_->GetFlapSetting(), 0.0f);
  aircraft_->SetFlaps(0.3f);
  EXPECT_EQ(aircraft_->GetFlapSetting(), 0.3f);
  EXPECT_EQ(aircraft_->GetFlapCommand(), 0.3f);
  float out = 0;
  EXPECT_TRUE(aircraft_->QueryAircraft(Props("(qryFlaps)").get(), &out));
  EXPECT_EQ(out, 0.3f);
  EXPECT_TRUE(aircraft_->QueryAircraft(Props("(qryRudder)").get(), &out));
  EXPECT_EQ(out, -0.5f);
}

// A datum 1 foot ahead of the CG: within (0.5, 2) nothing, with (1.5, 2)
// the message with CG = 1.
TEST_F(AircraftTest, CGRangeCheck) {
  struct Case {
    const char* range;
    bool logs;
  } cases[] = {{"aircCGRange 0.5 2", false}, {"aircCGRange 1.5 2", true}};
  for (const Case& c : cases) {
    BuildModel(Pose(0, 0, 0), std::string("obDatum 0 1 0 ") + c.range);
    testing::internal::CaptureStderr();
    aircraft_->CheckCG();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string expected = "INERTIA ERROR: CG out of range on [Glider].  Min = 1.5, Max = 2, CG = 1";
    EXPECT_EQ(log.find(expected) != std::string::npos, c.logs) << log;
    delete aircraft_;
    aircraft_ = nullptr;
  }
}

TEST_F(AircraftTest, FiguresInTheirUnits) {
  BuildModel(Pose(0, 0, 0), "aircVa 20 aircGmax 4 aircTurnDist 90 aircCGRange 0.4 aircAilRudSwap");
  const double R = smGetFrameRate();
  EXPECT_FLOAT_EQ(aircraft_->m_va, float(20 * 1.6878098599999998 / R));
  EXPECT_FLOAT_EQ(aircraft_->m_gmax, float(4 * 32.2 / (R * R)));
  EXPECT_FLOAT_EQ(aircraft_->m_vmin, float(18.565908459999996 / R));
  EXPECT_EQ(aircraft_->m_turnDistance, 90.0f);
  EXPECT_EQ(aircraft_->m_swapFlags, 1u);
  // One number sets the minimum; the maximum keeps its value.
  EXPECT_EQ(aircraft_->m_cgMin, 0.4f);
  EXPECT_EQ(aircraft_->m_cgMax, 0.0f);
}

// One airfoil lost of a two-airfoil wing cripples; one of three does not.
TEST_F(AircraftTest, LosingPartOfAWing) {
  struct Case {
    const char* wing;
    bool crippled;
  } cases[] = {{"aircLeftWing 'LTip 'LWing", true}, {"aircLeftWing 'LTip 'LMid 'LWing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wing);
    CSmObject* tip = nullptr;
    BuildModel(Pose(0, 0, 0), c.wing, [&] {
      tip = Child("LTip", Pose(-3, 0, 0));
      Child("LMid", Pose(-2, 0, 0));
    });
    aircraft_->CheckAirframe();
    EXPECT_FALSE(aircraft_->m_obFlags & CGameObject::kCrippled);
    smResolve(root_->handle)->DetachChild(static_cast<CSmAttachedObject*>(tip), true);
    aircraft_->CheckAirframe();
    EXPECT_EQ((aircraft_->m_obFlags & CGameObject::kCrippled) != 0, c.crippled);
    delete aircraft_;
    aircraft_ = nullptr;
    for (CAirfoil* a : airfoils_) delete a;
    airfoils_.clear();
  }
}

TEST_F(AircraftTest, LosingPartsCripples) {
  BuildModel(Pose(0, 0, 0));
  aircraft_->CheckAirframe();
  EXPECT_FALSE(aircraft_->m_obFlags & CGameObject::kCrippled);
  // Every airfoil of the horizontal stabiliser lost.
  CSmObject* stab = smResolve(aircraft_->GetPart(aircraft_->GetHStab(), 0));
  ASSERT_NE(stab, nullptr);
  // A store let go in this tick leaves the vehicle whole; a part that is
  // in none of its groups (an aerial) breaks it when it comes off.
  COrdnance* store = Own(Child("Bomb", Pose(0, 0, -0.5)), new COrdnance);
  store->m_releaseTick = CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetTickCounter() : 0;
  smResolve(root_->handle)->DetachChild(static_cast<CSmAttachedObject*>(store->GetSceneObject()), true);
  aircraft_->UnlinkObject(store);
  EXPECT_FALSE(aircraft_->IsBroken());
  CGameObject* aerial = Own(Child("Aerial", Pose(0, -1, 0.3)), new CGameObject);
  smResolve(root_->handle)->DetachChild(static_cast<CSmAttachedObject*>(aerial->GetSceneObject()), true);
  aircraft_->UnlinkObject(aerial);
  EXPECT_TRUE(aircraft_->IsBroken());
  smResolve(root_->handle)->DetachChild(static_cast<CSmAttachedObject*>(stab), true);
  aircraft_->UnlinkObject(static_cast<CGameObject*>(stab->userData));
  aircraft_->CheckAirframe();
  EXPECT_TRUE(aircraft_->m_obFlags & CGameObject::kCrippled);
}

TEST_F(AircraftTest, FirstTickInTheAirAndStanding) {
  TestEngine* e = nullptr;
  TestPropeller* p = nullptr;
  CInertia* propBody = nullptr;
  BuildModel(Pose(0, 0, 200), "aircEngine 'Motor", [&] {
    e = Own(Child("Motor", Pose(0, 1, 0)), new TestEngine);
    p = Own(Child("Prop", Pose(0, 1.2, 0)), new TestPropeller);
    propBody = p->CreateInertia();
    propBody->ProcessCommands(Props("(phyPounds 0.1 phyCylZInertia 0.4 0.4 0.05)").get());
    propBody->MergeIntoParent();
    propBody->MakeDynamic();
    e->target = p->GetHandle();
  });
  const double v[3] = {0, 30 * 1.6878098599999998 / smGetFrameRate(), 0};
  root_->body->SetVelocity(v);
  Tick();
  EXPECT_TRUE(aircraft_->IsGearUp());
  EXPECT_TRUE(e->running);
  EXPECT_FLOAT_EQ(e->throttle, 0.5f);
  double w[3] = {0, 0, 0};
  ASSERT_TRUE(propBody->GetAngularVelocity(w));
  EXPECT_NEAR(w[2], 3000 * 0.10471975511966666 / smGetFrameRate(), 1e-9);
  EXPECT_TRUE(aircraft_->GetControllerFlags() & CAircraft::kControllerReady);
  // The wings' least stall margin goes into the stall ring (every fourth
  // tick; without an engine every tick is tick 0). The aircraft updates
  // before its airfoils: the first sample is still 100.
  Tick();
  EXPECT_EQ(aircraft_->GetStallRing().count, 2);
  EXPECT_LT(aircraft_->GetStallRing().Mean(), 100.0f);
  // The servo rings divide by four from the start.
  EXPECT_EQ(aircraft_->GetServoRing(0).count, 4);

  // Standing: gear down, throttle 0.
  delete aircraft_;
  aircraft_ = nullptr;
  for (CAirfoil* a : airfoils_) delete a;
  airfoils_.clear();
  BuildModel(Pose(100, 0, 0), "aircEngine 'Motor", [&] {
    e = Own(Child("Motor", Pose(0, 1, 0)), new TestEngine);
    e->throttle = 0.7f;
    e->idle = 0;
  });
  aircraft_->ProcessCommands(Props("(cmdGearUp)").get());
  EXPECT_TRUE(aircraft_->IsGearUp());
  Tick();
  EXPECT_FALSE(aircraft_->IsGearUp());
  EXPECT_EQ(e->throttle, 0.0f);
  EXPECT_FALSE(e->running);
}

// An aircraft's surfaces give it its drag and its rotary damping: from its
// first tick its body keeps its velocity and its angular momentum from one
// tick to the next but for the air's forces. A body that nothing drags (a
// box) keeps the rigid body's default damping.
TEST_F(AircraftTest, OnlyTheAirDragsAnAircraft) {
  BuildModel(Pose(0, 0, 200));
  CInertia* box = Body(Pose(50, 0, 0), "(phyPounds 1 phyBoxInertia 1 1 1)")->body;
  const double linear = std::pow(0.975, 1.0 / smGetFrameRate()), angular = std::pow(0.9, 1.0 / smGetFrameRate());
  EXPECT_DOUBLE_EQ(root_->body->GetLinearDamping(), linear);
  Tick();
  EXPECT_EQ(root_->body->GetLinearDamping(), 1.0);
  EXPECT_EQ(root_->body->GetAngularDamping(), 1.0);
  EXPECT_DOUBLE_EQ(box->GetLinearDamping(), linear);
  EXPECT_DOUBLE_EQ(box->GetAngularDamping(), angular);
}

// The glider at 30 knots: a step of each control turns it the right way
// against the same flight without the step.
TEST_F(AircraftTest, ControlStepsTurnTheModelTheRightWay) {
  struct Case {
    const char* name;
    int control; // 0 elevator, 1 aileron, 2 rudder
    int axis;    // body rate: 0 pitch (x), 1 roll (y), 2 yaw (z)
    double sign; // pitch up +x; roll right +y; yaw right -z
  } cases[] = {{"elevator up", 0, 0, +1}, {"aileron right", 1, 1, +1}, {"rudder right", 2, 2, -1}};
  const double speed = 30 * 1.6878098599999998 / smGetFrameRate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, 3> rates[2];
    for (int run = 0; run < 2; ++run) {
      BuildModel(Pose(0, 0, 200));
      const double v[3] = {0, speed, 0};
      root_->body->SetVelocity(v);
      if (run == 1 && c.control == 0) aircraft_->SetElevator(1.0f);
      if (run == 1 && c.control == 1) aircraft_->SetAileron(1.0f);
      if (run == 1 && c.control == 2) aircraft_->SetRudder(1.0f);
      for (int t = 0; t < 8; ++t) Tick();
      rates[run] = Rates();
      delete aircraft_;
      aircraft_ = nullptr;
      for (CAirfoil* a : airfoils_) delete a;
      airfoils_.clear();
    }
    EXPECT_GT(c.sign * (rates[1][c.axis] - rates[0][c.axis]), 1e-4)
        << "without " << rates[0][c.axis] << " with " << rates[1][c.axis];
  }
}


// A retracting leg: its oscillator runs up on the gear-up command and down
// on gear-down, over two seconds.
constexpr const char* kLeg =
    "(dofRotate 0 0 0 1 0 0 0 90 dofID 'leg dofOsc (oscName 'leg oscRuntime 2 oscCmd 'cmdGearUp 'cmdRunForward "
    "'cmdGearDown 'cmdRunReverse))";

// Started in the air, the legs are up from the first tick, before anything
// is drawn; started standing, they are down.
TEST_F(AircraftTest, TheFirstTicksGearPutsTheLegsWhereTheStartWantsThem) {
  for (bool flying : {true, false}) {
    CGameObject* leg = nullptr;
    BuildModel(Pose(0, 0, flying ? 200 : 0), "", [&] {
      leg = Own(Child("Leg", Pose(0, 0, -0.5)), new CGameObject);
      leg->ProcessCommands(Props(kLeg).get());
      leg->ProcessCommands(Props("(obInitialize)").get());
    });
    ASSERT_FALSE(leg->GetDOFs().empty());
    CDOF* dof = leg->GetDOFs().front();
    // The leg rests down, as the model was built.
    dof->m_position = 0;
    if (flying) {
      const double v[3] = {0, 30 * 1.6878098599999998 / smGetFrameRate(), 0};
      root_->body->SetVelocity(v);
    }
    Tick();
    EXPECT_EQ(aircraft_->IsGearUp(), flying);
    EXPECT_FLOAT_EQ(dof->m_position, flying ? 1.0f : 0.0f) << (flying ? "in the air" : "standing");
    delete aircraft_;
    aircraft_ = nullptr;
    for (CAirfoil* a : airfoils_) delete a;
    airfoils_.clear();
    for (CGameObject* o : others_) delete o;
    others_.clear();
  }
}

}  // namespace
}  // namespace flighttest
