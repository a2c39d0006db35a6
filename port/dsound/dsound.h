// The sound-buffer interface the sound layer plays through, carried onto
// Linux: every secondary buffer is a voice of our own mixer, which feeds one
// SDL2 audio device (or, for tests and benchmarks, nothing: the mixer is then
// advanced by hand with dsound::Mix).
//
// Units as the callers use them: volume and pan in hundredths of a decibel
// (volume 0 = full, -10000 = silent; pan -10000 left .. +10000 right, the
// other channel attenuated by |pan|), frequency in samples per second
// (100..100000). Buffers hold 8-bit unsigned or 16-bit signed PCM, mono or
// stereo, and are resampled to the device rate.
//
// Every call locks the mixer, so the audio callback thread never sees a
// voice half changed.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PORT_DSOUND_BUILD)
#define DSOUND_API __attribute__((visibility("default")))
#else
#define DSOUND_API
#endif

using HRESULT = int32_t;

enum : HRESULT {
  DS_OK = 0,
  DSERR_GENERIC = static_cast<HRESULT>(0x80004005u),
  DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u),
  DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu),
  DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u),
  DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u),
  DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au),
  DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu),
  DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u),
  DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u),
};

// Cooperative levels.
enum : uint32_t { DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3 };
// Buffer capabilities.
enum : uint32_t {
  DSBCAPS_PRIMARYBUFFER = 0x01,
  DSBCAPS_STATIC = 0x02,
  DSBCAPS_CTRLFREQUENCY = 0x20,
  DSBCAPS_CTRLPAN = 0x40,
  DSBCAPS_CTRLVOLUME = 0x80,
};
// Play flags and status bits.
enum : uint32_t { DSBPLAY_LOOPING = 0x1 };
enum : uint32_t { DSBSTATUS_PLAYING = 0x1, DSBSTATUS_BUFFERLOST = 0x2, DSBSTATUS_LOOPING = 0x4 };
// Limits of the value ranges.
enum : int32_t {
  DSBVOLUME_MIN = -10000,
  DSBVOLUME_MAX = 0,
  DSBPAN_LEFT = -10000,
  DSBPAN_RIGHT = 10000,
  DSBFREQUENCY_MIN = 100,
  DSBFREQUENCY_MAX = 100000,
};
enum : uint16_t { WAVE_FORMAT_PCM = 1 };

#pragma pack(push, 1)
// The wave-format record of a WAVE file's "fmt " chunk (the first 14 bytes
// always, wBitsPerSample when the chunk holds 16 or more bytes).
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)

struct DSBUFFERDESC {
  uint32_t dwSize;         // 36 as the callers fill it; not checked
  uint32_t dwFlags;
  uint32_t dwBufferBytes;  // 0 for the primary buffer
  uint32_t dwReserved;
  const WAVEFORMATEX* lpwfxFormat;  // null for the primary buffer
  // How many bytes of the record lpwfxFormat points at may be read (14 for a
  // bare "fmt " chunk); 0 means a whole WAVEFORMATEX less cbSize.
  uint32_t dwFormatBytes;
};

class DSOUND_API IDirectSoundBuffer {
 public:
  virtual uint32_t Release() = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                       void** part2, uint32_t* bytes2, uint32_t flags) = 0;
  virtual HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
  virtual HRESULT Play(uint32_t reserved1, uint32_t priority, uint32_t flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetCurrentPosition(uint32_t position) = 0;
  virtual HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
  virtual HRESULT GetStatus(uint32_t* status) = 0;
  virtual HRESULT SetVolume(int32_t volume) = 0;
  virtual HRESULT GetVolume(int32_t* volume) = 0;
  virtual HRESULT SetPan(int32_t pan) = 0;
  virtual HRESULT GetPan(int32_t* pan) = 0;
  virtual HRESULT SetFrequency(uint32_t frequency) = 0;
  virtual HRESULT GetFrequency(uint32_t* frequency) = 0;

 protected:
  virtual ~IDirectSoundBuffer() = default;
};

class DSOUND_API IDirectSound {
 public:
  virtual uint32_t Release() = 0;
  virtual HRESULT SetCooperativeLevel(uint32_t window, uint32_t level) = 0;
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                    void* outer) = 0;

 protected:
  virtual ~IDirectSound() = default;
};

extern "C" {
// Opens the default device (the guid must be null). Fails with
// DSERR_NODRIVER when no audio device can be opened: the caller plays no
// sound. Only one object exists at a time; a second answers DSERR_ALLOCATED.
DSOUND_API HRESULT DirectSoundCreate(const void* guid, IDirectSound** out, void* outer);
}

namespace dsound {

// Where the mixer's output goes.
enum class Output {
  Device,  // an SDL2 audio device, opened at the primary buffer's format
  Manual,  // no device: dsound::Mix renders on the caller's thread
};
// Chooses the output of the next DirectSoundCreate (Device by default).
DSOUND_API void SetOutput(Output output);

// The device format in force: sample rate and channels (always 2). Zero
// rate while no object exists.
DSOUND_API uint32_t DeviceRate();

// Renders the next frames of the mix as interleaved 16-bit stereo. In Device
// mode the audio callback calls it; in Manual mode tests and benchmarks do.
// Voices that run off their end without looping stop (their status drops
// the playing bit). Answers the number of voices that were playing.
DSOUND_API int Mix(int16_t* out, size_t frames);
// Renders into floats (the mixer's own accumulator, no clipping); the same
// as Mix otherwise. `out` holds 2 * frames values.
DSOUND_API int MixFloat(float* out, size_t frames);

// Number of live secondary buffers and of those playing.
DSOUND_API int LiveBuffers();
DSOUND_API int PlayingBuffers();

// The gain of an attenuation in hundredths of a decibel: 10^(att / 2000).
DSOUND_API float GainOf(int32_t hundredthsDb);

// A stream the mixer plays beside the buffers (the CD device's music): it
// is asked for frames at the device rate from the audio thread, under the
// mixer's lock, and adds them to `out` (interleaved stereo floats).
using StreamFn = void (*)(float* out, size_t frames, uint32_t rate, void* user);
DSOUND_API void SetStream(StreamFn fn, void* user);

// Called from the mixing thread, under the mixer's lock, whenever voices
// have run off their end and stopped; null for none. It must be quick and
// must not call back into the mixer (waking a waiting thread is its use).
DSOUND_API void SetStopNotify(void (*notify)());

}  // namespace dsound
