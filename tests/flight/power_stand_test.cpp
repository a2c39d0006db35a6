// Engines, propellers and engine targets as game objects on a test stand:
// the glow engine spins the 10 x 6 up and pushes the stand; a shaft engine
// with gear ratio 2 hands twice the torque; fuel and batteries run out and
// stop the engine for good; every start draws again; a lost target puts the
// engine out of service.
#include "tests/flight/power_fixture.h"

#include <cmath>
#include <cstdio>

#include "engine/modelcatalog.h"
#include "engine/objectservices.h"
#include "g3/g3.h"
#include "flight/enginemodels.h"
#include "views/soundprocessor.h"

namespace {

using power::Stand;

constexpr double kTwoPi = 6.283185307179586;

// The default data's entries as the front end reads them.
struct Entry {
  explicit Entry(const char* file) {
    list.reset(CSmPropList::Parse(
        power::PropertyText(std::string(VELTARO_SOURCE_DIR "/media/") + file).c_str()));
    block = power::ListWith(list.get(), SM_StrToID("Name"));
  }
  std::unique_ptr<CSmPropList> list;
  const CSmPropNode* block = nullptr;
};

class PowerStand : public Stand {
 protected:
  void TearDown() override {
    CModelCatalogue::Reset();
    Stand::TearDown();
  }
  // A part's list from the catalogue's entries: what the model catalogue
  // writes into a bare part of that class.
  static std::string Catalogued(CPersistObject* part, const char* cls, const char* rest) {
    CSmPropList list((std::string("(obProto '") + cls + " " + rest + ")").c_str());
    CModelCatalogue::CatalogueModelPart(part, 0, 0, 0, &list);
    str text;
    list.UnParse(text, true, true);
    return text.c_str();
  }
  CPropeller* TenBySix(SmHandle stand) {
    const SmHandle h = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
    CPropeller* prop = Game<CPropeller>(h, nullptr);
    CModelCatalogue::SetAircraft(CCatalogueEntry(&aircraft_));
    CModelCatalogue::SetPropeller(CCatalogueEntry(tenBySix_.block));
    CSmPropList list(Catalogued(prop, "CPropeller", "obInitialize 1").c_str());
    prop->ProcessCommands(&list);
    return prop;
  }
  // The entries the catalogue reads stay for the test.
  CSmPropList aircraft_{"(Weight 4)"};
  Entry tenBySix_{"propellers/apc10x6.mpf"};
  Entry glow_{"engines/glow40.mpf"};
};

TEST_F(PowerStand, CatalogueWritesThePropellerEntryInMillimetres) {
  const SmHandle stand = StandRoot();
  CPropeller* prop = TenBySix(stand);
  EXPECT_EQ(prop->GetBladeCount(), 2);
  EXPECT_NEAR(prop->GetRadius(), 127 * 0.0032808398950131233, 1e-6);
  EXPECT_EQ(prop->GetBlades().stationCount, 8);
  EXPECT_FALSE(prop->GetFlags() & CPropeller::kConstantSpeed);  // VariableSpeed 1
  EXPECT_NEAR(prop->GetAspectRatio(), 3.08, 0.01);
  EXPECT_EQ(prop->GetBlades().table[7], power::g_section);
}

TEST_F(PowerStand, ThePropellersWeightGoesWithItsModel) {
  TenBySix(StandRoot());
  EXPECT_GT(CModelCatalogue::GetPropellerWeight(), 0.0f);
  // The next model, which has no propeller, starts with none weighed.
  CSmPropList next("(phyLBS 3)");
  CModelCatalogue::CatalogueAircraftLists(&next);
  EXPECT_EQ(CModelCatalogue::GetPropellerWeight(), 0.0f);
}

TEST_F(PowerStand, GlowFortySpinsTheTenBySixUpAndPushesTheStand) {
  const SmHandle stand = StandRoot();
  CPropeller* prop = TenBySix(stand);
  CModelCatalogue::SetEngine(CCatalogueEntry(glow_.block));
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CRCEngineIC>(eh, nullptr);
  CSmPropList list(Catalogued(engine, "CRCEngineIC", "engTarget 'Prop obInitialize 1").c_str());
  engine->ProcessCommands(&list);
  ASSERT_EQ(engine->GetTarget(), prop->GetHandle());
  EXPECT_EQ(prop->GetDrivingEngine(), eh);
  EXPECT_EQ(engine->GetFuelSource(), stand);
  EXPECT_NEAR(engine->Law().maxPowerRev, 15000.0f, 1e-3);  // the entry's MaxRPM
  EXPECT_NE(engine->GetFuelAlarm(), 0);
  // Governed speed: maximum-power revolutions in radians per tick.
  EXPECT_NEAR(prop->GetGovernedSpeed(), 15000 / 20.0 * 0.10471975511966666, 1e-4);

  ASSERT_TRUE(engine->SetRunning(true));
  engine->SetThrottle(1.0f);
  CInertia* body = PowerBody(stand);
  double thrustForce = 0.0;
  for (int t = 0; t < 200; ++t) {
    Tick();
    thrustForce = body->GetState()->forceSum[1];
    body->ClearForces();
  }
  const double rpm = Spin(prop->GetHandle()) * 20 * 60 / kTwoPi;
  std::printf("stand: %.0f rev/min, thrust %.2f lbf, slipstream %.1f ft/s\n", rpm,
              prop->GetThrust() * 400, prop->GetSlipstream() * 20.0);
  EXPECT_GT(rpm, 10000.0);
  EXPECT_LT(rpm, 15000.0);
  EXPECT_NEAR(engine->Law().revolutions, rpm, 1.0);
  EXPECT_GT(prop->GetThrust(), 0.0);
  EXPECT_NEAR(thrustForce, prop->GetThrust(), 0.01 * prop->GetThrust());  // along the stand's y
  EXPECT_GT(prop->GetSlipstream(), 0.0f);
  float v;
  ASSERT_TRUE(engine->QueryInstrument(SM_StrToID("qryRPM"), &v));
  EXPECT_NEAR(v, rpm, 1.0);
  ASSERT_TRUE(engine->QueryInstrument(SM_StrToID("qryOilTemp"), &v));
  EXPECT_NEAR(v, 65.0 * rpm / 15000, 0.1);
}

TEST_F(PowerStand, ShaftEngineWithGearTwoHandsTwiceTheTorque) {
  double latched[2];
  for (int i = 0; i < 2; ++i) {
    const SmHandle stand = StandRoot(i ? "Geared" : "Direct");
    const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
    CPropeller* prop = Game<CPropeller>(ph, "(propRadius 0.4 propBlades 2 propElements 0.05 10 0.05 10)");
    const SmHandle eh = Attach(stand, "Engine", nullptr, false);
    auto* engine = Game<CShaftEngine>(
        eh, i ? "(engGearRatio 2 engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)"
              : "(engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
    engine->SetRunning(true);
    engine->SetThrottle(1.0f);
    // Spin the propeller past the starter's speed first.
    const double spin[3] = {0, 0, 20.0};
    PowerBody(ph)->SetAngularVelocityBody(spin);
    engine->Law().flags &= ~EngineLaw::kStarting;
    uint8_t post = 42, keep = 42;
    engine->Update(&post, &keep);
    prop->PostUpdate();
    latched[i] = prop->GetLatch().driveLatched;
    EXPECT_GT(latched[i], 0.0);
  }
  EXPECT_NEAR(latched[1], 2.0 * latched[0], 1e-6 * latched[0]);
}

TEST_F(PowerStand, FuelRunsOutAndTheEngineCannotRestart) {
  const SmHandle stand = StandRoot();
  TenBySix(stand);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CRCEngineIC>(eh, "(engSFC 1 engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  fuel_.AddTank(0, CSmPropList("(t (Capacity 0.01 Type 'Main))").First());
  fuel_.Fill(0.01);
  engine->SetRunning(true);
  engine->SetThrottle(1.0f);
  // One draw: SFC x 2 x 0.000278 x throttle x 8 = 0.004448 pounds.
  EXPECT_TRUE(power::Stand::FireFuelAlarm(engine));
  EXPECT_NEAR(fuel_.GetTotalFuel(), 0.01 - 0.004448, 1e-9);
  EXPECT_TRUE(power::Stand::FireFuelAlarm(engine));
  // The third draw takes what is left, the fourth finds the tank dry.
  EXPECT_TRUE(power::Stand::FireFuelAlarm(engine));
  EXPECT_TRUE(engine->IsRunning());
  EXPECT_EQ(fuel_.GetTotalFuel(), 0.0);
  EXPECT_FALSE(power::Stand::FireFuelAlarm(engine));
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_FALSE(engine->HasFuel());
  EXPECT_EQ(engine->GetFuelAlarm(), 0);
  EXPECT_FALSE(engine->SetRunning(true));
  EXPECT_FALSE(engine->IsRunning());
}

// Every start arms the fuel alarm again: an engine stopped and started
// again keeps burning fuel (no free running after a restart).
TEST_F(PowerStand, RestartedEngineDrawsFuelAgain) {
  const SmHandle stand = StandRoot();
  TenBySix(stand);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CRCEngineIC>(eh, "(engSFC 1 engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  fuel_.AddTank(0, CSmPropList("(t (Capacity 1 Type 'Main))").First());
  fuel_.Fill(1.0);
  engine->SetRunning(true);
  engine->SetRunning(false);
  EXPECT_EQ(engine->GetFuelAlarm(), 0);
  ASSERT_TRUE(engine->SetRunning(true));
  ASSERT_NE(engine->GetFuelAlarm(), 0);
  engine->SetThrottle(1.0f);
  EXPECT_TRUE(power::Stand::FireFuelAlarm(engine));
  EXPECT_NEAR(fuel_.GetTotalFuel(), 1.0 - 0.004448, 1e-9);
}

TEST_F(PowerStand, ElectricMotorFollowsTheThrottleAndStopsAtTheCutOff) {
  const SmHandle stand = StandRoot();
  TenBySix(stand);
  CSmPropList pack("(bat (batType 'LiPo3S batMaxVolt 11.1 batMaxmAh 2200))");
  batteries_.AddBattery(pack.First());
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* motor = Game<CRCEngineElec>(
      eh, "(engMaxHP 0.2 8500 engmAh 13500 engVolts 11.1 engCellType 'LiPo3S engTarget 'Prop "
          "obInitialize 1)");
  EXPECT_TRUE(motor->IsElectric());
  EXPECT_FLOAT_EQ(motor->GetCurrent(), 13500.0f);
  motor->SetThrottle(0.124f);
  Tick();
  EXPECT_FALSE(motor->IsRunning());
  motor->SetThrottle(0.125f);
  Tick();
  EXPECT_TRUE(motor->IsRunning());
  // Back to idle and up again: the restarted motor drains its pack too.
  motor->SetThrottle(0.124f);
  Tick();
  EXPECT_FALSE(motor->IsRunning());
  motor->SetThrottle(1.0f);
  Tick();
  ASSERT_TRUE(motor->IsRunning());
  int draws = 0;
  while (motor->IsRunning() && draws < 1000) {
    power::Stand::FireFuelAlarm(motor);
    ++draws;
  }
  EXPECT_EQ(draws, 257);  // 2200 mAh x 0.875 at 7.5 mAh a draw
  EXPECT_FALSE(motor->HasFuel());
  Tick();
  EXPECT_FALSE(motor->IsRunning());  // the throttle cannot start a flat pack
}

TEST_F(PowerStand, LostTargetPutsTheEngineOutOfService) {
  const SmHandle stand = StandRoot();
  CPropeller* prop = TenBySix(stand);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CEngine>(eh, "(engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  engine->SetRunning(true);
  const SmHandle ph = prop->GetHandle();
  smResolve(ph)->userData = nullptr;
  smDeleteObjTree(ph);
  uint8_t post = 42, keep = 42;
  engine->Update(&post, &keep);
  EXPECT_EQ(post, 1);
  EXPECT_EQ(keep, 1);  // engines stay in the active set
  EXPECT_TRUE(engine->IsOutOfService());
  EXPECT_FALSE(engine->IsRunning());
  EXPECT_EQ(engine->GetTarget(), 0u);
  EXPECT_TRUE(engine->SetRunning(true));  // out of service: nothing happens
  EXPECT_FALSE(engine->IsRunning());
}

TEST_F(PowerStand, PropellerHeldAtRestPushesNothing) {
  const SmHandle stand = StandRoot();
  CPropeller* prop = TenBySix(stand);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  Game<CShaftEngine>(eh, "(engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  for (int t = 0; t < 20; ++t) Tick();  // stopped: only its friction
  EXPECT_EQ(Spin(prop->GetHandle()), 0.0);
  EXPECT_EQ(prop->GetThrust(), 0.0);
  EXPECT_EQ(prop->GetSlipstream(), 0.0f);
}

}  // namespace

namespace {

class Governed : public power::Stand {
 protected:
  void TearDown() override {
    CModelCatalogue::Reset();
    Stand::TearDown();
  }
};

// A constant-speed propeller: the governor sets the pitch so that the
// engine turns at its maximum-power revolutions; feathered, the blades
// stand at 80 degrees and the propeller slows down.
TEST_F(Governed, ConstantSpeedHoldsTheGovernedRevolutionsAndFeatheringStopsTheThrust) {
  const SmHandle stand = StandRoot();
  const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
  CPropeller* prop = Game<CPropeller>(
      ph,
      "(propMM 1 propRadius 127 propBlades 2 airAR 3.08 propConstant 1 propMaxPitch 30 airSection "
      "'ClarkY propElements 12.7 57.2 15.9 42.9 19.05 25.3 20.96 14.6 21.17 10.2 19.9 8.1 17.8 7.0 "
      "14.6 6.3 8.9 6.4 obInitialize 1)");
  ASSERT_TRUE(prop->GetFlags() & CPropeller::kConstantSpeed);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CRCEngineIC>(eh, "(engMaxHP 0.65 16000 engTarget 'Prop obInitialize 1)");
  engine->SetRunning(true);
  engine->SetThrottle(1.0f);
  for (int t = 0; t < 600; ++t) {
    Tick();
    PowerBody(stand)->ClearForces();
  }
  const double rpm = Spin(ph) * 20 * 60 / 6.283185307179586;
  std::printf("governed: %.0f rev/min at %.1f degrees, %.2f lbf\n", rpm, prop->GetGovernor().pitch,
              prop->GetThrust() * 400);
  EXPECT_NEAR(rpm, 16000.0, 1600.0);
  // Faster than the fixed-pitch 10 x 6 turns: less pitch than it was built with.
  EXPECT_LT(prop->GetGovernor().pitch, prop->GetBlades().angle75);
  const double governedThrust = prop->GetThrust();
  prop->SetFeathered(true);
  for (int t = 0; t < 200; ++t) {
    Tick();
    PowerBody(stand)->ClearForces();
  }
  EXPECT_LT(prop->GetThrust(), 0.05 * governedThrust);
}

}  // namespace

namespace {

class EngineSounds : public power::Stand {};

// The six handles come from the engine's obSounds list; the running loop
// loops, its pitch and priority follow the revolutions.
TEST_F(EngineSounds, DefinitionsPitchAndPriority) {
  CSoundProcessor processor;  // no device: handles and definitions only
  const SmHandle stand = StandRoot();
  CSmPropList sceneProps;
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  smResolve(eh)->properties = &sceneProps;
  auto* engine = Game<CShaftEngine>(
      eh,
      "(engMaxHP 0.65 16000 obSounds (sndEngineStart (parmFilename \"start\" parmdB 80) "
      "sndEngineRunSgl (parmFilename \"glow\" parmdB 90 parmPriority 5)))");
  for (int s = 0; s < 6; ++s)
    EXPECT_NE(engine->GetSoundHandle(CEngineBase::Sound(s)), 0) << s;
  CSoundHandle* run = processor.FindHandle(engine->GetSoundHandle(CEngineBase::kSoundRun));
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->m_flags & CSoundHandle::kLoop);
  EXPECT_FALSE(processor.FindHandle(engine->GetSoundHandle(CEngineBase::kSoundStart))->m_flags &
               CSoundHandle::kLoop);
  EXPECT_EQ(run->m_soundName, SM_StrToID("glow"));
  SmPropValue v;
  EXPECT_EQ(sceneProps.GetProperty(SM_StrToID("obSoundsInit"), &v), SM_PROP_FLOAT);
  engine->SetRunning(true);
  engine->Law().revolutions = 9000.0f;
  engine->UpdateSound();
  EXPECT_NEAR(run->m_pitch, 9000 * 0.00011111111 - 0.6, 1e-5);
  EXPECT_EQ(run->m_priority, 5);  // 9000 x 2 / 16000 + 5 = 6, held to the defined 5
  engine->Law().revolutions = 0.0f;
  engine->UpdateSound();
  EXPECT_EQ(run->m_priority, 5);
  smResolve(eh)->properties = nullptr;
}

}  // namespace

namespace {

int g_trails = 0, g_stops = 0;
float g_density = 0, g_convection = 0;
CCommandProcessor g_trail;
CCommandProcessor* MakeTrail(CGameObject*, const double*, float diameter, float lifetime, bool) {
  ++g_trails;
  EXPECT_EQ(diameter, 4.0f);
  EXPECT_EQ(lifetime, 666.0f);
  return &g_trail;
}
void StyleTrail(CCommandProcessor*, float convection, const float rgb[3], float density) {
  g_convection = convection;
  g_density = density;
  EXPECT_EQ(rgb[0], 255.0f);
}
void StopTrails(SmHandle) { ++g_stops; }

class Contrail : public power::Stand {
 protected:
  void SetUp() override {
    Stand::SetUp();
    saved_ = GetGameObjectServices();
    GameObjectServices s = saved_;
    s.createSmokeTrail = &MakeTrail;
    s.styleSmokeTrail = &StyleTrail;
    s.stopSmokeTrails = &StopTrails;
    SetGameObjectServices(&s);
    g_trails = g_stops = 0;
    // A hardware device: contrails are drawn.
    g3init(0, 0, nullptr);
    device_ = g3newdevice();
    g3setsoftwaredevice(device_, 0);
    context_ = g3newcontextbuffer(device_, 16, 16, 16);
    g3setcontext(context_);
  }
  void TearDown() override {
    g3setcontext(nullptr);
    g3disposecontext(context_);
    g3disposedevice(device_);
    g3exit();
    SetGameObjectServices(&saved_);
    Stand::TearDown();
  }
  GameObjectServices saved_{};
  G3Device* device_ = nullptr;
  G3Context* context_ = nullptr;
};

TEST_F(Contrail, AboveNineteenThousandFeetUntilBelowTenThousand) {
  const SmHandle stand = StandRoot();
  SmMatrix high;
  smTranslate(0, 0, 20000, &high);
  smResolve(stand)->SetMatrix(&high);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CShaftEngine>(eh, "(engMaxHP 0.65 16000 obInitialize 1)");
  fuel_.AddTank(0, CSmPropList("(t (Capacity 10 Type 'Main))").First());
  fuel_.Fill(10.0);
  engine->SetRunning(true);
  EXPECT_TRUE(power::Stand::FireFuelAlarm(engine));
  EXPECT_EQ(g_trails, 1);
  EXPECT_FLOAT_EQ(g_density, 0.2f);
  EXPECT_FLOAT_EQ(g_convection, -0.1f);
  SmMatrix middle;
  smTranslate(0, 0, 12000, &middle);
  smResolve(stand)->SetMatrix(&middle);
  power::Stand::FireFuelAlarm(engine);
  EXPECT_EQ(g_trails, 1);  // kept down to 10000 feet
  EXPECT_EQ(g_stops, 0);
  SmMatrix low;
  smTranslate(0, 0, 9000, &low);
  smResolve(stand)->SetMatrix(&low);
  power::Stand::FireFuelAlarm(engine);
  EXPECT_EQ(g_stops, 1);
  // Up again and stopped there: the trail ends with the engine.
  smResolve(stand)->SetMatrix(&high);
  power::Stand::FireFuelAlarm(engine);
  EXPECT_EQ(g_trails, 2);
  engine->SetRunning(false);
  EXPECT_EQ(g_stops, 2);
}

TEST_F(Contrail, NoneWithTheSoftwareRenderer) {
  g3setcontext(nullptr);  // no device: the software path
  ASSERT_TRUE(g3issoftwaredevice());
  const SmHandle stand = StandRoot();
  SmMatrix high;
  smTranslate(0, 0, 20000, &high);
  smResolve(stand)->SetMatrix(&high);
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CShaftEngine>(eh, "(engMaxHP 0.65 16000 obInitialize 1)");
  engine->SetRunning(true);
  power::Stand::FireFuelAlarm(engine);
  EXPECT_EQ(g_trails, 0);
}

}  // namespace

namespace {

class BadData : public power::Stand {};

// Arrays of another length and single numbers where arrays belong are
// ignored; odd counts of blade numbers use the whole pairs; a description of
// one pair leaves the propeller without stations; zeros divide nothing.
TEST_F(BadData, MalformedPropertiesAreIgnored) {
  const SmHandle stand = StandRoot();
  const SmHandle eh = Attach(stand, "Engine", nullptr, false);
  auto* engine = Game<CShaftEngine>(
      eh, "(engMaxHP 1 engMaxHP 1 2 3 engMaxTorque 0.5 engGearRatio 'two engTarget 3)");
  EXPECT_EQ(engine->Law().w0, 0.0f);
  EXPECT_EQ(engine->Law().gearRatio, 1.0f);
  auto* zero = Game<CShaftEngine>(Attach(stand, "Zero", nullptr, false), "(engMaxHP 1 0 engGearRatio 0)");
  EXPECT_EQ(zero->Law().k, 0.0f);
  zero->Law().flags = EngineLaw::kRunning | EngineLaw::kStarting;
  int loop;
  EXPECT_TRUE(std::isfinite(zero->Law().Torque(0.0f, &loop)));
  EXPECT_TRUE(std::isfinite(zero->Law().FrictionTorque(1.0f)));

  const SmHandle ph = Attach(stand, "Prop", "(phyPounds 0.04 phyCylZInertia 0.83 0.83 0.02)", true);
  auto* prop = Game<CPropeller>(ph, "(propRadius 0.4 propElements 0.05 10 0.05 10 0.05)");
  EXPECT_EQ(prop->GetBlades().stationCount, 1);
  auto* one = Game<CPropeller>(Attach(stand, "One", nullptr, false), "(propElements 0.05 10)");
  EXPECT_EQ(one->GetBlades().stationCount, 0);
  CSmPropList many("(airSection 'A 'B 'C 'D 'E 'F 'G 'H 'I 'J)");
  prop->ProcessCommands(&many);  // at most eight names are read
  EXPECT_EQ(prop->GetBlades().table[7], power::g_section);
}

}  // namespace

namespace {

class FastModel : public power::Stand {};

TEST_F(FastModel, ShownAboveAQuarterRadianPerTickOnlyWithAFastModel) {
  const SmHandle stand = StandRoot();
  auto* plain = Game<CPropeller>(Attach(stand, "Plain", nullptr, false), "(propRadius 0.4)");
  plain->SetFastModel(1.0f);
  EXPECT_FALSE(plain->GetFlags() & CPropeller::kFastShown);
  auto* disc = Game<CPropeller>(Attach(stand, "Disc", nullptr, false),
                                "(propRadius 0.4 propFast 'PropDisc propBent 'PropBent obInitialize 1)");
  disc->SetFastModel(0.3f);
  EXPECT_TRUE(disc->GetFlags() & CPropeller::kFastShown);
  disc->SetFastModel(-0.3f);
  EXPECT_TRUE(disc->GetFlags() & CPropeller::kFastShown);
  disc->SetFastModel(0.25f);
  EXPECT_FALSE(disc->GetFlags() & CPropeller::kFastShown);
}

}  // namespace
