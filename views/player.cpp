/*
 * Ties together the pilot, the object flown and the main view. A player starts in slew; SetObject
 * names the object, TakeControl marks it as this player's through vehiclelink, and ReleaseControl
 * undoes that. The object is held only as a handle and looked up again before use, since it can
 * vanish between ticks. In control, Update measures motion and wind and feeds the wind sounds, the
 * view and the HUD. InitWindSounds has to run before any wind can be heard.
 */
#include "views/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/gameworld.h"
#include "foundation/classstatics.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/upcalls.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"
#include "views/vehiclelink.h"
#include "views/viewcommands.h"
#include "views/cameraview.h"
#include "views/hudpanel.h"
#include "views/overlayset.h"
#include "views/viewprocessor.h"

SM_IMPLEMENT_PERSIST(CPlayer, CCommandProcessor)

namespace {

const str kPrefsSection("Prefs");

std::vector<CPlayer*>& Players() {
  static std::vector<CPlayer*> players;
  return players;
}

// The tick of the last gust, one value for every player.
uint32_t g_lastGustTick = 0;

CSoundHandle* Handle(int32_t id) {
  CSoundProcessor* sounds = CSoundProcessor::GetInstance();
  return sounds && id ? sounds->FindHandle(id) : nullptr;
}

uint8_t ClampByte(double value, int low, int high) {
  if (value < low) return uint8_t(low);
  if (value > high) return uint8_t(high);
  return uint8_t(value);
}

ClassStaticsEntry s_playerStatics("CPlayer", nullptr, &CPlayer::StaticTerm);

}  // namespace

CPlayer::CPlayer(int32_t squadron) : m_squadron(squadron) {
  m_channel = smNewChan();
  if (m_channel) smSetChanG3Context(m_channel, g3getcontext());
  m_view = new CViewProcessor("VMain");
  m_view->SetChannel(m_channel);
  m_view->SetViewIndex(2);
  if (CGameEngine* engine = CGameEngine::m_geDefault) m_playerID = int32_t(engine->NextUniqueNumber());
  Players().push_back(this);
  m_listed = true;
}

CPlayer::~CPlayer() { UnInitialize(); }

bool CPlayer::WindNoiseOn() const { return prefReadInt("PlayWindNoise", 1, kPrefsSection) != 0; }

void CPlayer::StopWind1() {
  if (!WindNoiseOn()) return;
  if (CSoundHandle* h = Handle(m_sounds[0])) h->Stop();
}

// The slew command is handled first, so the rest of the list works in the new state: a list that
// switches to slew no longer reaches the object, and one that ends slew reaches the object just
// taken.
void CPlayer::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  CCommandProcessor::ProcessCommands(commands);
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next())
    if (node->Name() == strid_inpSetSlewMode.GetID() && node->Type() == SM_PROP_FLAG) ToggleSlewMode();
  if (m_view) m_view->ProcessCommands(commands);
  if (m_control == kSlew) return;
  CSmObject* object = m_object ? CSmObject::findAux(m_object) : nullptr;
  if (!object || !object->userData) {
    m_object = 0;
    return;
  }
  static_cast<CGameObject*>(object->userData)->ProcessCommands(commands);
}

// Picks the object without taking control. Null or a different handle first unties the old
// vehicle; a null call keeps the handle of a vehicle that still lives and clears one whose scene
// record is gone. The handle already held changes nothing.
void CPlayer::SetObject(SmHandle object) {
  if (!object || object != m_object) {
    if (vehiclelink::IsLiveVehicle(m_object))
      vehiclelink::SetPlayer(m_object, 0);
    else if (m_object && !CSmObject::findAux(m_object))
      m_object = 0;
  }
  if (object && object != m_object) {
    StopWind1();
    m_object = object;
    CGameEngine* engine = CGameEngine::m_geDefault;
    if (m_view && (!engine || engine->GetPlayer() == this || !engine->GetPlayer())) {
      m_view->ResetEyeTracking();
      m_view->SetViewTarget(object, 1);
    }
  }
}

bool CPlayer::TakeControl() {
  StopWind1();
  CSmObject* object = m_object ? CSmObject::findAux(m_object) : nullptr;
  if (!object || !object->userData) {
    m_object = 0;
    return false;
  }
  if (vehiclelink::IsLiveVehicle(m_object) && vehiclelink::GetPlayerID(m_object) != m_playerID) {
    if (m_view) m_view->ResetEyeTracking();
    vehiclelink::SetPlayer(m_object, m_playerID);
  }
  // The pilot starts a flight at the pilot station.
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (m_view && (!engine || engine->GetTickCounter() == 0)) m_view->EnsureRCStationView();
  m_control = kInControl;
  if (m_view && m_view->GetCurrentView()) m_view->GetCurrentView()->MarkChanged();
  return true;
}

// The handle is kept while its scene record exists, because ToggleSlewMode starts its search for
// the next vehicle there. Only for a live vehicle is the camera placed behind the model.
void CPlayer::ReleaseControl() {
  CSmObject* object = m_object ? CSmObject::findAux(m_object) : nullptr;
  if (!object) m_object = 0;
  StopWind1();
  m_control = kSlew;
  if (!m_view) return;
  m_view->SelectSlewView();
  if (object && vehiclelink::IsLiveVehicle(m_object)) {
    m_view->ResetEyeTracking();
    vehiclelink::SetPlayer(m_object, 0);
    const SmMatrix* m = object->GetPrevMatrix();
    double forward[3] = {double(m->L[1][0]), double(m->L[1][1]), double(m->L[1][2])};
    const double n = smLength3(forward);
    double p[3] = {m->t[0], m->t[1], m->t[2]};
    // Dividing by the length makes the distance 10 ft even if the matrix is scaled: a model at
    // (100, 200, 50) with forward (0, 2, 0) puts the camera at (100, 190, 50). A zero axis leaves
    // it at the model's position.
    if (n > 0.0)
      for (int c = 0; c < 3; ++c) p[c] -= 10.0 * forward[c] / n;
    m_view->SetSlewPosition(p);
    // Looking along the model's heading, at the model 10 ft ahead.
    m_view->FaceSlewAlong(forward);
  }
}

// Does nothing in a network session. Leaving slew needs a vehicle from NextVehicle whose game
// object exists; if there is none, the player stays in slew.
void CPlayer::ToggleSlewMode() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && engine->GetConfiguration().m_pNetInfo) return;
  if (m_control == kSlew) {
    SmHandle next = vehiclelink::NextVehicle(m_object, true);
    CSmObject* object = next ? CSmObject::findAux(next) : nullptr;
    if (object && object->userData) {
      m_object = next;
      if (m_view) {
        m_view->ResetEyeTracking();
        m_view->SetViewTarget(next, 1);
      }
      TakeControl();
      if (m_view) m_view->SelectRCStationView();
      // The keys held through the slew camera act on the model again.
      if (CSmPropList* list = SM_ParsePropList("(evPressHeldAgain)")) {
        if (auto relay = GetFoundationUpcalls().relayCommands) relay(list);
        SM_DeletePropList(list);
      }
    }
  } else {
    ReleaseControl();
  }
  StopWind1();
}

void CPlayer::SetSlewPosition(double x, double y, double z) {
  const double p[3] = {x, y, z};
  if (m_view) m_view->SetSlewPosition(p);
}

SmHandle CPlayer::GetObjectID(bool evenWhenNotInControl) const {
  return (m_control == kSlew && !evenWhenNotInControl) ? 0 : m_object;
}

void CPlayer::GetEyeVelocity(double out[3]) const {
  if (m_view)
    m_view->GetEyeVelocity(out);
  else
    out[0] = out[1] = out[2] = 0.0;
}

// Expects the wind in miles per hour. Pitch runs from -1 in still air to 1.5 at about 71.4 and
// above: 20 gives 140 * 0.005 - 1 = -0.3. The level is held between 1 and the sound's defined
// level.
void CPlayer::PlayWind(int32_t id, double wind, double level, SmHandle source) {
  CSoundHandle* h = Handle(id);
  if (!h) return;
  h->m_currentLevel = ClampByte(level, 1, h->m_definedLevel);
  h->m_pitch = float(std::clamp(7.0 * wind, 0.0, 500.0) * 0.005 - 1.0);
  h->Play(source);
}

double CPlayer::LoadFactor(CInertia* body, const SmMatrix* m) {
  // The force the body felt in its last tick, gravity apart, along its own
  // up axis, in units of its weight: 1 in level flight and in a steady
  // glide, 1/cos(bank) in a level turn.
  const InertiaState* s = body && m ? body->GetState() : nullptr;
  const double g = body ? double(body->GetGravityStep()) : 0.0;
  if (!s || !(s->composite.mass > 0.0) || g == 0.0) return 1.0;
  const double* f = s->lastForceSum;
  const double up = f[0] * m->L[2][0] + f[1] * m->L[2][1] + f[2] * m->L[2][2];
  // Force over mass is an acceleration, and over the gravity step a multiple of weight: 25 up on
  // mass 50 with a step of 0.25 gives 0.5 / 0.25 = 2.
  return up / s->composite.mass / g;
}

void CPlayer::Update() {
  if (m_control != kSlew) {
    CSmObject* object = m_object ? CSmObject::findAux(m_object) : nullptr;
    if (!object || !object->userData) m_object = 0;
    if (!object || !object->userData || !vehiclelink::IsLiveVehicle(m_object)) {
      if (WindNoiseOn())
        if (CSoundHandle* h = Handle(m_sounds[0]); h && h->IsPlaying()) h->Stop();
    } else {
      auto* game = static_cast<CGameObject*>(object->userData);
      CGameEngine* engine = CGameEngine::m_geDefault;
      const double rate = smGetFrameRate();
      // The eye follows the object's motion (head motion and the listener).
      double v[3];
      game->GetVelocity(v);
      vehiclelink::AddStallBuffet(m_object, v);
      if (m_view) m_view->TrackEyeVelocity(v[0], v[1], v[2]);
      // The airspeed, in miles per hour.
      double w0[3] = {0, 0, 0};
      if (engine && engine->GetWorld()) engine->GetWorld()->GetWind(m_object, w0, 0, false);
      const double air[3] = {v[0] - w0[0], v[1] - w0[1], v[2] - w0[2]};
      // Velocities are in feet per tick, so the rate makes feet per second and 3600 / 5280 miles
      // per hour: 2 ft a tick at 30 ticks a second is 60 ft/s, about 40.9.
      const double airspeed = smLength3(air) * rate * 3600.0 / 5280.0;
      // The wind away from any object, in miles per hour.
      double w[3] = {0, 0, 0};
      double wind = 0.0;
      if (engine && engine->GetWorld()) {
        engine->GetWorld()->GetWind(0, w, 1, false);
        wind = smLength3(w) * rate * 3600.0 / 5280.0;
      }
      // Steady wind: each tick draws wind 1 or wind 2 and asks for twice the wind as level, so 30
      // gives 60 unless the sound's defined level is lower.
      if (std::fabs(wind) > 1.0 && WindNoiseOn()) {
        const int32_t id = smRandom16() < 0x8000 ? m_sounds[0] : m_sounds[1];
        if (CSoundHandle* h = Handle(id))
          PlayWind(id, wind, std::trunc(std::min(std::max(2.0 * wind, 0.0), double(h->m_definedLevel))),
                   m_object);
      }
      // A gust now and then, never twice within six seconds.
      const int draw = smRandom16();
      // The threshold grows with the wind: 20 miles per hour gives 16852, about 26 in 100 of the
      // 65536 values of a 16-bit draw.
      const uint16_t threshold = uint16_t(int64_t(std::trunc(wind * 842.6057142857143)));
      const uint32_t tick = engine ? engine->GetTickCounter() : 0;
      // At 30 ticks a second the gap must exceed 180 ticks. The subtraction is unsigned, so the
      // stored tick must not lie ahead of the current one; with 0 stored, the first six seconds of
      // a flight have no gust.
      if (draw < int(threshold) && tick - g_lastGustTick > uint32_t(6.0 * rate)) {
        // Below 20 miles per hour a gust reuses the steady sounds, 5 louder; from 20 up it takes
        // the gust sounds and adds 10. So 15 asks for 35 and 30 for 70, before PlayWind clamps
        // them.
        const bool low = wind < 20.0;
        const bool first = smRandom16() < 0x8000;
        const int32_t id = low ? m_sounds[first ? 0 : 1] : m_sounds[first ? 2 : 3];
        if (CSoundHandle* h = Handle(id)) {
          h->m_flags &= uint16_t(~(CSoundHandle::kDistanceLevel | CSoundHandle::kPanDoppler));
          PlayWind(id, wind, std::trunc(2.0 * wind + (low ? 5.0 : 10.0)), m_object);
        }
        g_lastGustTick = tick;
      }
      // The HUD's attitude, height, airspeed, heading, load and throttle.
      auto* overlays = engine ? dynamic_cast<COverlaySet*>(engine->GetOverlaySet()) : nullptr;
      if (CHUDPanel* hud = overlays ? overlays->GetHUD() : nullptr) {
        const SmMatrix* m = object->GetPrevMatrix();
        double pitch = 0, roll = 0, heading = 0;
        smDecompose(m, &pitch, &roll, &heading);
        hud->SetAttitude(pitch, roll);
        hud->SetFlightData(m->t[2], airspeed, heading);
        hud->SetGLoad(LoadFactor(game->GetInertia(), m));
        hud->SetThrottle(vehiclelink::GetThrottle(m_object, 0) * 100.0);
      }
    }
  }
  if (m_view) m_view->UpdateEye();
}

void CPlayer::InitWindSounds() {
  if (!WindNoiseOn()) return;
  CSoundProcessor* sounds = CSoundProcessor::GetInstance();
  if (!sounds) return;
  const char* names[4] = {"sndWind1", "sndWind2", "sndWindGust1", "sndWindGust2"};
  // Update relies on this order: 0 and 1 steady, 2 and 3 gusts. A failed handle is skipped and the
  // others still load.
  for (int i = 0; i < 4; ++i) {
    CSoundHandle* h = sounds->CreateHandle(&m_sounds[i], 0);
    if (!h) continue;
    h->m_flags &= uint16_t(~(CSoundHandle::kDistanceLevel | CSoundHandle::kPanDoppler));
    h->LoadDefinition(nullptr, SM_StrToID(names[i]), false);
  }
}

// May run early and again from the destructor: each step leaves a null pointer, an empty map or a
// cleared flag behind. The view goes before the channel it was given.
void CPlayer::UnInitialize() {
  if (m_listed) {
    auto& players = Players();
    players.erase(std::remove(players.begin(), players.end(), this), players.end());
    m_listed = false;
  }
  delete m_view;
  m_view = nullptr;
  m_negative.clear();
  m_positive.clear();
  if (m_channel) smDeleteChan(m_channel);
  m_channel = nullptr;
}

// The first booking fixes the points: key 7 with 10 and then with 25 counts 2 at 10 each, so
// SumScore adds 20. The sign picks the tally, so one key can have an entry in both.
void CPlayer::AddScoreEntry(int32_t key, int points) {
  if (points == 0) return;
  auto& tally = points < 0 ? m_negative : m_positive;
  auto it = tally.find(key);
  if (it != tally.end())
    ++it->second.count;
  else
    tally[key] = TallyEntry{key, points, key, 1};
}

// Callers start both totals at 0 themselves. With 10 booked twice and -5 once, count grows by 3
// and points by 15.
void CPlayer::SumScore(int32_t key, int* count, int* points) const {
  for (const auto* tally : {&m_positive, &m_negative})
    for (const auto& [k, e] : *tally)
      if (e.key == key) {
        *count += e.count;
        *points += e.points * e.count;
      }
}

CFlightView* CPlayer::GetView() const { return m_view; }

CPlayer* CPlayer::FindPlayer(int32_t id) {
  for (CPlayer* p : Players())
    if (p->m_playerID == id) return p;
  return nullptr;
}

CPlayer* CPlayer::FindPlayerByScoreKey(int key) {
  for (CPlayer* p : Players())
    if (p->m_scoreKey == key) return p;
  return nullptr;
}

CPlayer* CPlayer::FindPlayerByObject(SmHandle object) {
  for (CPlayer* p : Players())
    if (p->GetObjectID() == object) return p;
  return nullptr;
}

// False also for a player in slew, whose GetObjectID gives 0 even while the vehicle lives on.
bool CPlayer::PlayerHasLiveObject(int32_t id) {
  CPlayer* p = FindPlayer(id);
  const SmHandle object = p ? p->GetObjectID() : 0;
  CSmObject* record = object ? CSmObject::findAux(object) : nullptr;
  return record && record->userData;
}

void CPlayer::StaticTerm() {
  // The next flight's ticks count from 0 again: a gust tick of this one
  // would otherwise lie ahead of them.
  g_lastGustTick = 0;
  std::vector<CPlayer*> players;
  // The list is emptied first and the flags cleared, so the UnInitialize that each delete runs
  // does not erase from a vector being walked.
  players.swap(Players());
  for (CPlayer* p : players) {
    p->m_listed = false;
    delete p;
  }
}

CPlayer* EnginePlayer() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? dynamic_cast<CPlayer*>(engine->GetPlayer()) : nullptr;
}
