// The wing orders of the player who leads a squadron of three trainers:
// each order's effect on the wingmen's manoeuvres, the radio phrase it
// plays and the folder it is taken from; a station whose aircraft does not
// lead is told so and changes nothing; wingmen on the ground keep their
// manoeuvres, except that return to base sends them home.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/propreader.h"
#include "flight/aircraft.h"
#include "foundation/proplist.h"
#include "foundation/stringtable.h"
#include "missions/aipilot.h"
#include "missions/mission.h"
#include "scene/smobject.h"
#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"
#include "views/overlayset.h"
#include "views/player.h"
#include "views/radio.h"
#include "views/soundprocessor.h"
#include "weapons/crewpos.h"

namespace {

// A box of an aircraft with a reference speed of 16 feet per tick and a
// pilot's station.
constexpr const char* kPlane = R"(
props (obProto 'CAircraft obDynamic aircVmin 16 obWheels -1 1 -1 1 1 -1 0 -2 -1)
group
  container PlaneParts
    props (obProto 'CCrewPos obCrewType 'pilot obViewPt 0 0.3 0.35)
    object Pilot
    endobject
  end
  object Plane children PlaneParts
    lod 100000
    box -2 -3 -1 2 3 1
  endobject
end
)";

CPropertyReader* g_entry = nullptr;
void* FindTrainer(const char* name) { return std::string(name) == "Trainer" ? g_entry : nullptr; }

// What a wingman flies: the manoeuvres in its command and order slots.
struct Slots {
  CManeuver* command = nullptr;
  CManeuver* order = nullptr;
};

class WingOrders : public vtest::Flight {
 protected:
  void SetUp() override {
    vtest::Flight::SetUp();
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(kPlane, roots.ro + "plane.sm", &error)) << error;
    vtest::WriteText(roots.ro + "trainer.mpf", "Morvane Property File\n(Name \"Trainer\" SMFile \"plane.sm\")\n");
    std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/Strings.mpf", roots.ro + "Strings.mpf");
    ASSERT_TRUE(CStringTable::LoadGlobalTable("Strings.mpf"));
    g_entry = new CPropertyReader;
    ASSERT_TRUE(g_entry->Open("trainer.mpf"));
  }
  void TearDown() override {
    delete g_entry;
    g_entry = nullptr;
    CStringTable::FreeGlobalTable();
    vtest::Flight::TearDown();
  }

  // A squadron "Blue" of three aircraft with the squadron's extra
  // properties (`blue`) in the weather of `environment`, flown for `ticks`
  // ticks; at tick `at` the player holds the leader and `act` runs with
  // the mission.
  void FlySquadron(const std::string& blue, uint32_t ticks, uint32_t at, std::function<void(CMission*)> act,
                   const std::string& environment = "msnWinds \"Calm\"") {
    vtest::WriteText(roots.ro + "wing.mis",
                     "(msnCopyright \"test\")\n(msnSMFileName \"field.sm\")\n"
                     "(msnEnvironment (" + environment + "))\n(msnSquadron (\"Blue\"))\n"
                     "(msnBlue (msnCount 3 msnAircraft \"Trainer\" msnFormation \"strVIC\" msnCoordinate (0 60) "
                     "msnHeading 0 msnThrowModifier 1.0 " +
                         blue + "))\n");
    CGameConfiguration config = Config("wing.mis");
    config.m_pfnFindAircraft = &FindTrainer;
    bool acted = false;
    uint32_t last = 0;
    ASSERT_TRUE(Fly(config, ticks, [&](CGameEngine* engine) {
      engine->SetTimeScale(40.0f);
      const uint32_t tick = engine->GetTickCounter();
      if (tick == last || tick < at || acted) return;
      last = tick;
      CMission* mission = CMission::GetCurrent();
      ASSERT_NE(mission, nullptr);
      ASSERT_EQ(mission->GetSquadNumAircrafts(0), 3);
      acted = true;
      engine->GetPlayer()->SetObject(mission->GetSquadLeader(0));
      engine->GetPlayer()->TakeControl();
      act(mission);
    }));
    EXPECT_TRUE(acted);
  }

  static CAircraft* Aircraft(CMission* m, int slot) {
    return dynamic_cast<CAircraft*>(CGameObject::FromHandle(m->getAircraft(0, slot)));
  }
  static CCrewPos* Station(CMission* m, int slot) {
    CAircraft* a = Aircraft(m, slot);
    return a ? a->GetCrewPos(0) : nullptr;
  }
  static Slots SlotsOf(CMission* m, int slot) {
    CAircraftAI* ai = AircraftPilotOf(Aircraft(m, slot));
    return ai ? Slots{ai->GetCommandManeuver(), ai->GetOrderManeuver()} : Slots{};
  }
  static void Order(CCrewPos* station, const char* command) {
    CSmPropList* list = CSmPropList::Parse((std::string("(") + command + ")").c_str());
    station->ProcessCommands(list);
    SM_DeletePropList(list);
  }
  // The name of the phrase the station's radio plays ("" without one);
  // the radio is heard at full level from no place.
  static std::string Phrase(CCrewPos* station) {
    CSoundProcessor* p = CSoundProcessor::GetInstance();
    CSoundHandle* h = p && station->GetSpeechSound() ? p->FindHandle(station->GetSpeechSound()) : nullptr;
    if (!h || h->m_soundName <= 0) return "";
    EXPECT_EQ(h->m_flags & (CSoundHandle::kDistanceLevel | CSoundHandle::kPanDoppler), 0);
    return SM_IDToStr(h->m_soundName);
  }
  static size_t RadioLines() {
    auto* overlays = dynamic_cast<COverlaySet*>(CGameEngine::m_geDefault->GetOverlaySet());
    return overlays ? overlays->GetRadio()->GetLines().size() : 0;
  }
  static std::string LastRadioLine() {
    auto* overlays = dynamic_cast<COverlaySet*>(CGameEngine::m_geDefault->GetOverlaySet());
    return overlays && !overlays->GetRadio()->GetLines().empty()
               ? overlays->GetRadio()->GetLines().back().text.c_str()
               : "";
  }
};

// The squadron in the air, 500 ft up at 35 mph. One order after the other,
// each checked on both wingmen and on the leader's own AI, which is
// visited like the others.
TEST_F(WingOrders, EachOrderChangesTheAirborneWingmensManoeuvres) {
  struct Case {
    const char* command;
    const char* phrase;
    std::function<void(CMission*, int, const Slots& before)> check;
    bool gearDown = false;  // the squadron lowers its gear before the order
  };
  const std::vector<Case> cases = {
      {"inpWingForm", "Great Britain/combat13",
       [](CMission* m, int slot, const Slots& before) {
         auto* follow = dynamic_cast<CFollowNav*>(SlotsOf(m, slot).command);
         ASSERT_NE(follow, nullptr);
         EXPECT_EQ(follow->GetLeader(), m->GetSquadLeader(0));
         EXPECT_FLOAT_EQ(follow->GetWeight(), 0.8f);
         EXPECT_EQ(SlotsOf(m, slot).order, before.order);
         EXPECT_TRUE(Aircraft(m, slot)->IsGearUp());
       },
       true},
      {"inpWingBreak", "Great Britain/combat04",
       [](CMission* m, int slot, const Slots& before) {
         EXPECT_NE(before.command, nullptr);
         EXPECT_EQ(SlotsOf(m, slot).command, nullptr);
         EXPECT_EQ(SlotsOf(m, slot).order, before.order);
         EXPECT_TRUE(Aircraft(m, slot)->IsGearUp());
       },
       true},
      {"inpWingEngage", "Great Britain/combat01",
       [](CMission* m, int slot, const Slots&) {
         auto* combat = dynamic_cast<CCombat*>(SlotsOf(m, slot).command);
         ASSERT_NE(combat, nullptr);
         EXPECT_EQ(combat->GetAttackState(), CCombat::kPursuit);
         EXPECT_EQ(combat->GetTarget(), 0u);
         EXPECT_TRUE(Aircraft(m, slot)->IsGearUp());
         // No aim target of the leader's: the wingmen take the targeting list.
         CAircraftAI* ai = AircraftPilotOf(Aircraft(m, slot));
         const std::vector<int32_t> classes = ai->GetTargetClasses();
         for (const char* set : {"cap_set", "sweep_set", "bomb_set"})
           EXPECT_NE(std::find(classes.begin(), classes.end(), SM_StrToID(set)), classes.end()) << set;
       }},
      {"inpWingDisengage", "Great Britain/combat13",
       [](CMission* m, int slot, const Slots&) {
         EXPECT_NE(dynamic_cast<CFollowNav*>(SlotsOf(m, slot).command), nullptr);
       }},
      {"inpWingRTB", "Great Britain/combat06",
       [](CMission* m, int slot, const Slots& before) {
         auto* home = dynamic_cast<CLandNav*>(SlotsOf(m, slot).order);
         ASSERT_NE(home, nullptr);
         EXPECT_NE(SlotsOf(m, slot).order, before.order);
         EXPECT_FLOAT_EQ(home->GetWeight(), 0.8f);
         EXPECT_EQ(SlotsOf(m, slot).command, before.command);
         // Home is no gear order.
         EXPECT_FALSE(Aircraft(m, slot)->IsGearUp());
       },
       true},
  };
  FlySquadron("msnAltitude 500 msnVelocity 35", 30, 20, [&](CMission* m) {
    CCrewPos* lead = Station(m, 0);
    ASSERT_NE(lead, nullptr);
    ASSERT_TRUE(lead->IsLocallyControlled());
    for (int slot = 0; slot < 3; ++slot) {
      ASSERT_GT(Aircraft(m, slot)->GetHeightAboveGround(), 100) << slot;
      ASSERT_GT(Aircraft(m, slot)->GetForwardAirspeed(), 0.5 * Aircraft(m, slot)->m_vmin) << slot;
    }
    const size_t lines = RadioLines();
    CSoundProcessor* sounds = CSoundProcessor::GetInstance();
    ASSERT_NE(sounds, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      Slots before[3];
      for (int slot = 0; slot < 3; ++slot) before[slot] = SlotsOf(m, slot);
      const int32_t spoken = lead->GetSpeechSound();
      const size_t handles = sounds->HandleCount();
      if (c.gearDown)
        for (int slot = 0; slot < 3; ++slot) Aircraft(m, slot)->ProcessCommands(CAircraft::GearDownCommands());
      Order(lead, c.command);
      for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        c.check(m, slot, before[slot]);
      }
      EXPECT_EQ(Phrase(lead), c.phrase);
      // The new phrase replaces the one before: one radio handle at a time.
      if (spoken) {
        EXPECT_EQ(sounds->FindHandle(spoken), nullptr);
        EXPECT_EQ(sounds->HandleCount(), handles);
      }
    }
    // The orders put nothing on the radio.
    EXPECT_EQ(RadioLines(), lines);
  });
}

// With an aim target of the leader's, the engage order hands it to each
// airborne wingman's station (score 1) in place of the targeting list.
TEST_F(WingOrders, EngagingHandsTheLeadersAimTargetToTheWingmen) {
  FlySquadron("msnAltitude 500 msnVelocity 35", 30, 20, [&](CMission* m) {
    CCrewPos* lead = Station(m, 0);
    ASSERT_NE(lead, nullptr);
    const SmHandle target = m->getAircraft(0, 2);
    lead->SetAimTarget(target, 10.0f);
    Order(lead, "inpWingEngage");
    CCrewPos* wingman = Station(m, 1);
    ASSERT_NE(wingman, nullptr);
    EXPECT_EQ(wingman->GetAimTarget(), target);
    EXPECT_FLOAT_EQ(wingman->GetAimScore(), 1.0f);
    auto* combat = dynamic_cast<CCombat*>(SlotsOf(m, 1).command);
    ASSERT_NE(combat, nullptr);
    EXPECT_EQ(combat->GetAttackState(), CCombat::kPursuit);
    const std::vector<int32_t> classes = AircraftPilotOf(Aircraft(m, 1))->GetTargetClasses();
    EXPECT_EQ(std::find(classes.begin(), classes.end(), SM_StrToID("sweep_set")), classes.end());
  });
}

// A wingman's station: told that only the leader orders, and nothing else
// happens, on the wingmen or on the radio's speech.
TEST_F(WingOrders, AWingmanIsToldOnlyTheLeaderCanOrder) {
  FlySquadron("msnAltitude 500 msnVelocity 35", 30, 20, [&](CMission* m) {
    CCrewPos* wing = Station(m, 1);
    ASSERT_NE(wing, nullptr);
    wing->SetController(CCrewPos::LocalPlayerID());
    for (const char* command : {"inpWingForm", "inpWingEngage", "inpWingBreak", "inpWingRTB"}) {
      SCOPED_TRACE(command);
      Slots before[3];
      for (int slot = 0; slot < 3; ++slot) before[slot] = SlotsOf(m, slot);
      const size_t lines = RadioLines();
      Order(wing, command);
      EXPECT_EQ(RadioLines(), lines + 1);
      EXPECT_EQ(LastRadioLine(), "Only the leader can do that.");
      for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(SlotsOf(m, slot).command, before[slot].command) << slot;
        EXPECT_EQ(SlotsOf(m, slot).order, before[slot].order) << slot;
      }
      EXPECT_EQ(wing->GetSpeechSound(), 0);
    }
  });
}

// Wingmen that do not fly: at rest on the field, and 500 ft up but falling
// from rest, slower than half their reference speed. Break, form and engage leave every manoeuvre as
// it was; return to base still sends each aircraft home. The squadron's
// country names the speech folder.
struct Grounded {
  const char* label;
  const char* squadron;
  bool high, fast;  // what the state passes of the airborne test
  const char* environment;
};

constexpr const char* kCalm = "msnWinds \"Calm\"";

class GroundedWingmen : public WingOrders, public ::testing::WithParamInterface<Grounded> {};

TEST_P(GroundedWingmen, KeepTheirManoeuvresButAreSentHome) {
  const Grounded& g = GetParam();
  FlySquadron(std::string(g.squadron) + " msnCountry \"strFrance\"", 12, 5, [&](CMission* m) {
    CCrewPos* lead = Station(m, 0);
    ASSERT_NE(lead, nullptr);
    for (int slot = 0; slot < 3; ++slot) {
      CAircraft* a = Aircraft(m, slot);
      ASSERT_EQ(a->GetHeightAboveGround() > 20, g.high) << slot << " " << a->GetHeightAboveGround();
      ASSERT_EQ(a->GetForwardAirspeed() > 0.5 * a->m_vmin, g.fast) << slot << " " << a->GetForwardAirspeed();
      a->ProcessCommands(CAircraft::GearDownCommands());
    }
    for (const char* command : {"inpWingForm", "inpWingEngage", "inpWingBreak"}) {
      SCOPED_TRACE(command);
      Slots before[3];
      for (int slot = 0; slot < 3; ++slot) before[slot] = SlotsOf(m, slot);
      Order(lead, command);
      for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(SlotsOf(m, slot).command, before[slot].command) << slot;
        EXPECT_EQ(SlotsOf(m, slot).order, before[slot].order) << slot;
        EXPECT_FALSE(Aircraft(m, slot)->IsGearUp()) << slot;
      }
    }
    EXPECT_EQ(Phrase(lead), "France/combat04");
    Order(lead, "inpWingRTB");
    for (int slot = 0; slot < 3; ++slot) EXPECT_NE(dynamic_cast<CLandNav*>(SlotsOf(m, slot).order), nullptr) << slot;
    EXPECT_EQ(Phrase(lead), "France/combat06");
  }, g.environment);
}

INSTANTIATE_TEST_SUITE_P(States, GroundedWingmen,
                         ::testing::Values(Grounded{"AtRest", "msnAltitude 0 msnVelocity 0", false, false, kCalm},
                                           Grounded{"Falling", "msnAltitude 500 msnVelocity 0", true, false, kCalm}),
                         [](const ::testing::TestParamInfo<Grounded>& info) { return info.param.label; });

// The folder by the squadron's country text: a three-character prefix and
// a name give the name's folder; a text too short to carry a name, or one
// that would lead out of the sound folder, gives the default.
TEST(WingSpeechFolder, TheCountryNamesTheFolder) {
  struct Case {
    const char* country;  // null: the squadron has none
    const char* folder;
  } cases[] = {{nullptr, "Great Britain/"},         {"strGermany", "Germany/"},
               {"strGreat Britain", "Great Britain/"}, {"str", "Great Britain/"},
               {"us", "Great Britain/"},           {"str../../etc", "Great Britain/"},
               {"strFrance/Nord", "Great Britain/"}, {"strA\\B", "Great Britain/"},
               {"str..", "Great Britain/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country ? c.country : "(none)");
    EXPECT_EQ(CCrewPos::SpeechFolder(c.country ? SM_StrToID(c.country) : 0), c.folder);
  }
}

// Engaged with no target in sight, the squadron flies on to the end of
// the flight.
TEST_F(WingOrders, AnEngagedSquadronFliesOn) {
  FlySquadron("msnAltitude 500 msnVelocity 35", 220, 20, [&](CMission* m) {
    Order(Station(m, 0), "inpWingEngage");
    EXPECT_NE(dynamic_cast<CCombat*>(SlotsOf(m, 1).command), nullptr);
  });
  EXPECT_EQ(lastTicks, 220u);
}

}  // namespace
