// The buffer layer: voices of our own mixer on one SDL2 audio device.
#include "port/dsound/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

class Voice;

// The mixer's state, shared by the caller's thread and the audio callback.
struct Mixer {
  std::mutex lock;
  std::vector<Voice*> voices;      // live secondary buffers
  dsound::Output output = dsound::Output::Device;
  // Fixed when the object is created, so a later SetOutput cannot change how the live object is
  // shut down.
  dsound::Output active = dsound::Output::Device;  // of the live object
  bool exists = false;             // a device object is alive
  uint32_t rate = 0;               // device rate while the object lives
  // 0 while no device is open.
  SDL_AudioDeviceID device = 0;
  // True while this code holds a start of SDL's audio subsystem that it must give back.
  bool sdlAudio = false;
  dsound::StreamFn stream = nullptr;
  void* streamUser = nullptr;
  std::vector<float> scratch;      // the audio callback's accumulator
  void (*stopNotify)() = nullptr;  // told when voices run off their end
};

Mixer& M() {
  static Mixer* m = new Mixer();  // never destroyed: the audio thread may outlive statics
  return *m;
}

void AudioCallback(void* user, Uint8* stream, int length);

// Opens the device and starts it at once, so the callback may run before this returns; the callers
// set the mixer's rate first. Passing 0 for the allowed changes makes SDL convert to the
// hardware's format, so the callback can count on 16-bit stereo at the rate asked for.
bool OpenDevice(uint32_t rate) {
  Mixer& m = M();
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) return false;
  m.device = id;
  SDL_PauseAudioDevice(id, 0);
  return true;
}

// Must be called without the mixer's lock: the close waits for the callback, and the callback may
// be waiting for that lock.
void CloseDevice() {
  Mixer& m = M();
  if (m.device != 0) {
    SDL_CloseAudioDevice(m.device);  // waits for the callback to return
    m.device = 0;
  }
}

// One buffer: its PCM, its format and its play state. The primary buffer is
// a Voice too, holding no data; setting its format sets the device rate.
class Voice final : public IDirectSoundBuffer {
 public:
  Voice(bool primary, uint32_t bytes, const WAVEFORMATEX& format)
      : primary_(primary), data_(bytes, 0), channels_(format.nChannels),
        bits_(format.wBitsPerSample), frequency_(format.nSamplesPerSec) {
    const uint32_t frameBytes = channels_ * (bits_ / 8);
    // A trailing partial frame is never played: 10 bytes of 16-bit stereo make 2 frames. The
    // primary buffer's zeroed format gives frameBytes 0, hence the guard.
    frames_ = frameBytes ? bytes / frameBytes : 0;
  }

  // There is no reference count; the first call destroys the buffer. Leaving the list under the
  // lock ensures that the audio thread is not mixing this voice when it is deleted. The search may
  // find nothing, as for the primary buffer or after the device object has cleared the list.
  uint32_t Release() override {
    Mixer& m = M();
    {
      std::lock_guard<std::mutex> hold(m.lock);
      auto it = std::find(m.voices.begin(), m.voices.end(), this);
      if (it != m.voices.end()) m.voices.erase(it);
    }
    delete this;
    return 0;
  }

  // Only the sample rate is taken from the format; output stays 16-bit stereo. In Device mode a
  // new rate means closing and reopening the device, while an unchanged one returns early and
  // avoids the gap in the sound.
  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (!primary_) return DSERR_INVALIDCALL;
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nSamplesPerSec < 100 ||
        format->nSamplesPerSec > 100000)
      return DSERR_INVALIDPARAM;
    Mixer& m = M();
    if (format->nSamplesPerSec == m.rate) return DS_OK;
    if (m.active == dsound::Output::Device) {
      // Closed before the lock is taken, since holding it here could deadlock with the callback.
      CloseDevice();
      {
        std::lock_guard<std::mutex> hold(m.lock);
        m.rate = format->nSamplesPerSec;
      }
      if (!OpenDevice(m.rate)) return DSERR_GENERIC;
    } else {
      std::lock_guard<std::mutex> hold(m.lock);
      m.rate = format->nSamplesPerSec;
    }
    return DS_OK;
  }

  HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
               uint32_t* bytes2, uint32_t) override {
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (primary_ || !part1 || !bytes1 || offset > data_.size() || bytes > data_.size() - offset)
      return DSERR_INVALIDPARAM;
    *part1 = data_.data() + offset;
    *bytes1 = bytes;
    // The range never wraps round the buffer's end, so the second part is always empty. The
    // pointer handed out stays good until Release, because data_ is never resized.
    if (part2) *part2 = nullptr;
    if (bytes2) *bytes2 = 0;
    return DS_OK;
  }
  HRESULT Unlock(void*, uint32_t, void*, uint32_t) override { return primary_ ? DSERR_INVALIDCALL : DS_OK; }

  // Continues from the current position, and starts over only if the voice had reached its end.
  // Calling it on a playing voice just updates the looping flag.
  HRESULT Play(uint32_t, uint32_t, uint32_t flags) override {
    if (primary_) return DS_OK;
    std::lock_guard<std::mutex> hold(M().lock);
    if (frames_ == 0) return DS_OK;  // nothing to hear: ends at once
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    if (position_ >= frames_) position_ = 0;
    playing_ = true;
    return DS_OK;
  }
  // Keeps the position, so a later Play resumes there.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> hold(M().lock);
    playing_ = false;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(uint32_t position) override {
    std::lock_guard<std::mutex> hold(M().lock);
    const uint32_t frameBytes = channels_ * (bits_ / 8);
    position_ = frameBytes ? std::min<double>(position / frameBytes, frames_) : 0;
    return DS_OK;
  }
  HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override {
    std::lock_guard<std::mutex> hold(M().lock);
    // The fraction is dropped and frames become bytes: position 10.7 in 16-bit stereo reports 40.
    // Play and write cursors are the same here.
    const uint32_t at = static_cast<uint32_t>(position_) * channels_ * (bits_ / 8);
    if (play) *play = at;
    if (write) *write = at;
    return DS_OK;
  }
  HRESULT GetStatus(uint32_t* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    *status = (playing_ ? uint32_t{DSBSTATUS_PLAYING} : 0u) | (playing_ && looping_ ? uint32_t{DSBSTATUS_LOOPING} : 0u);
    return DS_OK;
  }
  HRESULT SetVolume(int32_t volume) override {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    volume_ = volume;
    return DS_OK;
  }
  HRESULT GetVolume(int32_t* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    *volume = volume_;
    return DS_OK;
  }
  HRESULT SetPan(int32_t pan) override {
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    pan_ = pan;
    return DS_OK;
  }
  HRESULT GetPan(int32_t* pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    *pan = pan_;
    return DS_OK;
  }
  // Changes only the step through the data in later mixes; the stored samples are left alone.
  HRESULT SetFrequency(uint32_t frequency) override {
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    frequency_ = frequency;
    return DS_OK;
  }
  HRESULT GetFrequency(uint32_t* frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(M().lock);
    *frequency = frequency_;
    return DS_OK;
  }

  // One channel's sample at frame i, as -1..1.
  float Sample(size_t frame, int channel) const {
    const size_t index = frame * channels_ + static_cast<size_t>(channel);
    if (bits_ == 8) return (static_cast<int>(data_[index]) - 128) * (1.0f / 128.0f);
    int16_t s;
    std::memcpy(&s, &data_[index * 2], 2);
    return s * (1.0f / 32768.0f);
  }

  // Adds this voice to `out` (stereo floats); the mixer's lock is held.
  void MixInto(float* out, size_t frames, uint32_t rate) {
    // Resamples by linear interpolation, moving a fractional position through the buffer, and adds
    // to what other voices have left in out.
    if (!playing_ || frames_ == 0 || rate == 0) return;
    const float gain = dsound::GainOf(volume_);
    // Pan only weakens the far side: pan 600 scales the left by GainOf(-600), about 0.5, and
    // leaves the right alone.
    const float left = gain * (pan_ > 0 ? dsound::GainOf(-pan_) : 1.0f);
    const float right = gain * (pan_ < 0 ? dsound::GainOf(pan_) : 1.0f);
    // Buffer frames per output frame: 11025 Hz data on a 22050 Hz device steps by 0.5.
    const double step = static_cast<double>(frequency_) / rate;
    const size_t last = frames_ - 1;
    const int rightChannel = channels_ > 1 ? 1 : 0;
    double pos = position_;
    for (size_t i = 0; i < frames; ++i) {
      const size_t a = static_cast<size_t>(pos);
      // The last frame blends into the first when looping, which avoids a jump at the seam;
      // otherwise it is held.
      const size_t b = a < last ? a + 1 : (looping_ ? 0 : last);
      const float f = static_cast<float>(pos - static_cast<double>(a));
      const float l = Sample(a, 0) + (Sample(b, 0) - Sample(a, 0)) * f;
      const float r = rightChannel ? Sample(a, 1) + (Sample(b, 1) - Sample(a, 1)) * f : l;
      out[2 * i] += l * left;
      out[2 * i + 1] += r * right;
      pos += step;
      if (pos >= static_cast<double>(frames_)) {
        if (!looping_) {
          playing_ = false;
          // Parked at the end, which is where the next Play recognises that it must rewind.
          pos = static_cast<double>(frames_);
          break;
        }
        // One step can pass the end by more than a whole buffer, so a single subtraction would not
        // do: with 3 frames and a step of 4, position 1 goes to 5 and wraps to 2.
        pos = std::fmod(pos, static_cast<double>(frames_));
      }
    }
    position_ = pos;
  }

  bool Playing() const { return playing_; }
  bool Primary() const { return primary_; }

 private:
  // Private, so a voice can only be destroyed through Release.
  ~Voice() override = default;

  bool primary_;
  std::vector<uint8_t> data_;
  uint32_t channels_;
  uint32_t bits_;
  uint32_t frequency_;
  size_t frames_ = 0;
  double position_ = 0;  // in frames of the buffer
  bool playing_ = false;
  bool looping_ = false;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
};

// The caller holds the mixer's lock. The output is cleared first because voices and stream both
// add to it. A voice that ends during this call still counts as playing in the result.
int MixLocked(float* out, size_t frames) {
  Mixer& m = M();
  std::fill(out, out + 2 * frames, 0.0f);
  int playing = 0, stopped = 0;
  for (Voice* v : m.voices) {
    if (!v->Playing()) continue;
    ++playing;
    v->MixInto(out, frames, m.rate);
    if (!v->Playing()) ++stopped;
  }
  // Runs even when no voice is playing, so the stream does not depend on the buffers.
  if (m.stream) m.stream(out, frames, m.rate, m.streamUser);
  // Sent once per call, however many voices ended, and still under the lock, which is not
  // recursive.
  if (stopped && m.stopNotify) m.stopNotify();
  return playing;
}

void ToInt16(const float* in, int16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Voices added together can exceed 1, so the value is clamped before the cast: 1.5 would be
    // 49150 and becomes 32767.
    float v = in[i] * 32767.0f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    out[i] = static_cast<int16_t>(std::lrint(v));
  }
}

void AudioCallback(void*, Uint8* stream, int length) {
  Mixer& m = M();
  // A frame is two 16-bit samples, 4 bytes, so 2048 bytes are 512 frames.
  const size_t frames = static_cast<size_t>(length) / 4;
  std::lock_guard<std::mutex> hold(m.lock);
  // Only ever grows, so once it has reached the device's block size the audio thread allocates
  // nothing more here.
  if (m.scratch.size() < 2 * frames) m.scratch.resize(2 * frames);
  MixLocked(m.scratch.data(), frames);
  ToInt16(m.scratch.data(), reinterpret_cast<int16_t*>(stream), 2 * frames);
}

class Device final : public IDirectSound {
 public:
  uint32_t Release() override {
    Mixer& m = M();
    // The device is closed before the lock is taken, for the callback needs that lock to finish.
    // Tests active, not output, which SetOutput may have changed since.
    if (m.active == dsound::Output::Device) {
      CloseDevice();
      // The next object opens the audio system again, with the driver then
      // named in the environment.
      if (m.sdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      m.sdlAudio = false;
    }
    {
      std::lock_guard<std::mutex> hold(m.lock);
      m.voices.clear();  // buffers left over stay valid but silent
      m.exists = false;
      m.rate = 0;
    }
    delete this;
    return 0;
  }
  // Checks the level's range and stores nothing; the window is ignored.
  HRESULT SetCooperativeLevel(uint32_t, uint32_t level) override {
    return level >= DSSCL_NORMAL && level <= DSSCL_EXCLUSIVE ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, void*) override {
    if (!d || !out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // The primary buffer is not added to the mixer's list, so it is never mixed nor counted by
    // LiveBuffers.
    if (d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (d->dwBufferBytes != 0 || d->lpwfxFormat) return DSERR_INVALIDPARAM;
      WAVEFORMATEX none{};
      Voice* v = new (std::nothrow) Voice(true, 0, none);
      if (!v) return DSERR_OUTOFMEMORY;
      *out = v;
      return DS_OK;
    }
    if (!d->lpwfxFormat || d->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
    // Read only as much of the format record as the caller says it holds.
    WAVEFORMATEX f{};
    // 16 bytes is the record without cbSize. A stated size of 18 copies 16, and 14 copies 14 and
    // is then refused below, because wBitsPerSample would be missing.
    const uint32_t have = d->dwFormatBytes ? std::min<uint32_t>(d->dwFormatBytes, 16) : 16;
    std::memcpy(&f, d->lpwfxFormat, have);
    if (have < 16) return DSERR_INVALIDPARAM;  // no sample size: cannot play
    if (f.wFormatTag != WAVE_FORMAT_PCM || (f.nChannels != 1 && f.nChannels != 2) ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < DSBFREQUENCY_MIN ||
        f.nSamplesPerSec > DSBFREQUENCY_MAX)
      return DSERR_INVALIDPARAM;
    // The limit is 256 MiB, or 268435456 bytes.
    if (d->dwBufferBytes > (256u << 20)) return DSERR_OUTOFMEMORY;
    Voice* v = new (std::nothrow) Voice(false, d->dwBufferBytes, f);
    if (!v) return DSERR_OUTOFMEMORY;
    {
      std::lock_guard<std::mutex> hold(M().lock);
      // From here the audio thread can see the voice, which is fully built but silent until Play.
      M().voices.push_back(v);
    }
    *out = v;
    return DS_OK;
  }

 private:
  ~Device() override = default;
};

}  // namespace

extern "C" HRESULT DirectSoundCreate(const void* guid, IDirectSound** out, void*) {
  if (!out || guid) return DSERR_INVALIDPARAM;
  *out = nullptr;
  Mixer& m = M();
  if (m.exists) return DSERR_ALLOCATED;
  // Takes the chosen output for the whole life of this object.
  m.active = m.output;
  if (m.active == dsound::Output::Device) {
    if (!m.sdlAudio) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
      m.sdlAudio = true;
    }
    // Set before the device opens, because the callback may start at once and a rate of 0 would
    // make every voice silent.
    m.rate = 22050;
    if (!OpenDevice(m.rate)) {
      m.rate = 0;
      // Undoes the start above, so a later attempt begins from a clean state.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      m.sdlAudio = false;
      return DSERR_NODRIVER;
    }
  } else {
    m.rate = 22050;
  }
  m.exists = true;
  *out = new Device();
  return DS_OK;
}

namespace dsound {

void SetOutput(Output output) { M().output = output; }

uint32_t DeviceRate() {
  std::lock_guard<std::mutex> hold(M().lock);
  return M().rate;
}

int MixFloat(float* out, size_t frames) {
  std::lock_guard<std::mutex> hold(M().lock);
  return MixLocked(out, frames);
}

int Mix(int16_t* out, size_t frames) {
  std::vector<float> mix(2 * frames);
  // The lock is held only inside MixFloat; the conversion works on a private copy and does not
  // hold up the audio thread.
  const int playing = MixFloat(mix.data(), frames);
  ToInt16(mix.data(), out, 2 * frames);
  return playing;
}

int LiveBuffers() {
  std::lock_guard<std::mutex> hold(M().lock);
  return static_cast<int>(M().voices.size());
}

int PlayingBuffers() {
  std::lock_guard<std::mutex> hold(M().lock);
  int n = 0;
  for (Voice* v : M().voices) n += v->Playing() ? 1 : 0;
  return n;
}

float GainOf(int32_t hundredthsDb) {
  // The formula alone would give 0.00001 at -10000, so the minimum is made true silence. Elsewhere
  // -2000 gives 0.1 and 0 gives 1.
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  return std::pow(10.0f, static_cast<float>(hundredthsDb) / 2000.0f);
}

void SetStopNotify(void (*notify)()) {
  std::lock_guard<std::mutex> hold(M().lock);
  M().stopNotify = notify;
}

void SetStream(StreamFn fn, void* user) {
  // Function and user pointer change together under the lock the mixer calls them under. Once this
  // returns, the previous stream is not running and will not be called again, so its owner may
  // free what user pointed at.
  std::lock_guard<std::mutex> hold(M().lock);
  M().stream = fn;
  M().streamUser = user;
}

}  // namespace dsound
