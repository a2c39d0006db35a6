// The sound hardware on the buffer layer of port/dsound.
#include "platform/snddsound.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "platform/sndcd.h"
#include "platform/sndwave.h"
#include "port/dsound/dsound.h"
#include "port/win32/win32.h"

// ---- the interface's own answers ------------------------------------------

CSndHardware::~CSndHardware() = default;
// These answers stand for hardware that plays nothing: no sound is loaded, no handle is known and
// requests report 0.
CSndSound* CSndHardware::LoadSound(const char*, uint8_t) { return nullptr; }
uint8_t CSndHardware::Play(CSndSound*, uint32_t, float, float, float, float, float) { return 0; }
uint8_t CSndHardware::Stop(uint32_t) { return 0; }
uint8_t CSndHardware::Destroy(uint32_t) { return 0; }
void CSndHardware::SetPitch(uint32_t, int32_t) {}
int32_t CSndHardware::GetPitch(uint32_t) { return 0; }
void CSndHardware::SetDoppler(uint32_t, float) {}
float CSndHardware::GetDoppler(uint32_t) { return 1.0f; }
void CSndHardware::SetPan(uint32_t, float) {}
float CSndHardware::GetPan(uint32_t) { return 0.0f; }
void CSndHardware::SetVolume(uint32_t, float) {}
float CSndHardware::GetVolume(uint32_t) { return 0.0f; }
// The handle is ignored, so one priority is kept for the whole object.
void CSndHardware::SetPriority(uint32_t, float priority) { m_priority = priority; }
float CSndHardware::GetPriority(uint32_t) { return m_priority; }
void CSndHardware::SetAux(uint32_t, uint32_t) {}
uint8_t CSndHardware::GetAux(uint32_t) { return 0; }
void CSndHardware::SetSoundRank(uint32_t, uint8_t) {}
uint8_t CSndHardware::GetSoundRank(uint32_t) { return 0; }
uint8_t CSndHardware::IsPlaying(uint32_t) { return 0; }
uint8_t CSndHardware::IsQueued(uint32_t) { return 0; }
uint8_t CSndHardware::FileExists(const char*) { return 0; }
uint8_t CSndHardware::IsLoaded(uint32_t) { return 0; }

// ---- conversions -----------------------------------------------------------

namespace {

// Asked anew at each pan call, so a changed preference counts from the next call. Without
// preferences the channels are not swapped.
bool ReverseChannels() {
  CPreferences* p = CPreferences::GetDefault();
  return p && p->ReverseChannels;
}

bool IsCD(const CSndSound* sound) { return sound && const_cast<CSndSound*>(sound)->GetKind() == kSndKindCD; }

void IdleTimer(uintptr_t) { CSndDirectSound::TimerProc(); }

// No buffer and a failed status query both count as not playing, which lets Sweep release such a
// buffer once it has been started.
bool BufferPlaying(IDirectSoundBuffer* buffer) {
  uint32_t status = 0;
  return buffer && buffer->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING);
}

}  // namespace

// DirectSound takes volume as hundredths of a decibel below full. The scale is linear down to
// -4000: 1.0 gives 0, 0.75 gives -1000 (-10 dB) and 0 gives -4000 (-40 dB). The negated test sends
// a NaN to 0 as well.
int32_t CSndDirectSound::VolumeToAttenuation(float volume) {
  if (!(volume >= 0.0f)) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  return static_cast<int32_t>((1.0f - volume) * -4000.0f);
}

float CSndDirectSound::AttenuationToVolume(int32_t attenuation) {
  return static_cast<float>(attenuation) * 0.0002f + 1.0f;
}

// 1.0 gives 700 and -0.5 gives -350. The range is tested first because converting a double that
// does not fit an int32_t is undefined.
int32_t CSndDirectSound::PanToUnits(float pan) {
  const double units = static_cast<double>(pan) * 700.0;
  if (!(units > -2147483648.0 && units < 2147483647.0)) return units > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(units);
}

// Signed arithmetic throughout, so a pitch below -10000 gives the floor.
uint32_t CSndDirectSound::PitchToFrequency(int32_t pitch, uint32_t base, float doppler) {
  // Pitch counts ten-thousandths of the base frequency, with 0 as unchanged. With base 22050,
  // pitch 5000 gives 33075, and a doppler of 0.5 divides that by 1.5, back to 22050. The 64-bit
  // product cannot overflow for any pitch and base.
  const int64_t scaled = (static_cast<int64_t>(pitch) + 10000) * static_cast<int64_t>(base) / 10000;
  double f = static_cast<double>(scaled) / (1.0 + static_cast<double>(doppler));
  constexpr double kMin = DSBFREQUENCY_MIN, kMax = DSBFREQUENCY_MAX;
  if (!(f >= kMin)) f = kMin;  // also for a NaN
  if (f > kMax) f = kMax;
  return static_cast<uint32_t>(f);
}

// Inverse of PitchToFrequency without doppler: 33075 over a base of 22050 gives 5000. A base of 0
// means the frequency was never read, and it would divide by zero.
int32_t CSndDirectSound::FrequencyToPitch(uint32_t frequency, uint32_t base) {
  if (base == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(frequency) * 10000 / base - 10000);
}

// ---- the object ------------------------------------------------------------

CSndDirectSound* CSndDirectSound::s_instance = nullptr;
// Replaces timeGetTime when set, and is expected to count milliseconds like it, since TimerProc
// compares the difference with kSweepPeriodMs.
CSndDirectSound::ClockFn CSndDirectSound::s_clock = nullptr;

CSndDirectSound::CSndDirectSound() = default;

// The newest object becomes the one that TimerProc serves.
CSndDirectSound* CSndDirectSound::CreateDSSound() {
  CSndDirectSound* s = new (std::nothrow) CSndDirectSound();
  if (s) s_instance = s;
  return s;
}

// Takes the pointer by reference so that the caller's copy is nulled as well; deleting null does
// nothing.
uint8_t CSndDirectSound::DestroyDSSound(CSndDirectSound*& sound) {
  delete sound;
  sound = nullptr;
  return 1;
}

CSndDirectSound::~CSndDirectSound() {
  CleanupDirectSound();
  // An older object must not detach a newer one from the timer.
  if (s_instance == this) s_instance = nullptr;
  ClearBuffers();
  m_restart.clear();
}

void CSndDirectSound::SetClock(ClockFn clock) { s_clock = clock; }

// The order matters: the primary buffer gets its format under the exclusive level set by
// CreatePrimaryBuffer, and only then does the device go back to the normal level. Each failure
// runs CleanupDirectSound, which copes with a half-built object.
uint8_t CSndDirectSound::Init(uint32_t window) {
  if (DirectSoundCreate(nullptr, &m_ds, nullptr) != DS_OK) {
    m_ds = nullptr;
    debug_message("CSndDirectSound::Init() Could not create DirectSound object!");
    CleanupDirectSound();
    return 0;
  }
  if (!CreatePrimaryBuffer(window)) {
    debug_message("CSndDirectSound::Init() Could not set Primary buffer!");
    CleanupDirectSound();
    return 0;
  }
  if (m_ds->SetCooperativeLevel(window, DSSCL_NORMAL) != DS_OK) {
    debug_message("CSndDirectSound::Init() Could not set cooperative level!");
    CleanupDirectSound();
    return 0;
  }
  ClearBuffers();
  // The sweep timer is serviced in the idle path, on this thread.
  m_timer = kTimerId;
  EnsureIdler();
  m_timerStart = s_clock ? s_clock() : timeGetTime();
  return 1;
}

uint8_t CSndDirectSound::CreatePrimaryBuffer(uint32_t window) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = static_cast<uint32_t>(prefReadInt("DSFreq", 22050, "Prefs"));
  format.wBitsPerSample = static_cast<uint16_t>(prefReadInt("DSbps", 8, "Prefs"));
  // With the defaults, 8 bits times 2 channels is 2 bytes per frame, and at 22050 Hz that makes
  // 44100 bytes per second.
  format.nBlockAlign = static_cast<uint16_t>(format.wBitsPerSample * format.nChannels / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;

  // DirectSound refuses to change the primary format at the normal level, so a higher one is
  // needed until SetFormat has run.
  const HRESULT level = m_ds->SetCooperativeLevel(window, DSSCL_EXCLUSIVE);
  if (level != DS_OK) {
    switch (level) {
      case DSERR_UNSUPPORTED: debug_message("COULD NOT SET COOPERATIVELEVEL FOR PRIMARY BUFFER : DSERR_UNSUPPORTED"); break;
      case DSERR_INVALIDPARAM: debug_message("COULD NOT SET COOPERATIVELEVEL FOR PRIMARY BUFFER : DSERR_INVALIDPARAM"); break;
      case DSERR_ALLOCATED: debug_message("COULD NOT SET COOPERATIVELEVEL FOR PRIMARY BUFFER : DSERR_ALLOCATED"); break;
      case DSERR_UNINITIALIZED: debug_message("COULD NOT SET COOPERATIVELEVEL FOR PRIMARY BUFFER : DSERR_UNINITIALIZED"); break;
      default: break;
    }
  }
  debug_message("CSndDirectSound::CreatePrimaryBuffer()  Creating Primary sound buffer");
  if (level != DS_OK) return 0;
  DSBUFFERDESC d{};
  d.dwSize = 36;
  d.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (m_ds->CreateSoundBuffer(&d, &m_primary, nullptr) == DS_OK && m_primary->SetFormat(&format) == DS_OK) return 1;
  // Reached with a live buffer when creation worked but SetFormat failed.
  if (m_primary) m_primary->Release();
  m_primary = nullptr;
  return 0;
}

// Drops all records and their buffers but does not stop a CD sound; CleanupDirectSound does that.
void CSndDirectSound::ClearBuffers() {
  for (auto& [h, record] : m_buffers) {
    if (record->buffer) {
      record->buffer->Stop();
      record->buffer->Release();
    }
    delete record;
  }
  m_buffers.clear();
}

// Can be called at any stage and more than once, because each resource is tested and then cleared.
// Sound buffers go before the primary buffer and the device that made them.
void CSndDirectSound::CleanupDirectSound() {
  if (m_timer != 0) {
    debug_message("CSndDirectSound::CleanupDirectSound kill timer");
    if (m_idler) RemoveIdler(IdleTimer);
    m_idler = false;
    m_timer = 0;
  }
  debug_message("CSndDirectSound::CleanupDirectSound buffmap cleanup");
  for (auto& [h, record] : m_buffers) {
    debug_message("buf");
    if (record->buffer) {
      debug_message("CSndDirectSound::CleanupDirectSound stop");
      record->buffer->Stop();
      debug_message("CSndDirectSound::CleanupDirectSound release");
      record->buffer->Release();
      debug_message("CSndDirectSound::CleanupDirectSound delete");
      delete record;
    } else if (!record->released && IsCD(record->sound)) {
      debug_message("CSndDirectSound::CleanupDirectSound cd stop");
      static_cast<CSndCDTrack*>(record->sound)->Stop();
      debug_message("CSndDirectSound::CleanupDirectSound cd delete");
      delete record;
    } else {
      delete record;  // released while its handle lived
    }
  }
  m_buffers.clear();
  debug_message("CSndDirectSound::CleanupDirectSound directsound release");
  if (m_primary) {
    m_primary->Release();
    m_primary = nullptr;
  }
  if (m_ds) {
    debug_message("CSndDirectSound::CleanupDirectSound ds release");
    m_ds->Release();
    m_ds = nullptr;
  }
}

// The idle manager may come after the sound device (the front end opens
// sound first): the timer's routine is registered as soon as there is one.
void CSndDirectSound::EnsureIdler() {
  // m_idler keeps the answer of AddIdler, so a refused registration is tried again at the next
  // Play.
  if (m_timer != 0 && !m_idler) m_idler = AddIdler(IdleTimer, 0, 0);
}

uint8_t CSndDirectSound::DeInit() {
  CleanupDirectSound();
  return 1;
}

CSndSound* CSndDirectSound::LoadSound(const char* name, uint8_t flags) {
  str path(name ? name : "");
  // "door" becomes "door.wav", while a name that contains a dot is used as it stands.
  if (path._strchr('.') < 0) path << ".wav";
  CSndWave* wave = new (std::nothrow) CSndWave(kSndKindFile, path, flags, 0);
  if (!wave) return nullptr;
  if (!wave->Load()) {
    delete wave;
    return nullptr;
  }
  return wave;
}

// Copies the whole wave into a new buffer, so each play has its own position, volume and pan.
// Answers null for a CD sound or a wave without data, and releases the buffer again if filling it
// fails.
IDirectSoundBuffer* CSndDirectSound::CreateBuffer(CSndSound* sound) {
  if (!m_ds || !sound || sound->GetKind() == kSndKindCD) return nullptr;
  CSndWave* wave = static_cast<CSndWave*>(sound);
  if (!wave->GetData() || wave->GetDataLength() == 0 || !wave->GetFormat()) return nullptr;
  DSBUFFERDESC d{};
  d.dwSize = 36;
  // Without the three control flags the later SetFrequency, SetPan and SetVolume calls on the
  // buffer would be refused.
  d.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  d.dwBufferBytes = wave->GetDataLength();
  d.lpwfxFormat = reinterpret_cast<const WAVEFORMATEX*>(wave->GetFormat());
  d.dwFormatBytes = wave->GetFormatLength();
  IDirectSoundBuffer* buffer = nullptr;
  if (m_ds->CreateSoundBuffer(&d, &buffer, nullptr) != DS_OK || !buffer) {
    debug_message("CSndDirectSound::CreateBuffer %s: the sound's format cannot be played",
                  wave->GetPath().c_str());
    return nullptr;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (buffer->Lock(0, wave->GetDataLength(), &p1, &n1, &p2, &n2, 0) != DS_OK) {
    buffer->Release();
    return nullptr;
  }
  std::memcpy(p1, wave->GetData(), n1);
  // A lock may come back in two pieces because the buffer is circular; the second piece continues
  // the data where the first ended.
  if (p2 && n2) std::memcpy(p2, wave->GetData() + n1, n2);
  if (buffer->Unlock(p1, n1, p2, n2) != DS_OK) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

// Stops one playing sound in favour of a new one. The new sound must be louder or of higher
// priority, and in either case of strictly higher rank. At attenuation -1000 and rank 3 it
// displaces a sound at -2000 and rank 2, but not one of rank 3. The first record that qualifies is
// taken, not the weakest.
bool CSndDirectSound::TakeOverBuffer(int32_t attenuation, float priority, uint8_t rank) {
  for (auto& [h, record] : m_buffers) {
    if (!record->buffer) continue;
    int32_t current = 0;
    record->buffer->GetVolume(&current);
    const bool more = attenuation > current || priority > record->priority;
    if (!more || rank <= record->sound->GetRank()) continue;
    record->buffer->Stop();
    // A loop is meant to go on, so it keeps its buffer and its handle waits in m_restart. Clearing
    // playing stops Sweep from taking the silent buffer for a finished one.
    if (record->sound->IsLooping()) {
      m_restart.insert(h);
      record->playing = 0;
    } else {
      record->buffer->Release();
      record->buffer = nullptr;
      record->released = 1;
    }
    return true;
  }
  return false;
}

bool CSndDirectSound::StartBuffer(CSndBuffer* record) {
  if (!record->buffer) return false;
  // The buffer loops only when the flags are exactly 1.
  const uint32_t flags = record->sound->GetFlags() == 1 ? uint32_t{DSBPLAY_LOOPING} : uint32_t{0};
  if (record->buffer->Play(0, 0, flags) != DS_OK) return false;
  // Set only after Play succeeded, so Sweep does not treat a buffer that never started as one that
  // has ended.
  record->playing = 1;
  return true;
}

// Answers 1 in every case, even for a null sound or a dropped play, so the result does not show
// whether anything is heard.
uint8_t CSndDirectSound::Play(CSndSound* sound, uint32_t handle, float volume, float pitch, float pan, float,
                              float priority) {
  EnsureIdler();
  // Finished sounds give up their buffers first, so they do not count against the limit below.
  Sweep();
  if (!sound) return 1;
  CSndBuffer* record = new (std::nothrow) CSndBuffer();
  if (!record) return 1;
  // Files the record under the handle. A record already there is released and deleted, so reusing
  // a handle ends its earlier sound.
  auto file = [&](CSndBuffer* r) {
    auto it = m_buffers.find(handle);
    if (it != m_buffers.end()) {
      if (it->second->buffer) it->second->buffer->Release();
      delete it->second;
      it->second = r;
    } else {
      m_buffers[handle] = r;
    }
  };
  if (sound->GetKind() == kSndKindCD) {
    static_cast<CSndCDTrack*>(sound)->Start();
    // The record has no buffer; the sound pointer is what lets Stop and CleanupDirectSound reach
    // the CD worker.
    record->sound = sound;
    file(record);
    return 1;
  }
  size_t live = 0;
  // Counts records that have not been released, including stopped or paused ones that still hold a
  // buffer.
  for (auto& [h, r] : m_buffers) live += r->released == 0 ? 1 : 0;
  const int32_t attenuation = VolumeToAttenuation(volume);
  bool deferred = false;
  if (live < m_maxBuffers) {
    record->buffer = CreateBuffer(sound);
  } else if (TakeOverBuffer(attenuation, priority, sound->GetRank())) {
    record->buffer = CreateBuffer(sound);
    deferred = true;
  }
  if (!record->buffer) {
    delete record;  // the play is dropped
    return 1;
  }
  record->priority = priority;
  record->sound = sound;
  record->buffer->SetVolume(attenuation);
  record->buffer->GetFrequency(&record->baseFrequency);
  // Pitch is a fraction of the base here, not the ten-thousandths of SetPitch: 0.5 on 22050 gives
  // 33075. A result outside the DirectSound range leaves the buffer at its base frequency.
  const double f = record->baseFrequency + record->baseFrequency * static_cast<double>(pitch);
  if (f >= static_cast<double>(DSBFREQUENCY_MIN) && f <= static_cast<double>(DSBFREQUENCY_MAX)) record->buffer->SetFrequency(static_cast<uint32_t>(f));
  record->buffer->SetPan(PanToUnits(pan));
  if (!deferred) StartBuffer(record);
  file(record);
  return 1;
}

// Works on a known handle only. A buffer that was released after its sound ended is made again
// from the sound, and released is cleared only once that has worked.
uint8_t CSndDirectSound::Restart(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end()) return 0;
  CSndBuffer* r = it->second;
  if (!r->buffer && r->released) {
    r->buffer = CreateBuffer(r->sound);
    if (!r->buffer) return 0;
    r->released = 0;
  }
  return StartBuffer(r) ? 1 : 0;
}

// Leaves playing set, so the next Sweep finds the buffer silent and releases it like one that
// ended. The record stays under its handle, and Restart can make the buffer again.
uint8_t CSndDirectSound::Stop(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end()) return 0;
  CSndBuffer* r = it->second;
  if (r->buffer) {
    r->buffer->Stop();
    return 1;
  }
  if (IsCD(r->sound)) {
    static_cast<CSndCDTrack*>(r->sound)->Stop();
    return 1;
  }
  return 0;
}

uint8_t CSndDirectSound::Destroy(uint32_t handle) {
  // Leaves the queue even when the handle has no record, so Sweep does not spend a restart on it.
  m_restart.erase(handle);
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end()) return 0;
  CSndBuffer* r = it->second;
  r->sound = nullptr;
  r->playing = 0;
  if (r->buffer) {
    r->buffer->Stop();
    r->buffer->Release();
  }
  delete r;
  m_buffers.erase(it);
  return 1;
}

uint8_t CSndDirectSound::Rewind(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end()) return 0;
  if (it->second->buffer) return it->second->buffer->SetCurrentPosition(0) == DS_OK ? 1 : 0;
  // A CD sound answers 1 although nothing is moved.
  return IsCD(it->second->sound) ? 1 : 0;
}

void CSndDirectSound::SetPitch(uint32_t handle, int32_t pitch) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return;
  CSndBuffer* r = it->second;
  // Starts from the stored base frequency and not from the current one, so repeated calls do not
  // add up.
  r->buffer->SetFrequency(PitchToFrequency(pitch, r->baseFrequency, r->doppler));
}

int32_t CSndDirectSound::GetPitch(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return 0;
  uint32_t f = 0;
  it->second->buffer->GetFrequency(&f);
  // Doppler is still contained in the result: base 22050 with pitch 5000 and doppler 0.5 plays at
  // 22050 and reads back as 0.
  return FrequencyToPitch(f, it->second->baseFrequency);
}

// Just stores the factor; it is heard from the next SetPitch on.
void CSndDirectSound::SetDoppler(uint32_t handle, float doppler) {
  auto it = m_buffers.find(handle);
  if (it != m_buffers.end()) it->second->doppler = doppler;
}

float CSndDirectSound::GetDoppler(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return 1.0f;
  return it->second->doppler;
}

void CSndDirectSound::SetPan(uint32_t handle, float pan) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return;
  if (ReverseChannels()) pan = -pan;
  it->second->buffer->SetPan(PanToUnits(pan));
}

float CSndDirectSound::GetPan(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return 0.0f;
  int32_t q = 0;
  it->second->buffer->GetPan(&q);
  const float pan = static_cast<float>(q) * 0.0001f;
  return ReverseChannels() ? -pan : pan;
}

void CSndDirectSound::SetVolume(uint32_t handle, float volume) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return;
  it->second->buffer->SetVolume(VolumeToAttenuation(volume));
}

float CSndDirectSound::GetVolume(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end() || !it->second->buffer) return 1.0f;
  int32_t a = 0;
  it->second->buffer->GetVolume(&a);
  return AttenuationToVolume(a);
}

void CSndDirectSound::SetSoundRank(uint32_t handle, uint8_t rank) {
  auto it = m_buffers.find(handle);
  // The rank belongs to the sound, so all handles that play the same sound share it.
  if (it != m_buffers.end() && it->second->sound) it->second->sound->SetRank(rank);
}

uint8_t CSndDirectSound::GetSoundRank(uint32_t handle) {
  auto it = m_buffers.find(handle);
  return it != m_buffers.end() && it->second->sound ? it->second->sound->GetRank() : 0;
}

// A displaced loop waiting in m_restart counts as playing although it is silent, so a caller does
// not take it for finished. A CD sound answers 0 here.
uint8_t CSndDirectSound::IsPlaying(uint32_t handle) {
  auto it = m_buffers.find(handle);
  if (it == m_buffers.end()) return 0;
  if (IsCD(it->second->sound)) return 0;
  return BufferPlaying(it->second->buffer) || m_restart.count(handle) ? 1 : 0;
}

uint8_t CSndDirectSound::IsQueued(uint32_t handle) { return m_restart.count(handle) ? 1 : 0; }

// Stops nothing that already plays; the limit is compared when the next Play asks for a buffer.
uint8_t CSndDirectSound::SetMaxBuffers(uint8_t count) {
  m_maxBuffers = count;
  return 1;
}

// The extension is added in every case, so the name must be given without it.
uint8_t CSndDirectSound::FileExists(const char* name) {
  str path(name ? name : "");
  path << ".wav";
  return mfFileExists(path.c_str()) ? 1 : 0;
}

uint8_t CSndDirectSound::IsLoaded(uint32_t handle) {
  auto it = m_buffers.find(handle);
  return it != m_buffers.end() && it->second->sound ? it->second->sound->IsLoaded() : 0;
}

void CSndDirectSound::PauseAll(bool pause) {
  for (auto& [h, r] : m_buffers) {
    if (!r->buffer) continue;
    if (pause) {
      // Only buffers that are really sounding get the mark, so resuming does not start one that
      // had stopped before the pause.
      if (r->playing && BufferPlaying(r->buffer)) {
        r->buffer->Stop();
        r->paused = 1;
      }
    } else if (r->paused) {
      // DirectSound keeps the position across Stop, so the sound goes on where it was paused.
      r->buffer->Play(0, 0, r->sound->GetFlags() == 1 ? uint32_t{DSBPLAY_LOOPING} : uint32_t{0});
      r->paused = 0;
    }
  }
}

// Finds buffers that were started and have since fallen silent, and releases them. Each one that
// ended lets one waiting handle from m_restart start, so displaced loops come back as room
// appears. Play runs it directly and TimerProc runs it periodically.
void CSndDirectSound::Sweep() {
  for (auto& [h, r] : m_buffers) {
    if (!r->buffer || !r->playing || BufferPlaying(r->buffer)) continue;
    r->buffer->Stop();
    r->buffer->Release();
    r->buffer = nullptr;
    r->released = 1;
    if (m_restart.empty()) continue;
    const uint32_t next = *m_restart.begin();
    // Taken off the queue before the attempt, so a handle whose record is gone or whose buffer
    // cannot be made is not tried for ever.
    m_restart.erase(m_restart.begin());
    auto q = m_buffers.find(next);
    if (q == m_buffers.end()) continue;
    CSndBuffer* w = q->second;
    if (!w->buffer && w->released) {
      w->buffer = CreateBuffer(w->sound);
      if (!w->buffer) continue;  // cannot be made again: nothing starts
      w->released = 0;
    }
    StartBuffer(w);
  }
}

void CSndDirectSound::TimerProc() {
  CSndDirectSound* s = s_instance;
  // m_timer is 0 before Init and after DeInit, when there is nothing to sweep.
  if (!s || s->m_timer == 0) return;
  const uint32_t now = s_clock ? s_clock() : timeGetTime();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 it
  // gives 512.
  if (now - s->m_timerStart < kSweepPeriodMs) return;
  // Counts on from now and not from the due time, so a long idle gap leads to one sweep and not a
  // series of them.
  s->m_timerStart = now;
  s->Sweep();
}

// The record stays owned by the map: the pointer goes stale when the handle is destroyed or played
// again, or when the device is cleaned up.
const CSndBuffer* CSndDirectSound::FindRecord(uint32_t handle) const {
  auto it = m_buffers.find(handle);
  return it == m_buffers.end() ? nullptr : it->second;
}
