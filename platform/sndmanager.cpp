// The sound manager: handles, the sound cache and the forwarding to the
// hardware.
#include "platform/sndmanager.h"

#include <cmath>
#include <new>

#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/sndcd.h"
#include "platform/sndwave.h"
#include "port/heap/pool.h"

// Turns play requests by file name into 16-bit handles and passes per-handle operations on to the
// hardware object the manager owns. The cache owns the sound objects; the handle table and the CD
// pointer only borrow them, so handles must be destroyed before sounds are deleted. Evaluated
// events enter through PlayEvent, which updates a held handle or builds a path and calls Play.
// Init must supply the hardware before anything can sound, and DeInit undoes it: flush, hardware,
// then pool.
SM_IMPLEMENT_PERSIST(CSndManager, CCommandProcessor)

namespace {

HeapPool* g_soundPool = nullptr;

// Applied by PlayEvent only; a direct Play passes its volume on unscaled. Without preferences an
// event at 0.5 plays at 0.5 * 0.9 = 0.45.
float SfxVolume() {
  CPreferences* p = CPreferences::GetDefault();
  return p ? p->SfxVolume : 0.9f;
}

}  // namespace

// Made on demand, so a call after DeInit has destroyed the pool builds a fresh one.
HeapPool* CSndManager::GetSoundPool() {
  if (!g_soundPool) g_soundPool = HeapPoolCreate(0, 0);
  return g_soundPool;
}

CSndManager::CSndManager() { GetSoundPool(); }

CSndManager::~CSndManager() {
  if (m_hardware) DeInit();
}

CSndManager* CSndManager::CreateManager() { return new (std::nothrow) CSndManager(); }

uint8_t CSndManager::DestroyManager(CSndManager*& manager) {
  delete manager;
  manager = nullptr;
  return 1;
}

uint8_t CSndManager::Init(CSndHardware* hardware) {
  if (m_hardware) return 0;
  m_hardware = hardware;
  CPreferences* p = CPreferences::GetDefault();
  const str root = p ? p->SoundRoot : str("Sounds/");
  // Identifier 0 stands for no root; PlayEvent then uses the bare sound name as the path.
  m_soundRoot = root.empty() ? 0 : SM_StrToID(root.c_str());
  return 1;
}

uint8_t CSndManager::DeInit() {
  if (!m_hardware) return 1;
  // Must come first: it needs the hardware to release the handles, and it deletes the sounds whose
  // wave data lives in the pool destroyed below.
  FlushAllSounds();
  debug_message("CSndManager::DeInit hw deinit");
  m_hardware->DeInit();
  debug_message("CSndManager::DeInit hw delete");
  delete m_hardware;
  m_hardware = nullptr;
  if (g_soundPool) {
    HeapPoolDestroy(g_soundPool);
    g_soundPool = nullptr;
  }
  return 1;
}

uint32_t CSndManager::Play(const char* name, uint8_t flags, float volume, float pitch, float pan, float doppler,
                           float priority) {
  if (!m_hardware || !name) return 0;
  CSndSound* sound = nullptr;
  // On a cache hit the flags are ignored, since they matter only to LoadSound. A failed load is
  // not cached, so the next play of that name tries again.
  auto cached = m_cache.find(name);
  if (cached != m_cache.end()) {
    sound = cached->second;
  } else {
    sound = m_hardware->LoadSound(name, flags);
    if (!sound) return 0;
    m_cache[name] = sound;
  }
  // Every handle alive at once: there is none to give.
  if (m_handles.size() >= 65535) return 0;
  // After such a state the next value may have been freed elsewhere.
  while (m_handles.count(m_nextHandle)) m_nextHandle = m_nextHandle == 65535 ? 1 : m_nextHandle + 1;
  // 0 is skipped on wrap-around because it means no sound: with 65535 and 1 held, a search from
  // 65535 ends at 2.
  const uint16_t handle = m_nextHandle;
  if (sound->IsLoaded()) {
    // The handle is entered only after the hardware accepts the sound, so a refused play uses up
    // no number, though the loaded sound stays cached.
    if (!m_hardware->Play(sound, handle, volume, pitch, pan, doppler, priority)) return 0;
    m_handles[handle] = sound;
  } else if (sound->IsDeferred()) {
    // A deferred sound gets its handle without the hardware's Play being called here.
    m_handles[handle] = sound;
  } else {
    return 0;
  }
  // The search stops once every value is taken (the next play answers 0).
  while (m_handles.size() < 65535 && m_handles.count(m_nextHandle))
    m_nextHandle = m_nextHandle == 65535 ? 1 : m_nextHandle + 1;
  return handle;
}

// Only the handle is given up; the sound object stays cached for later plays. A second call with
// the same handle finds no entry and answers 0.
uint8_t CSndManager::Destroy(uint32_t handle) {
  const uint16_t h = static_cast<uint16_t>(handle);
  auto it = m_handles.find(h);
  if (it == m_handles.end()) {
    debug_message("CSndManager::Destroy(%Xh)  Couldn't destroy", handle);
    return 0;
  }
  debug_message("CSndManager::Destroy(%Xh) %ph", handle, static_cast<void*>(it->second));
  if (m_hardware) m_hardware->Destroy(h);
  m_handles.erase(it);
  return 1;
}

uint8_t CSndManager::Rewind(uint32_t handle) { return m_hardware ? m_hardware->Rewind(handle) : 0; }

uint8_t CSndManager::Stop(uint32_t handle) {
  if (!m_hardware) return 0;
  if (handle != 0) return m_hardware->Stop(handle);
  // Stopped handles stay in the table, so they can still be rewound or destroyed. The answer is 1
  // even if the table is empty.
  for (auto& [h, sound] : m_handles) m_hardware->Stop(h);
  return 1;
}

void CSndManager::PauseAll(bool pause) {
  if (m_hardware) m_hardware->PauseAll(pause);
}

uint8_t CSndManager::IsPlaying(uint32_t handle) {
  if (!m_hardware || handle == 0 || !m_handles.count(static_cast<uint16_t>(handle))) return 0;
  return m_hardware->IsPlaying(handle);
}

CSndSound* CSndManager::FindSound(uint32_t handle) const {
  auto it = m_handles.find(static_cast<uint16_t>(handle));
  return it == m_handles.end() ? nullptr : it->second;
}

void CSndManager::PlayEvent(int32_t name, float volume, float pitch, float pan, float doppler, uint8_t flags,
                            uint32_t handle, int32_t folder, float priority, uint32_t* outHandle, int* outResult) {
  if (!m_hardware) return;
  // Preset for the update path, where the caller keeps its handle; a new play overwrites it below,
  // with 0 on failure.
  if (outHandle) *outHandle = handle;
  if (outResult) *outResult = 1;
  volume *= SfxVolume();
  const double scaledPitch = static_cast<double>(pitch) * 10000.0;
  // Converting an out-of-range float to an integer is undefined, so the value is limited first. A
  // pitch of 0.25 gives 2500; NaN fails both tests and ends at -2000000000.
  const int32_t pitchUnits = std::isfinite(scaledPitch) && std::fabs(scaledPitch) < 2.0e9
                                 ? static_cast<int32_t>(scaledPitch)
                                 : (scaledPitch > 0 ? 2000000000 : -2000000000);
  auto setAll = [&]() {
    m_hardware->SetVolume(handle, volume);
    m_hardware->SetPan(handle, pan);
    m_hardware->SetPitch(handle, pitchUnits);
    m_hardware->SetPriority(handle, priority);
    m_hardware->SetDoppler(handle, doppler);
  };
  // For a held handle the name and folder are not looked at: the sound it already has is updated,
  // or restarted if it has ended. A handle no longer in the table falls through to a new play.
  if (handle != 0 && m_handles.count(static_cast<uint16_t>(handle))) {
    setAll();
    if (m_hardware->IsPlaying(handle)) return;
    m_hardware->Rewind(handle);
    m_hardware->Restart(handle);
    // Applied again so that the restarted sound ends up with this event's values whatever Rewind
    // and Restart did to them.
    setAll();
    return;
  }
  const char* text = SM_IDToStr(name);
  str base(text ? text : "");
  str path;
  const char* folderText = folder ? SM_IDToStr(folder) : nullptr;
  if (folderText) {
    str candidate(folderText);
    // The texts are joined without a separator, so the folder must end with its own slash.
    candidate << base;
    if (m_hardware->FileExists(candidate.c_str())) path = candidate;
  }
  if (path.empty()) {
    const char* root = m_soundRoot ? SM_IDToStr(m_soundRoot) : nullptr;
    path = root ? root : "";
    path << base;
  }
  // Takes the unscaled pitch, unlike SetPitch above, which takes ten-thousandths.
  const uint32_t h = Play(path.c_str(), flags, volume, pitch, pan, doppler, priority);
  if (outHandle) *outHandle = h;
}

bool CSndManager::StartCDMusic(int firstTrack, int lastTrack, uint8_t flags) {
  CPreferences* p = CPreferences::GetDefault();
  if (p && !p->PlayCDAudio) return false;
  CSndCDTrack* cd = new (std::nothrow) CSndCDTrack(kSndKindCD, firstTrack, lastTrack, flags, 0);
  if (!cd) return false;
  auto it = m_cache.find("CDOPENING");
  if (it == m_cache.end()) {
    m_cache["CDOPENING"] = cd;
    m_cdSound = cd;
  } else {
    delete cd;  // the cached one stays and is the one that plays
    // The kind is checked before the cast because an ordinary Play of this name could have cached
    // another kind of sound.
    m_cdSound = it->second->GetKind() == kSndKindCD ? static_cast<CSndCDTrack*>(it->second) : nullptr;
  }
  // The cache entry made above is what Play finds, so no file load is attempted. Its result is
  // dropped: true is returned even if no handle was given.
  Play("CDOPENING", 0, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f);
  return true;
}

bool CSndManager::SetCDVolume(float volume) {
  if (m_cdSound) m_cdSound->SetVolume(volume);
  return true;
}

void CSndManager::FlushAllSounds() {
  if (m_hardware) {
    debug_message("CSndManager::FlushAllSounds hw flush");
    m_hardware->Flush();
  }
  debug_message("CSndManager::FlushAllSounds sound handle destroy");
  for (auto& [h, sound] : m_handles) {
    debug_message("Destroying %p %Xh", static_cast<void*>(sound), static_cast<unsigned>(h));
    // Calls the hardware directly, because the manager's own Destroy would erase entries from the
    // table being walked.
    if (m_hardware) m_hardware->Destroy(h);
  }
  debug_message("CSndManager::FlushAllSounds sound handle clear");
  m_handles.clear();
  debug_message("CSndManager::FlushAllSounds event delete");
  for (auto& [name, sound] : m_cache) {
    debug_message("deleting %p %s", static_cast<void*>(sound), name.c_str());
    delete sound;  // a CD sound stops its thread first
  }
  debug_message("CSndManager::FlushAllSounds event clear");
  m_cache.clear();
  // Pointed into the cache just emptied, so it must not outlive it. The next handle number is not
  // reset, and numbering carries on after a flush.
  m_cdSound = nullptr;
}

void CSndManager::ProcessCommands(CSmPropList* commands) {
  m_lastCommands = commands;
  if (!commands) return;
  const int32_t stopId = strid_evSoundStop.GetID();
  for (CSmPropNode* n = SM_FirstPropRef(commands); n; n = SM_NextPropRef(n)) {
    if (n->Name() != stopId) continue;
    int32_t name = 0;
    SmPropValue value{};
    const uint32_t type = SM_GetPropByRef(n, &name, &value);
    if (type != SM_PROP_FLOAT) continue;
    const float f = value.f;
    // Written as a negated comparison so that NaN is skipped too, along with values too large for
    // the integer conversion.
    if (!(std::fabs(f) < 2.0e9f)) continue;
    // The fraction is cut off: 3.0 stops handle 3, while 0.5 becomes 0 and stops every handle in
    // the table.
    const uint32_t handle = static_cast<uint32_t>(static_cast<int32_t>(f));
    if (!m_hardware) continue;
    if (handle != 0) {
      m_hardware->Stop(handle);
    } else {
      for (auto& [h, sound] : m_handles) m_hardware->Stop(h);
    }
  }
}
