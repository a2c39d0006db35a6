// The crew station's wing orders: the local player who leads a squadron
// breaks the wingmen off, forms them up on the leader, sends them into
// combat or home, and each order is announced by a radio phrase from the
// squadron's speech folder.
#include <cstring>
#include <string>

#include "flight/aircraft.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "missions/aipilot.h"
#include "missions/mission.h"
#include "views/soundprocessor.h"
#include "weapons/crewpos.h"

namespace {

// The radio phrases: break, form up (and disengage), engage, a spare one
// no order speaks, return to base.
constexpr const char* kPhrases[] = {"combat04", "combat13", "combat01", "combat02", "combat06"};
constexpr const char* kDefaultSpeechFolder = "Great Britain/";
// The wingmen's targets when the leader has none of its own.
constexpr const char* kEngageTargets = "(aiTargets 'cap_set 'sweep_set 'bomb_set)";
// A wingman counts as airborne above this height (feet).
constexpr float kAirborneHeight = 20.0f;

// Flying: faster than half its reference speed and above 20 ft.
bool Airborne(CAircraft* aircraft) {
  return aircraft->GetForwardAirspeed() > 0.5 * aircraft->m_vmin &&
         aircraft->GetHeightAboveGround() > kAirborneHeight;
}

void GearUp(CAircraft* aircraft) {
  if (aircraft->IsGearUp()) return;
  if (CSmPropList* list = CAircraft::GearUpCommands()) aircraft->ProcessCommands(list);
}

}  // namespace

std::string CCrewPos::SpeechFolder(int32_t country) {
  // The country's text is a three-character prefix and a name ("strFrance"):
  // the name is the folder. The text comes from a mission file and becomes
  // part of a sound path, so a short one, or one that would leave the sound
  // folder, gives the default.
  const char* text = country ? SM_IDToStr(country) : nullptr;
  if (!text || std::strlen(text) <= 3) return kDefaultSpeechFolder;
  const std::string name(text + 3);
  if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) {
    debug_message("CCrewPos: country \"%s\" names no speech folder; speaking from \"%s\"", text,
                  kDefaultSpeechFolder);
    return kDefaultSpeechFolder;
  }
  return name + "/";
}

void CCrewPos::SpeakPhrase(int phrase, int squadron) {
  const std::string name = SpeechFolder(MissionGetSquadCountry(squadron)) + kPhrases[phrase];
  const int32_t token = SM_StrToID(name.c_str());
  CSoundProcessor* sounds = CSoundProcessor::GetInstance();
  if (m_speechSound) {
    if (sounds) {
      if (CSoundHandle* h = sounds->FindHandle(m_speechSound)) h->Stop();
      sounds->DestroyHandle(m_speechSound);
    }
    m_speechSound = 0;
  }
  m_speechSound = CreateSoundHandle(GetHandle());
  CSoundHandle* h = sounds && m_speechSound ? sounds->FindHandle(m_speechSound) : nullptr;
  if (!h) return;
  // The radio is heard at full level, from no place.
  h->m_flags &= uint16_t(~(CSoundHandle::kDistanceLevel | CSoundHandle::kPanDoppler));
  h->LoadDefinition(nullptr, token, true);
  h->Play(GetHandle());
}

SmHandle CCrewPos::WingAimTarget() const { return m_aimTarget; }

void CCrewPos::HandOverAimTarget(CVehicle* wingman, SmHandle target) {
  // The wingman's current crew station aims at the leader's target.
  if (CCrewPos* crew = wingman ? wingman->GetCurrentCrewPos() : nullptr)
    crew->SetAimTarget(target, 1.0f);
}

void CCrewPos::OrderWing(WingOrder order) {
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  CMission* mission = CMission::GetCurrent();
  int squadron = -1, position = -1;
  if (!mission || !mission->FindAircraft(vehicle, &squadron, &position)) return;
  if (mission->GetSquadLeader(squadron) != vehicle->GetHandle()) {
    PlatformMessage(PlatformGetString(SM_StrToID("strNotSquadLead")), 64);
    return;
  }
  const int phrase = order == kWingBreak    ? 0
                     : order == kWingForm   ? 1
                     : order == kWingEngage ? 2
                                            : 4;
  // Every aircraft of the squadron, the leader's own among them.
  const int count = mission->GetSquadNumAircrafts(squadron);
  for (int i = 0; i < count; ++i) {
    auto* aircraft = dynamic_cast<CAircraft*>(CGameObject::FromHandle(mission->getAircraft(squadron, i)));
    if (!aircraft) continue;
    if (CAircraftAI* ai = AircraftPilotOf(aircraft)) {
      if (order == kWingRTB) {
        // Home, on the ground or not: the landing replaces the old order.
        auto* home = new CLandNav(aircraft);
        home->SetWeight(0.8f);
        ai->SetOrderManeuver(home);
      } else if (Airborne(aircraft)) {
        CCombat* combat = nullptr;
        if (order == kWingBreak)
          ai->SetCommandManeuver(nullptr);
        else if (order == kWingForm)
          ai->SetCommandManeuver(new CFollowNav(aircraft));
        else
          ai->SetCommandManeuver(combat = new CCombat(aircraft));
        GearUp(aircraft);
        if (combat) {
          if (const SmHandle target = WingAimTarget()) {
            HandOverAimTarget(aircraft, target);
          } else if (CSmPropList* targets = CSmPropList::Parse(kEngageTargets)) {
            ai->ProcessCommands(targets);
            SM_DeletePropList(targets);
          }
          combat->StartPursuit();
        }
      }
    }
    // Spoken for every aircraft visited: only the last start is heard.
    SpeakPhrase(phrase, squadron);
  }
}

void CCrewPos::WingBreak() { OrderWing(kWingBreak); }
void CCrewPos::WingForm() { OrderWing(kWingForm); }
void CCrewPos::WingEngage() { OrderWing(kWingEngage); }
void CCrewPos::WingReturnToBase() { OrderWing(kWingRTB); }
