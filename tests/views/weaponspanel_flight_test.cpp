// The weapons panel over the armed trainer (a gun and a pylon with one
// bomb), switched on by its command: the gun's line in green (all guns
// selected) and the pylon's in red while the crew station has the bays
// selected, in a golden frame. The target-information panel names the
// target the station steps to.
//
// With VELTARO_UPDATE_GOLDEN=1 in the environment the golden frame is
// written instead of compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/vehicle.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smobject.h"
#include "weapons/ordnance.h"
#include "foundation/preferences.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "views/overlayset.h"
#include "views/reportpanels.h"
#include "weapons/crewpos.h"

namespace {

class WeaponsPanelFlight : public vtest::MediaFlight {
 protected:
  struct Seen {
    vtest::RgbPicture frame;
    std::vector<CWeaponsPanel::Line> lines;
    bool shown = false;
  };
  // Pixels that differ between two frames of the same size within the
  // given fractions of the width and height.
  static int Differing(const vtest::RgbPicture& a, const vtest::RgbPicture& b, double x0, double x1, double y0,
                       double y1) {
    int n = 0;
    for (int y = int(a.height * y0); y < int(a.height * y1); ++y)
      for (int x = int(a.width * x0); x < int(a.width * x1); ++x) {
        const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
      }
    return n;
  }
  // Flies the armed trainer 40 ticks with the script and keeps the first
  // frame drawn after tick 40 and the panel's lines then.
  Seen Fly40(const std::map<uint32_t, std::vector<std::string>>& script) {
    prefWriteInt("WeapState", 0, "Prefs");
    Start start;
    start.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
    WriteMission("armed.mis", start);
    input.script = script;
    CGameConfiguration config = MediaConfig("armed.mis");
    Seen seen;
    uint32_t drawn = 0;
    EXPECT_TRUE(Fly(config, 42, [&](CGameEngine* engine) {
      if (seen.frame.width == 0 && engine->GetTickCounter() >= 40 && engine->GetDrawnFrames() != drawn) {
        seen.frame = Frame();
        auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
        if (overlays && overlays->GetWeapons()) {
          seen.lines = overlays->GetWeapons()->GetLines();
          seen.shown = overlays->IsWeaponsShown();
        }
      }
      drawn = engine->GetDrawnFrames();
    }));
    return seen;
  }
};

TEST_F(WeaponsPanelFlight, ThePylonWithOneBombIsListedInTheSelectionsColour) {
  const Seen plain = Fly40({});
  const Seen shown = Fly40({{20, {"inpSetOverlayWeaponState"}}});
  ASSERT_TRUE(shown.shown);
  ASSERT_EQ(shown.lines.size(), 2u);
  // The nose gun with its rounds, in the colour of the selected guns (all
  // guns at the start).
  EXPECT_EQ(shown.lines[0].text, "Gun 1: 200");  // the armed trainer's load
  EXPECT_TRUE(shown.lines[0].selected);
  EXPECT_EQ(shown.lines[1].text, "Pylon 1: 1  U S");
  EXPECT_FALSE(shown.lines[1].selected);  // the station starts with the bays selected
  vtest::ExpectLikeGolden(shown.frame, std::string(VELTARO_TEST_DATA) + "/views/weapons_panel.png");
  // Switched on and off again, the frame is the plain one.
  const Seen off = Fly40({{20, {"inpSetOverlayWeaponState"}}, {30, {"inpSetOverlayWeaponState"}}});
  EXPECT_FALSE(off.shown);
  // Flights differ in a few dithered scene pixels; in the panel's corner
  // (bottom right) no more than a stray few may.
  ASSERT_EQ(off.frame.width, plain.frame.width);
  const int differing = Differing(plain.frame, off.frame, 0.8, 1.0, 0.75, 1.0);
  EXPECT_LT(differing, 5) << "the weapons panel left a trace";
}

// The target-information panel switched on over a model whose crew station
// has no aim target draws nothing; its texts for a target name it and give
// the distance in feet.
TEST_F(WeaponsPanelFlight, TargetInformationWithoutATargetShowsNothing) {
  const Seen plain = Fly40({});
  std::vector<std::string> lines;
  bool shown = false;
  prefWriteInt("WeapState", 0, "Prefs");
  Start start;
  start.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
  WriteMission("armed.mis", start);
  input.script = {{20, {"inpSetOverlayTargetState"}}};
  CGameConfiguration config = MediaConfig("armed.mis");
  vtest::RgbPicture frame;
  uint32_t drawn = 0;
  ASSERT_TRUE(Fly(config, 42, [&](CGameEngine* engine) {
    if (frame.width == 0 && engine->GetTickCounter() >= 40 && engine->GetDrawnFrames() != drawn) {
      frame = Frame();
      auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
      shown = overlays && overlays->GetTargetInfo() && overlays->IsTargetInfoShown();
      CGameObject* model = CGameObject::FromHandle(engine->GetPlayer()->GetObjectID(true));
      lines = CTargetInfoPanel::Lines(model, model);
    }
    drawn = engine->GetDrawnFrames();
  }));
  EXPECT_TRUE(shown);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[1], "0.00 f");
  ASSERT_EQ(frame.width, plain.frame.width);
  const int differing = Differing(plain.frame, frame, 0.0, 0.2, 0.75, 0.85);
  EXPECT_LT(differing, 5);
}

// With a hostile armed trainer parked ahead on the field, the station's
// step to the nearest hostile vehicle makes it the aim target: the
// target-information panel, switched on, shows its name, its squadron and
// its distance in feet in red (hostile) in the box on the left, in a
// golden frame.
TEST_F(WeaponsPanelFlight, TargetInformationNamesTheStepToTarget) {
  prefWriteInt("WeapState", 0, "Prefs");
  vtest::WriteText(roots.ro + "duel.mis",
            "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
            "msnEngineOn 0\n"
            "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
            "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
            "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance "
            "\"Allied\" msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 msnHeading 90 "
            "msnThrowModifier 1.00 )\n"
            "  msnRed ( msnCount 1 msnName \"Red Patrol\" msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance \"Axis\" "
            "msnCoordinate ( 60 -60 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 msnHeading 270 "
            "msnThrowModifier 1.00 )\n"
            "  msnSquadron ( \"PrimaryFlight\" \"Red\" )\n"
            "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  input.script = {{20, {"inpSetOverlayTargetState"}}, {22, {"inpTargetNearestHostile"}}};
  CGameConfiguration config = MediaConfig("duel.mis");
  vtest::RgbPicture frame;
  std::vector<std::string> lines;
  uint32_t drawn = 0;
  ASSERT_TRUE(Fly(config, 42, [&](CGameEngine* engine) {
    if (frame.width == 0 && engine->GetTickCounter() >= 40 && engine->GetDrawnFrames() != drawn) {
      frame = Frame();
      auto* vehicle = dynamic_cast<CVehicle*>(CGameObject::FromHandle(engine->GetPlayer()->GetObjectID(true)));
      CCrewPos* station = vehicle ? vehicle->GetCurrentCrewPos() : nullptr;
      CGameObject* target = station ? CGameObject::FromHandle(station->GetAimTarget()) : nullptr;
      if (target) lines = CTargetInfoPanel::Texts(vehicle, target);
    }
    drawn = engine->GetDrawnFrames();
  }));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Unknown");
  EXPECT_EQ(lines[1], "Red Patrol");
  ASSERT_GT(lines[2].size(), 2u);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 2), " f");
  const double feet = std::stod(lines[2]);
  EXPECT_GT(feet, 80);
  EXPECT_LT(feet, 150);
  // The texts in the panel's box are in the hostile red, none in green.
  int red = 0, green = 0;
  for (int y = frame.height * 75 / 100; y < frame.height * 85 / 100; ++y)
    for (int x = 0; x < frame.width / 5; ++x) {
      const uint8_t* px = &frame.rgb[(size_t(y) * size_t(frame.width) + size_t(x)) * 3];
      red += px[0] > 150 && px[1] < 60 && px[2] < 60;
      green += px[1] > 150 && px[0] < 60 && px[2] < 60;
    }
  EXPECT_GT(red, 40);
  EXPECT_EQ(green, 0);
  vtest::ExpectLikeGolden(frame, std::string(VELTARO_TEST_DATA) + "/views/target_info_panel.png");
}

// The armed trainer parked on the runway, its bomb on the pylon touching
// the ground (as a low-slung bomb does when the tail comes up on the take-off
// run; the contact is handed to the bomb here). A store still on its pylon
// is part of the aircraft, so the touch is no landing: the pylon's line
// stays in the panel 23 seconds later, when a bomb that took the touch for a
// landing (and a dud's 20 seconds on the ground) would be gone with no
// stores key pressed.
TEST_F(WeaponsPanelFlight, APylonsBombTouchingTheGroundStaysOnThePylon) {
  prefWriteInt("WeapState", 0, "Prefs");
  Start start;
  start.aircraft = "aircraft/trainerarmed/trainerarmed.mpf";
  WriteMission("armed.mis", start);
  input.script.clear();
  input.script[3] = {"inpSetOverlayWeaponState"};
  preferences->DesiredSimRate = 20;  // 23 seconds in 480 ticks
  CGameConfiguration config = MediaConfig("armed.mis");
  std::vector<uint32_t> without;  // ticks whose panel had no pylon line
  bool touched = false;
  ASSERT_TRUE(Fly(config, 480, [&](CGameEngine* engine) {
    engine->SetTimeScale(40.0f);  // the same ticks, sooner
    auto* vehicle = dynamic_cast<CVehicle*>(CGameObject::FromHandle(engine->GetPlayer()->GetObjectID(true)));
    COrdPylon* pylon = vehicle ? vehicle->GetPylon(0) : nullptr;
    if (!pylon) return;
    if (engine->GetTickCounter() == 20) {
      if (COrdnance* bomb = pylon->GetStore(0)) {
        CSmObject* scene = bomb->GetSceneObject();
        SmHitData record{};
        record.own = bomb->GetHandle();
        record.other = 0;  // the ground
        for (int c = 0; c < 3; ++c) record.point[c] = scene->GetMatrix()->t[c];
        record.normal[2] = 1;
        bomb->OnSurfaceContact(&record);
        touched = true;
      }
    }
    auto* overlays = dynamic_cast<COverlaySet*>(engine->GetOverlaySet());
    CWeaponsPanel* panel = overlays ? overlays->GetWeapons() : nullptr;
    if (!panel || engine->GetTickCounter() < 10) return;
    bool line = false;
    for (const CWeaponsPanel::Line& l : panel->GetLines()) line = line || l.text == "Pylon 1: 1  U S";
    if (!line) without.push_back(engine->GetTickCounter());
  }));
  ASSERT_TRUE(touched);
  ASSERT_EQ(smGetFrameRate(), 20);
  EXPECT_TRUE(without.empty()) << "the pylon's line left the panel at tick " << without.front();
}

}  // namespace
