// The sound processor and its game sound handles.
#include "views/soundprocessor.h"

#include <cmath>
#include <new>
#include <vector>

#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/sndmanager.h"

SM_IMPLEMENT_PERSIST(CSoundProcessor, CCommandProcessor)

CSoundProcessor* CSoundProcessor::s_instance = nullptr;
// Holds the number last given out, not the next one: from 1 the first handle gets 2.
int32_t CSoundHandle::s_counter = 1;

namespace {

constexpr double kSquareMetresPerSquareFoot = 0.09290304;
// Squared, because EvaluateSound compares squared distances; the limit is about 51,970 ft.
constexpr double kFarthestSquareMetres = 250905600.0;  // 15840 m
constexpr double kDopplerPerFootPerSecond = 0.0008809253239602878;

float Distance(const double a[3], const double b[3]) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

int32_t Truncated1000(float value) {
  // Cuts towards zero, so 0.1239 becomes 123. The negated test also catches NaN, and holding large
  // values to two thousand million keeps the cast within range.
  const double v = static_cast<double>(value) * 1000.0;
  if (!(std::fabs(v) < 2.0e9)) return v > 0 ? 2000000000 : -2000000000;
  return static_cast<int32_t>(v);
}

// The nested definition list of a token in a list, or null.
CSmPropNode* FindDefinition(CSmPropNode* list, int32_t token) {
  if (!list) return nullptr;
  CSmPropNode* node = FindPropNode(list, token);
  if (!node) return nullptr;
  int32_t name = 0;
  SmPropValue value;
  // An entry of the right name that is not a list counts as no definition, which lets the search
  // go on to the global sounds.
  return SM_GetPropByRef(node, &name, &value) == SM_PROP_LIST ? node : nullptr;
}

}  // namespace

// ---- handles ----------------------------------------------------------------

CSoundHandle::CSoundHandle() = default;
CSoundHandle::~CSoundHandle() = default;

void CSoundHandle::StaticInit() { s_counter = 1; }

// After -16 the count continues at 1, leaving out -15 to 0. Zero has to stay free because it
// reports that no handle was made.
int32_t CSoundHandle::NextId() { return s_counter == -16 ? 1 : s_counter + 1; }

void CSoundHandle::SetCounter(int32_t counter) { s_counter = counter; }

// The object's own list takes precedence over the world's global sounds. Without any definition
// the token itself becomes the sound name, at level 40 and priority 50, if the caller allows it;
// otherwise the handle stays untouched. With a definition the result is true only if it names both
// a file and a level, yet the fields are written either way.
bool CSoundHandle::LoadDefinition(CSmPropNode* objectList, int32_t token, bool allowDefault) {
  CSmPropNode* definition = FindDefinition(objectList, token);
  if (!definition) {
    CSoundProcessor* p = CSoundProcessor::GetInstance();
    CSoundWorld* world = p ? p->GetWorld() : nullptr;
    definition = FindDefinition(world ? world->GetGlobalSounds() : nullptr, token);
  }
  if (!definition) {
    if (!allowDefault) return false;
    m_soundName = token;
    m_definedLevel = m_currentLevel = 40;
    m_priority = 50;
    return true;
  }
  SmPropValue value;
  bool haveFile = false, haveLevel = false;
  if (SM_GetProperty(definition, SM_StrToID("parmFilename"), &value) == SM_PROP_STRING) {
    m_soundName = value.id;
    haveFile = true;
  }
  if (SM_GetProperty(definition, SM_StrToID("parmDontDieWithObject"), &value) == SM_PROP_FLAG)
    m_flags |= kKeepAfterSource;
  int level = 1;
  if (SM_GetProperty(definition, SM_StrToID("parmdB"), &value) == SM_PROP_FLOAT) {
    haveLevel = true;
    const float f = value.f;
    // Truncated, its low byte kept, then held to 1..140.
    const int64_t whole = std::fabs(f) < 9.0e18f ? static_cast<int64_t>(f) : 0;
    // The low byte is taken before the limits apply: 200 becomes 140, but 300 becomes 44 and 256
    // becomes 0, then 1.
    level = static_cast<int>(static_cast<uint8_t>(whole & 0xFF));
  }
  if (level < 1) level = 1;
  if (level > 140) level = 140;
  m_definedLevel = m_currentLevel = static_cast<uint8_t>(level);
  if (SM_GetProperty(definition, SM_StrToID("parmPriority"), &value) == SM_PROP_FLOAT) {
    const float f = value.f;
    // A float beyond the 64-bit range cannot be cast, so it counts as 0. Unlike the level, the
    // byte is not limited further.
    const int64_t whole = std::fabs(f) < 9.0e18f ? static_cast<int64_t>(f) : 0;
    m_priority = static_cast<uint8_t>(whole & 0xFF);
  } else {
    m_priority = 0;
  }
  return haveFile && haveLevel;
}

int CSoundHandle::Play(SmHandle source) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  return p ? p->StartSound(m_id, source) : 0;
}

// The pitch stays on the handle and applies to later plain plays too.
int CSoundHandle::PlayAtPitch(SmHandle source, float pitch) {
  m_pitch = pitch;
  return Play(source);
}

void CSoundHandle::SetPanDoppler(bool on) {
  m_flags = on ? (m_flags | kPanDoppler) : (m_flags & ~kPanDoppler);
}

void CSoundHandle::SetDistanceLevel(bool on) {
  m_flags = on ? (m_flags | kDistanceLevel) : (m_flags & ~kDistanceLevel);
}

bool CSoundHandle::IsPlaying() {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  CSndManager* m = p ? p->GetManager() : nullptr;
  // m_started is set once the hardware has loaded the sound; before that m_platformSound is not
  // asked about.
  return m && m_started && m_soundName != -1 && m->IsPlaying(static_cast<uint32_t>(m_platformSound));
}

// Deactivating takes the handle out of the tick's work and the rewind lets the next play start
// from the beginning. The handle itself lives on.
bool CSoundHandle::Stop() {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  if (!p || !p->FindHandle(m_id)) return false;
  p->Deactivate(m_id);
  if (p->GetManager()) p->GetManager()->Rewind(static_cast<uint32_t>(m_platformSound));
  return true;
}

// Rewinds the platform sound without touching the active list or flags; those are Deactivate's
// part.
void CSoundHandle::StopVoice() {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  if (p && p->GetManager()) p->GetManager()->Rewind(static_cast<uint32_t>(m_platformSound));
}

// ---- the processor ----------------------------------------------------------

CSoundProcessor::CSoundProcessor() : CSoundProcessor(nullptr, nullptr) {}

CSoundProcessor::CSoundProcessor(CSndManager* manager, CSoundWorld* world) : m_manager(manager), m_world(world) {
  // Entry i is the intensity ratio of i decibels, 10 to the power i/10, so entry 40 is 10000.
  // Entry 0 is not filled here, and EvaluateSound avoids reading it.
  for (int i = 1; i <= 140; ++i) m_levels[i] = std::pow(10.0, i * 0.1);
  if (m_manager) {
    m_manager->PauseAll(false);
    Register();
  }
  s_instance = this;
}

CSoundProcessor::~CSoundProcessor() {
  // The lists and s_instance are cleared after this loop because Deactivate finds the handle
  // through the lists and StopVoice reaches the manager through the instance.
  std::vector<int32_t> ids;
  for (auto& [id, h] : m_handles) ids.push_back(id);
  for (int32_t id : ids) {
    CSoundHandle* h = m_handles[id];
    Deactivate(id);
    h->StopVoice();
    if (m_manager && h->m_platformSound) m_manager->Destroy(static_cast<uint32_t>(h->m_platformSound));
    delete h;
  }
  m_handles.clear();
  m_byId.clear();
  m_dense.clear();
  m_active.clear();
  if (m_callbackKey && m_world) m_world->RemoveFrameCallback(m_callbackKey);
  m_callbackKey = 0;
  if (s_instance == this) s_instance = nullptr;
}

void CSoundProcessor::StaticTerm() { s_instance = nullptr; }

namespace {

// Sound-handle numbers start again at 1 with each flight (both lists); the
// processor's singleton is forgotten when a flight ends.
const ClassStaticsEntry g_handleStatics("CSoundHandle", &CSoundHandle::StaticInit, &CSoundHandle::StaticInit);
const ClassStaticsEntry g_processorStatics("CSoundProcessor", nullptr, &CSoundProcessor::StaticTerm);

}  // namespace

void CSoundProcessor::Register() {
  // A key that is not zero means the callback is in place, so repeated calls do not register it
  // twice.
  if (m_world && !m_callbackKey) m_callbackKey = m_world->AddFrameCallback(&CSoundProcessor::OnTickCallback, this);
}

void CSoundProcessor::OnTickCallback(void* self) { static_cast<CSoundProcessor*>(self)->OnTick(); }

// The processor owns the handle; callers should keep the number and look it up, since OnTick may
// destroy a handle whose source has gone. On failed allocation the number is 0 and the result
// null.
CSoundHandle* CSoundProcessor::CreateHandle(int32_t* outId, SmHandle owner) {
  CSoundHandle* h = new (std::nothrow) CSoundHandle();
  if (!h) {
    if (outId) *outId = 0;
    return nullptr;
  }
  const int32_t id = CSoundHandle::NextId();
  CSoundHandle::SetCounter(id);
  h->m_id = id;
  h->m_source = owner;
  auto it = m_handles.find(id);
  if (it != m_handles.end()) DestroyHandle(id);  // a wrapped id: the old handle goes
  m_handles[id] = h;
  // Small positive numbers are found by subscript in a vector that grows as needed, all others
  // through a map. FindHandle and DestroyHandle make the same split and must change together with
  // this one.
  if (id > 0 && id < kDenseIds) {
    if (static_cast<size_t>(id) >= m_dense.size()) m_dense.resize(static_cast<size_t>(id) + 1, nullptr);
    m_dense[static_cast<size_t>(id)] = h;
  } else {
    m_byId[id] = h;
  }
  if (outId) *outId = id;
  return h;
}

CSoundHandle* CSoundProcessor::FindHandle(int32_t id) const {
  if (id > 0 && id < kDenseIds) return static_cast<size_t>(id) < m_dense.size() ? m_dense[static_cast<size_t>(id)] : nullptr;
  auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : it->second;
}

void CSoundProcessor::Deactivate(int32_t id) {
  CSoundHandle* h = FindHandle(id);
  if (!h) return;
  if (m_manager && h->m_started && h->m_soundName != -1 && m_manager->IsPlaying(static_cast<uint32_t>(h->m_platformSound)))
    m_manager->Stop(static_cast<uint32_t>(h->m_platformSound));
  h->m_flags &= ~CSoundHandle::kSuspended;
  // A volume of -1 matches no computed one, so the next evaluation cannot be skipped as unchanged.
  h->m_lastVolume = -1.0f;
  m_active.erase(id);
}

void CSoundProcessor::DestroyHandle(int32_t id) {
  CSoundHandle* h = FindHandle(id);
  if (!h) return;
  // Both calls need a living handle that can still be found, so they come before it is removed
  // from the lists and deleted.
  Deactivate(id);
  h->StopVoice();
  m_handles.erase(id);
  if (id > 0 && id < kDenseIds) {
    if (static_cast<size_t>(id) < m_dense.size()) m_dense[static_cast<size_t>(id)] = nullptr;
  } else {
    m_byId.erase(id);
  }
  m_active.erase(id);
  if (m_manager && h->m_platformSound) m_manager->Destroy(static_cast<uint32_t>(h->m_platformSound));
  delete h;
}

void CSoundProcessor::Suspend(CSoundHandle* h) {
  const bool playing = m_manager && m_manager->IsPlaying(static_cast<uint32_t>(h->m_platformSound));
  // A loop is marked so that OnTick keeps evaluating it and restarts it once it can be heard. A
  // single sound is just stopped and does not resume.
  if (h->m_flags & CSoundHandle::kLoop) {
    h->m_flags |= CSoundHandle::kSuspended;
    if (playing) m_manager->Stop(static_cast<uint32_t>(h->m_platformSound));
    h->m_lastVolume = -1.0f;
  } else if (playing) {
    m_manager->Stop(static_cast<uint32_t>(h->m_platformSound));
  }
}

int CSoundProcessor::StartSound(int32_t id, SmHandle source) {
  if (!m_manager || source == 0 || !m_world) return 0;
  SmMatrix m{};
  float v[3] = {};
  if (!m_world->GetSource(source, &m, v)) return 0;
  CSoundHandle* h = FindHandle(id);
  if (!h) return 0;
  // A handle without a sound name reports 255, the byte form of -1.
  if (h->m_soundName == -1) return static_cast<uint8_t>(-1);
  // A sound still playing is left alone and keeps its earlier source.
  if (h->m_started && m_manager->IsPlaying(static_cast<uint32_t>(h->m_platformSound))) return kStillPlaying;
  h->m_lastVolume = -1.0f;
  h->m_source = source;
  m_manager->Rewind(static_cast<uint32_t>(h->m_platformSound));
  const int result = EvaluateSound(h);
  // Entered even when out of hearing, so that a suspended loop is picked up by the tick when its
  // source comes near.
  m_active[id] = h;
  if (result == kOutOfRange || result == kInaudible) Suspend(h);
  return result;
}

// Derives volume, pan and Doppler from source and eye, and passes them on only if something
// changed. It returns kOutOfRange or kInaudible before reaching the manager and leaves suspending
// to the caller. A source that cannot be resolved gives kPlay with nothing done.
int CSoundProcessor::EvaluateSound(CSoundHandle* h) {
  if (!h || !m_manager || !m_world || h->m_source == 0) return kPlay;
  SmMatrix source{};
  float sourceVelocity[3] = {};
  if (!m_world->GetSource(h->m_source, &source, sourceVelocity)) return kPlay;
  SmMatrix eye{};
  if (!m_world->GetEyeMatrix(&eye)) eye = source;  // no view: heard where it is
  const float d = Distance(source.t, eye.t);
  const double x = static_cast<double>(d) * d * kSquareMetresPerSquareFoot;
  if (x > kFarthestSquareMetres) return kOutOfRange;

  // Keeps the subscript within m_levels, while a defined level of 0 counts as 1 to avoid dividing
  // by zero.
  const int current = h->m_currentLevel > 140 ? 140 : h->m_currentLevel;
  const float defined = h->m_definedLevel ? static_cast<float>(h->m_definedLevel) : 1.0f;
  float volume = 0.0f;
  double level = 0.0;
  int result = kPlay;
  if (h->m_flags & CSoundHandle::kDistanceLevel) {
    // Nearer than one metre the distance formula is bypassed, which also avoids dividing by zero
    // when source and eye coincide.
    if (x < 1.0) {
      volume = current / defined;
      level = 0.0;
    } else {
      // Level 100 at 1000 ft: x is about 92903, the ratio about 107639, its logarithm 5.03 and the
      // level 75.5, giving a volume of 0.755. At 100 ft the level of 105.5 is capped at 100,
      // giving 1.0. A sound of level 60 falls silent at about 464 m.
      level = current >= 1 ? 1.5 * 10.0 * std::log10(m_levels[current] / x) : -1.0;
      if (level <= 10.0) {
        volume = 0.0f;
        result = kInaudible;
      } else {
        volume = static_cast<float>(std::min<double>(level, current) / current);
      }
    }
  } else {
    level = current;
    if (level <= 10.0) {
      volume = 0.0f;
      result = kInaudible;
    } else {
      volume = current / defined;
    }
  }
  if (result != kPlay) return result;

  float pan = 0.0f, doppler = 0.0f;
  if (h->m_flags & CSoundHandle::kPanDoppler) {
    const double rel[3] = {source.t[0] - eye.t[0], source.t[1] - eye.t[1], source.t[2] - eye.t[2]};
    double local[3];
    // Turns the offset into the eye's axes. The first component over the length is the pan: 0
    // straight ahead, 1 or -1 fully to a side.
    for (int r = 0; r < 3; ++r) local[r] = eye.L[r][0] * rel[0] + eye.L[r][1] * rel[1] + eye.L[r][2] * rel[2];
    const double length = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
    pan = static_cast<float>(length != 0.0 ? local[0] / length : local[0]);
    float listener[3] = {};
    m_world->GetEyeVelocity(listener);
    const double a[3] = {source.t[0] + sourceVelocity[0], source.t[1] + sourceVelocity[1], source.t[2] + sourceVelocity[2]};
    const double b[3] = {eye.t[0] + listener[0], eye.t[1] + listener[1], eye.t[2] + listener[2]};
    // The change in distance over one tick, made into a speed. A source coming 5 ft nearer per
    // tick at 20 ticks a second gives -100 ft per second, or about -0.088.
    doppler = static_cast<float>((Distance(a, b) - d) * m_world->GetTicksPerSecond() * kDopplerPerFootPerSecond);
  }

  const float v1000 = static_cast<float>(Truncated1000(volume));
  const float p1000 = static_cast<float>(Truncated1000(h->m_pitch));
  const float pan1000 = static_cast<float>(Truncated1000(pan));
  // Volume, pitch and pan are compared in thousandths, so tiny changes cause no new event; Doppler
  // and distance must match exactly.
  if (v1000 == h->m_lastVolume && p1000 == h->m_lastPitch && pan1000 == h->m_lastPan && doppler == h->m_lastDoppler &&
      d == h->m_lastDistance)
    return kPlay;

  const int32_t root = m_world->GetSoundRoot(h->m_source);
  uint32_t platform = static_cast<uint32_t>(h->m_platformSound);
  int ok = 0;
  m_manager->PlayEvent(h->m_soundName, volume, h->m_pitch, pan, doppler, h->m_flags & CSoundHandle::kLoop, platform,
                       root, static_cast<float>(level), &platform, &ok);
  // Kept so that the next evaluation hands the same platform sound back to PlayEvent.
  h->m_platformSound = static_cast<int32_t>(platform);
  CSndHardware* hw = m_manager->GetHardware();
  if (hw) {
    hw->SetSoundRank(platform, h->m_priority);
    // Until the sound is loaded the last values stay as they were, so an evaluation is not
    // mistaken for a repeat of one that had no effect.
    if (hw->IsLoaded(platform)) {
      h->m_lastVolume = v1000;
      h->m_lastPitch = p1000;
      h->m_lastPan = pan1000;
      h->m_lastDoppler = doppler;
      h->m_lastDistance = d;
      h->m_started = 1;
    }
  }
  return kPlay;
}

void CSoundProcessor::OnTick() {
  if (!m_manager) return;
  // The evaluation works on a copy of the active handles, so that nothing
  // it sets off can pull the map from under the walk.
  std::vector<CSoundHandle*>& active = m_tickActive;
  active.clear();
  for (auto& [id, h] : m_active) active.push_back(h);
  for (CSoundHandle* h : active) {
    if (h->m_soundName == -1) continue;
    // Skips single sounds that have ended; loops and suspended sounds are evaluated even while
    // silent, as they may become audible again.
    if (!(h->IsPlaying() || (h->m_flags & (CSoundHandle::kSuspended | CSoundHandle::kLoop)))) continue;
    const int r = EvaluateSound(h);
    if (r == kPlay && (h->m_flags & CSoundHandle::kSuspended)) {
      // The evaluation has already passed on current values, so the loop resumes with the right
      // volume.
      if (CSndHardware* hw = m_manager->GetHardware()) hw->Restart(static_cast<uint32_t>(h->m_platformSound));
      h->m_flags &= ~CSoundHandle::kSuspended;
    } else if (r == kOutOfRange || r == kInaudible) {
      Suspend(h);
    }
  }
  if (!m_world) return;
  std::vector<int32_t>& gone = m_tickGone;
  gone.clear();
  for (auto& [id, h] : m_handles) {
    // Handles without the distance flag or without a source are not tied to an object's life and
    // are left alone.
    if (!(h->m_flags & CSoundHandle::kDistanceLevel) || h->m_source == 0) continue;
    SmMatrix m{};
    float v[3] = {};
    if (m_world->GetSource(h->m_source, &m, v)) continue;
    // A single sound marked to outlive its source may play to its end and goes on a later tick; a
    // loop would not end by itself, so it goes at once.
    const bool lingers = (h->m_flags & CSoundHandle::kKeepAfterSource) && h->m_started && h->m_soundName != -1 &&
                         h->IsPlaying() && !(h->m_flags & CSoundHandle::kLoop);
    if (!lingers) gone.push_back(id);
  }
  // Destroyed after the walk, because DestroyHandle erases from the map being walked above.
  for (int32_t id : gone) DestroyHandle(id);
}

void CSoundProcessor::SetPaused(bool paused) {
  m_paused = paused;
  if (!m_manager) return;
  m_manager->PauseAll(paused);
  if (paused) {
    // Without the callback OnTick does not run, so during a pause no loop is restarted and no
    // handle is cleared away.
    if (m_callbackKey && m_world) m_world->RemoveFrameCallback(m_callbackKey);
    m_callbackKey = 0;
  } else {
    Register();
  }
}

void CSoundProcessor::StopAllSounds() {
  // Speaks to the manager alone; active list, flags and last values of the handles stay as they
  // were.
  if (m_manager) m_manager->Stop(0);
}

// Gives 0 without a processor or when the handle could not be made; PlaySoundHandle answers such a
// number with 0.
int32_t CreateSoundHandle(SmHandle owner) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  int32_t id = 0;
  if (p) p->CreateHandle(&id, owner);
  return id;
}

int PlaySoundHandle(int32_t id, SmHandle source) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  CSoundHandle* h = p ? p->FindHandle(id) : nullptr;
  return h ? h->Play(source) : 0;
}
