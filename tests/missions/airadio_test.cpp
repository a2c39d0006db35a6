// The radio call of a drop: an AI armed trainer of the person's own
// squadron calls "combat15" in the voice of its country's folder when it
// lets its bomb go at a parked hostile trainer; the same attack flown by a
// squadron of its own makes no call.
#include <gtest/gtest.h>

#include <string>

#include "foundation/stringid.h"
#include "tests/media/flight/media_flight.h"
#include "views/soundprocessor.h"

namespace {

class AiRadio : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    MediaFlight::SetUp();
    // The attack as korvel-run flies it, at 20 ticks a second.
    vtest::WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
    preferences->Load();
  }

  // A mission of the person's parked trainer, a hostile one parked ahead
  // and an AI armed trainer on patrol towards it, with the names of the
  // person's flight and of the attacker's (empty: no name) and the country
  // of both (empty: none).
  void WriteAttack(const std::string& own, const std::string& attacker, const std::string& country = "") {
    const std::string from = country.empty() ? std::string() : " msnCountry \"" + country + "\"";
    auto named = [&](const std::string& n) { return n.empty() ? std::string() : " msnName \"" + n + "\"" + from; };
    vtest::WriteText(
        roots.ro + "radio.mis",
        "Morvane Property File\n( msnCopyright \"Veltaro test\" msnSMFileName \"fields/Clover/clover.sm\" "
        "msnEngineOn 0\n"
        "  msnEnvironment ( msnCloud \"strClear\" msnWeather \"Weather/Clear.mpf\" msnWindVelocity 0 "
        "msnWindDirection 90 msnGustVelocity 0 msnViewDist 20 msnFogDist 19 )\n"
        "  msnPrimaryFlight ( msnCount 1 msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance "
        "\"Axis\"" + named(own) + " msnCoordinate ( -40 0 ) msnGasLevel 40 msnVelocity 0 msnAltitude 0 "
        "msnHeading 90 msnThrowModifier 1.00 )\n"
        "  msnBlue ( msnCount 1 msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance \"Allied\" "
        "msnCoordinate ( 2000 1500 ) msnGasLevel 0 msnVelocity 0 msnAltitude 0 msnHeading 0 "
        "msnThrowModifier 1.00 )\n"
        "  msnRed ( msnCount 1 msnAircraft \"aircraft/trainerarmed/trainerarmed.mpf\" msnAllegiance \"Axis\"" +
            named(attacker) +
            " msnCoordinate ( -900 1500 ) msnGasLevel 40 msnVelocity 35 msnAltitude 1000 msnHeading 90 "
            "msnThrowModifier 1.00\n"
            "    msnWayPoints ( ( msnCoordinate ( -600 1500 ) msnAltitude 1000 msnVelocity 35 msnZone \"strCap\" )\n"
            "      ( msnCoordinate ( 6000 1500 ) msnAltitude 1000 msnVelocity 35 ) ) )\n"
            "  msnSquadron ( \"PrimaryFlight\" \"Blue\" \"Red\" )\n"
            "  msnEventClassName \"CEventFreeFlyAI\" msnEventOptions ( ) )\n");
  }

  // The sound handles defined as the named sound, after a flight long
  // enough for the drop.
  int CallsAfterTheAttack(const char* sound) {
    CGameConfiguration config = MediaConfig("radio.mis", 160, 120);
    const int32_t wanted = SM_StrToID(sound);
    int calls = 0;
    EXPECT_TRUE(Fly(config, 1000, [&](CGameEngine* engine) {
      engine->SetTimeScale(1000.0f);
      if (engine->GetTickCounter() < 999 || calls) return;
      CSoundProcessor* sounds = CSoundProcessor::GetInstance();
      if (!sounds) return;
      for (int32_t id = 1; id < CSoundHandle::NextId(); ++id)
        if (CSoundHandle* h = sounds->FindHandle(id))
          if (h->m_soundName == wanted && !(h->m_flags & (CSoundHandle::kPanDoppler | CSoundHandle::kDistanceLevel)))
            ++calls;
    }));
    return calls;
  }
};

TEST_F(AiRadio, AWingOfThePersonsSquadronCallsItsDropAndAnotherDoesNot) {
  WriteAttack("Home Flight", "Home Flight");
  EXPECT_EQ(CallsAfterTheAttack("Great Britain/combat15"), 1);
  WriteAttack("Home Flight", "");
  EXPECT_EQ(CallsAfterTheAttack("Great Britain/combat15"), 0);
}

// The country's text names the voice's folder after its three-character
// prefix; one too short to name any speaks in the default voice.
TEST_F(AiRadio, TheCallSpeaksFromTheCountrysFolderOrTheDefault) {
  WriteAttack("Home Flight", "Home Flight", "strFrance");
  EXPECT_EQ(CallsAfterTheAttack("France/combat15"), 1);
  WriteAttack("Home Flight", "Home Flight", "us");
  EXPECT_EQ(CallsAfterTheAttack("Great Britain/combat15"), 1);
}

}  // namespace
