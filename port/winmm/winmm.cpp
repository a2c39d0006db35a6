// The CD device as a folder of track files, MCI over it, and the mixer's CD
// line and the auxiliary CD device as volumes in memory.
#include "port/winmm/winmm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "port/dsound/dsound.h"

namespace {

constexpr MCIDEVICEID kCDDevice = 1;
constexpr HMIXER kMixerHandle = 0x4D58;
constexpr uint32_t kCDLineId = 0x10005;
constexpr uint32_t kVolumeControlId = 7;

struct Track {
  std::vector<float> samples;  // interleaved stereo, -1..1
  uint32_t rate = 0;
};

// The one state behind the MCI, mixer and auxiliary calls and the audio callback. Its fields are
// read and written with lock held, and the functions ending in Locked expect the caller to hold it
// already.
struct State {
  std::mutex lock;
  std::string folder;
  std::vector<std::string> log;
  int opens = 0;                             // open count of "cdaudio"
  std::map<std::string, MCIDEVICEID> aliases;
  uint32_t timeFormat = MCI_FORMAT_MSF;
  // Playback: tracks [current, end) with end = count + 1 for "to the end".
  bool playing = false;
  int current = 0;
  // Exclusive: "play cdaudio from 2 to 4" sets current to 2 and end to 4, so tracks 2 and 3 are
  // heard.
  int end = 0;
  Track track;
  double position = 0;  // in frames of the track
  // Goes true at the first accepted play and never back, so CDStream is handed to the mixer once.
  bool streamSet = false;
  // Volumes: the mixer CD line (per channel) and the aux device word.
  uint32_t lineLevel[2] = {0xFFFF, 0xFFFF};
  uint32_t auxVolume = 0xFFFFFFFFu;
  int mixersOpen = 0;
};

State& S() {
  static State* s = new State();  // the audio thread may read it at exit
  return *s;
}

std::string TrackPath(const std::string& folder, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "track%02d.wav", n);
  return folder + "/" + name;
}

// Probes track01.wav, track02.wav and so on and stops at the first that does not open, so files 1,
// 2 and 4 count as two tracks. The files are probed anew on each call, so a changed folder shows
// at once; their contents are not checked.
int CountTrackFiles(const std::string& folder) {
  if (folder.empty()) return 0;
  int n = 0;
  while (n < 99) {
    std::ifstream f(TrackPath(folder, n + 1), std::ios::binary);
    if (!f) break;
    ++n;
  }
  return n;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Decodes a PCM WAVE track; every chunk must lie inside the file.
bool LoadTrack(const std::string& path, Track* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (raw.size() < 12 || std::memcmp(raw.data(), "RIFF", 4) != 0 || std::memcmp(raw.data() + 8, "WAVE", 4) != 0)
    return false;
  const uint8_t* fmt = nullptr;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  size_t at = 12;
  // Walks the chunks from byte 12, each an 8-byte header and n bytes of body. Unknown chunks are
  // stepped over, and if a kind occurs twice the later one is used.
  while (at + 8 <= raw.size()) {
    const uint32_t n = Le32(&raw[at + 4]);
    if (n > raw.size() - at - 8) return false;
    if (std::memcmp(&raw[at], "fmt ", 4) == 0 && n >= 16) fmt = &raw[at + 8];
    if (std::memcmp(&raw[at], "data", 4) == 0) {
      data = &raw[at + 8];
      dataLength = n;
    }
    // Chunk bodies are padded to an even length: n = 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + static_cast<size_t>(n) + (n & 1);
  }
  if (!fmt || !data) return false;
  const uint16_t channels = Le16(fmt + 2);
  const uint32_t rate = Le32(fmt + 4);
  const uint16_t bits = Le16(fmt + 14);
  if (Le16(fmt) != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 100 ||
      rate > 100000)
    return false;
  const uint32_t frameBytes = channels * bits / 8;
  // 16-bit stereo has 4 bytes per frame, so 4,003 data bytes give 1,000 frames and the last 3
  // bytes are dropped.
  const size_t frames = dataLength / frameBytes;
  out->rate = rate;
  out->samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const int ch = channels == 2 ? c : 0;
      const uint8_t* p = data + i * frameBytes + ch * (bits / 8);
      // 8-bit samples are unsigned around 128, so 0 becomes -1 and 192 becomes 0.5; 16-bit samples
      // are signed, so 0x8000 becomes -1.
      out->samples[2 * i + c] = bits == 8 ? (p[0] - 128) / 128.0f : static_cast<int16_t>(Le16(p)) / 32768.0f;
    }
  }
  return true;
}

float GainLocked(const State& s) {
  const float line = (s.lineLevel[0] + s.lineLevel[1]) / (2.0f * 65535.0f);
  const float aux = ((s.auxVolume & 0xFFFF) + (s.auxVolume >> 16)) / (2.0f * 65535.0f);
  return line * aux;
}

// Starts track `n` (lock held); false when it cannot be read.
bool BeginTrackLocked(State& s, int n) {
  // Loading into a local keeps the old track, number and position untouched when the file cannot
  // be read.
  Track t;
  if (!LoadTrack(TrackPath(s.folder, n), &t)) return false;
  s.track = std::move(t);
  s.current = n;
  s.position = 0;
  return true;
}

// The mixer's stream: adds the CD's music (runs on the audio thread with the
// mixer's lock held).
void CDStream(float* out, size_t frames, uint32_t rate, void*) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.playing || rate == 0) return;
  const float gain = GainLocked(s);
  size_t i = 0;
  while (i < frames && s.playing) {
    const size_t count = s.track.samples.size() / 2;
    // Source frames per output frame, worked out again for each track because rates may differ. A
    // 22050 Hz track on a 44100 Hz mixer gives 0.5, so each source frame is used twice; 44100 on
    // 22050 gives 2 and skips every other frame.
    const double step = static_cast<double>(s.track.rate) / rate;
    // i is not reset between tracks, so the next one starts at the very output frame where the
    // last ran out.
    for (; i < frames && s.position < count; ++i) {
      const size_t a = static_cast<size_t>(s.position);
      out[2 * i] += s.track.samples[2 * a] * gain;
      out[2 * i + 1] += s.track.samples[2 * a + 1] * gain;
      s.position += step;
    }
    // False when only the output buffer is full; position then carries over to the next callback.
    // When end is 4, finishing track 3 makes 3 + 1 >= 4 and playback stops. A track that cannot be
    // loaded also stops it, leaving the rest of the buffer as it was.
    if (s.position >= count) {
      // Next track, or the end of the range: the drive stops.
      if (s.current + 1 >= s.end || !BeginTrackLocked(s, s.current + 1)) s.playing = false;
    }
  }
}

// Splits at white space and lowers the case, so commands and aliases match in any case. Null gives
// no words. The unsigned char keeps negative values away from tolower, which does not accept them.
std::vector<std::string> Words(const char* text) {
  std::istringstream in(text ? text : "");
  std::vector<std::string> words;
  std::string w;
  while (in >> w) {
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    words.push_back(w);
  }
  return words;
}

// Whether a device name (the type "cdaudio" or an alias) names the open CD.
bool IsOpenLocked(const State& s, const std::string& name) {
  if (name == "cdaudio") return s.opens > 0;
  return s.aliases.count(name) != 0;
}

// Only the folder name is needed: a folder without tracks opens as a drive without a disc, and
// play then answers MCIERR_DEVICE_NOT_READY.
MCIERROR OpenLocked(State& s, const std::string& alias) {
  if (s.folder.empty()) return MCIERR_INVALID_DEVICE_NAME;  // no drive
  ++s.opens;
  if (!alias.empty()) s.aliases[alias] = kCDDevice;
  return 0;
}

// Erasing an alias also gives back one open, since OpenLocked counted it. Playback is not touched
// here, so music goes on after a close.
void CloseLocked(State& s, const std::string& name) {
  if (name == "cdaudio") {
    if (s.opens > 0) --s.opens;
    return;
  }
  if (s.aliases.erase(name) && s.opens > 0) --s.opens;
}

void Answer(char* answer, UINT size, const char* text) {
  if (answer && size > 0) std::snprintf(answer, size, "%s", text);
}

}  // namespace

extern "C" MCIERROR mciSendStringA(const char* command, char* answer, UINT answerSize, HWND) {
  State& s = S();
  bool wantStream = false;
  MCIERROR result = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.log.push_back(command ? command : "");
    Answer(answer, answerSize, "");
    const std::vector<std::string> w = Words(command);
    if (w.size() < 2) return MCIERR_UNRECOGNIZED_COMMAND;
    const std::string& verb = w[0];
    const std::string& name = w[1];
    if (verb == "open") {
      if (name != "cdaudio") return MCIERR_INVALID_DEVICE_NAME;
      std::string alias;
      // The bound i + 1 leaves out a trailing "alias" without a name. "open cdaudio alias CD"
      // gives the alias "cd", lowered by Words.
      for (size_t i = 2; i + 1 < w.size(); ++i)
        if (w[i] == "alias") alias = w[i + 1];
      return OpenLocked(s, alias);
    }
    if (!IsOpenLocked(s, name)) return MCIERR_INVALID_DEVICE_NAME;
    if (verb == "close") {
      CloseLocked(s, name);
    } else if (verb == "stop") {
      s.playing = false;
    } else if (verb == "set") {
      if (w.size() >= 5 && w[2] == "time" && w[3] == "format") {
        if (w[4] == "tmsf") s.timeFormat = MCI_FORMAT_TMSF;
        else if (w[4] == "msf") s.timeFormat = MCI_FORMAT_MSF;
        else return MCIERR_OUTOFRANGE;
      } else {
        return MCIERR_UNSUPPORTED_FUNCTION;
      }
    } else if (verb == "status") {
      if (w.size() < 3) return MCIERR_MISSING_PARAMETER;
      if (w[2] == "mode") Answer(answer, answerSize, s.playing ? "playing" : "stopped");
      else if (w[2] == "number") Answer(answer, answerSize, std::to_string(CountTrackFiles(s.folder)).c_str());
      else return MCIERR_UNSUPPORTED_FUNCTION;
    } else if (verb == "play") {
      const int count = CountTrackFiles(s.folder);
      if (count == 0) return MCIERR_DEVICE_NOT_READY;  // no disc
      // With 12 tracks and no range given, from is 1 and to is 13, one past the last, so the whole
      // disc plays.
      int from = 1, to = count + 1;
      for (size_t i = 2; i + 1 < w.size(); ++i) {
        // atoi gives 0 for a word that is not a number, which the range check below refuses, and
        // reads "3:00:00:00" as 3 because it stops at the colon.
        if (w[i] == "from") from = std::atoi(w[i + 1].c_str());
        if (w[i] == "to") to = std::atoi(w[i + 1].c_str());
      }
      if (from < 1 || from > count || to <= from || to > count + 1) return MCIERR_OUTOFRANGE;
      // end and playing are set only after the track has loaded, so a failure here leaves earlier
      // playback running.
      if (!BeginTrackLocked(s, from)) return MCIERR_HARDWARE;
      s.end = to;
      s.playing = true;
      wantStream = !s.streamSet;
      s.streamSet = true;
    } else {
      result = MCIERR_UNRECOGNIZED_COMMAND;
    }
  }
  if (wantStream) dsound::SetStream(CDStream, nullptr);  // outside our lock: the mixer takes its own first
  return result;
}

// The command-number form of the same device, working on the same state as mciSendStringA. It
// knows no aliases and writes nothing to the command log.
extern "C" MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, uintptr_t flags, void* parameters) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  switch (message) {
    case MCI_OPEN: {
      auto* p = static_cast<MCI_OPEN_PARMSA*>(parameters);
      if (!p || !(flags & MCI_OPEN_TYPE) || !p->lpstrDeviceType || std::strcmp(p->lpstrDeviceType, "cdaudio") != 0)
        return MCIERR_INVALID_DEVICE_NAME;
      const MCIERROR e = OpenLocked(s, "");
      if (e == 0) p->wDeviceID = kCDDevice;
      return e;
    }
    case MCI_CLOSE:
      if (device != kCDDevice || s.opens == 0) return MCIERR_INVALID_DEVICE_ID;
      CloseLocked(s, "cdaudio");
      return 0;
    case MCI_SET: {
      auto* p = static_cast<MCI_SET_PARMS*>(parameters);
      if (device != kCDDevice || s.opens == 0) return MCIERR_INVALID_DEVICE_ID;
      if (p && (flags & MCI_SET_TIME_FORMAT)) s.timeFormat = p->dwTimeFormat;
      return 0;
    }
    case MCI_STATUS: {
      auto* p = static_cast<MCI_STATUS_PARMS*>(parameters);
      if (device != kCDDevice || s.opens == 0) return MCIERR_INVALID_DEVICE_ID;
      if (!p || !(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
      if (p->dwItem == MCI_STATUS_NUMBER_OF_TRACKS) {
        p->dwReturn = static_cast<uintptr_t>(CountTrackFiles(s.folder));
      } else if (p->dwItem == MCI_STATUS_MODE) {
        p->dwReturn = s.playing ? MCI_MODE_PLAY : MCI_MODE_STOP;
      } else {
        return MCIERR_UNSUPPORTED_FUNCTION;
      }
      return 0;
    }
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

extern "C" BOOL mciGetErrorStringA(MCIERROR error, char* text, UINT size) {
  // Codes without a case of their own keep this text, and the function answers 1 for them too.
  const char* message = "The specified command failed.";
  switch (error) {
    case 0: message = "The specified command was carried out."; break;
    case MCIERR_INVALID_DEVICE_NAME: message = "The specified device is not open or is not recognized by MCI."; break;
    case MCIERR_DEVICE_NOT_READY: message = "The device is not ready."; break;
    case MCIERR_OUTOFRANGE: message = "The specified parameter is out of range for the specified command."; break;
    case MCIERR_UNRECOGNIZED_COMMAND: message = "The driver cannot recognize the specified command."; break;
    default: break;
  }
  Answer(text, size, message);
  return 1;
}

// Looks only among the aliases, lowering the name the way Words lowered the stored ones; 0 means
// not found, which cannot clash with kCDDevice being 1.
extern "C" MCIDEVICEID mciGetDeviceIDA(const char* alias) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!alias) return 0;
  std::string name(alias);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = s.aliases.find(name);
  return it == s.aliases.end() ? 0 : it->second;
}

extern "C" UINT mixerGetNumDevs(void) { return 1; }

extern "C" MMRESULT mixerOpen(HMIXER* mixer, UINT device, uintptr_t, uintptr_t, DWORD) {
  if (!mixer || device != 0) return MMSYSERR_BADDEVICEID;
  std::lock_guard<std::mutex> hold(S().lock);
  ++S().mixersOpen;
  *mixer = kMixerHandle;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerClose(HMIXER mixer) {
  if (mixer != kMixerHandle) return MMSYSERR_BADDEVICEID;
  std::lock_guard<std::mutex> hold(S().lock);
  if (S().mixersOpen > 0) --S().mixersOpen;
  return MMSYSERR_NOERROR;
}

// First step to the CD volume: the caller asks for the compact-disc line here, passes its dwLineID
// to mixerGetLineControlsA, and uses the dwControlID found there to get or set the details.
extern "C" MMRESULT mixerGetLineInfoA(HMIXER mixer, MIXERLINEA* line, DWORD flags) {
  if (mixer != kMixerHandle) return MMSYSERR_BADDEVICEID;
  if (!line || (flags & 0xF) != MIXER_GETLINEINFOF_COMPONENTTYPE) return MMSYSERR_INVALPARAM;
  if (line->dwComponentType != MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC) return MIXERR_INVALLINE;
  line->dwLineID = kCDLineId;
  line->cChannels = 2;
  line->cControls = 1;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerGetLineControlsA(HMIXER mixer, MIXERLINECONTROLSA* controls, DWORD flags) {
  if (mixer != kMixerHandle) return MMSYSERR_BADDEVICEID;
  if (!controls || (flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE || !controls->pamxctrl) return MMSYSERR_INVALPARAM;
  if (controls->dwLineID != kCDLineId || controls->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
    return MIXERR_INVALCONTROL;
  MIXERCONTROLA* c = controls->pamxctrl;
  c->dwControlID = kVolumeControlId;
  c->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  c->dwMinimum = 0;
  c->dwMaximum = 0xFFFF;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerGetControlDetailsA(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD) {
  if (mixer != kMixerHandle) return MMSYSERR_BADDEVICEID;
  if (!details || details->dwControlID != kVolumeControlId || !details->paDetails || details->cChannels == 0)
    return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(S().lock);
  auto* v = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
  // Writes at most two values: with cChannels 1 only the first level is answered, and entries past
  // the second are left alone.
  for (uint32_t c = 0; c < details->cChannels && c < 2; ++c) v[c].dwValue = S().lineLevel[c];
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerSetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD) {
  if (mixer != kMixerHandle) return MMSYSERR_BADDEVICEID;
  if (!details || details->dwControlID != kVolumeControlId || !details->paDetails || details->cChannels == 0)
    return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> hold(S().lock);
  auto* v = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
  for (uint32_t c = 0; c < 2; ++c) {
    // A single given channel sets both sides: with cChannels 1, c = 1 reads v[0] again.
    const uint32_t value = v[c < details->cChannels ? c : 0].dwValue;
    // Holding the level to dwMaximum keeps the result of GainLocked from exceeding 1.
    S().lineLevel[c] = std::min<uint32_t>(value, 0xFFFF);
  }
  return MMSYSERR_NOERROR;
}

extern "C" UINT auxGetNumDevs(void) { return 1; }

extern "C" MMRESULT auxGetDevCapsA(UINT device, AUXCAPSA* caps, UINT size) {
  if (device != 0) return MMSYSERR_BADDEVICEID;
  if (!caps || size < sizeof(AUXCAPSA)) return MMSYSERR_INVALPARAM;
  std::memset(caps, 0, sizeof *caps);
  std::snprintf(caps->szPname, sizeof caps->szPname, "CD audio");
  caps->wTechnology = AUXCAPS_CDAUDIO;
  caps->dwSupport = AUXCAPS_VOLUME | AUXCAPS_LRVOLUME;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT auxSetVolume(UINT device, DWORD volume) {
  if (device != 0) return MMSYSERR_BADDEVICEID;
  std::lock_guard<std::mutex> hold(S().lock);
  S().auxVolume = volume;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT auxGetVolume(UINT device, DWORD* volume) {
  if (device != 0 || !volume) return MMSYSERR_BADDEVICEID;
  std::lock_guard<std::mutex> hold(S().lock);
  *volume = S().auxVolume;
  return MMSYSERR_NOERROR;
}

namespace winmm {

// A track already loaded plays on from memory; the next one is read from the new folder. An empty
// name means no drive.
void SetCDFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().folder = folder;
}

std::vector<std::string> CommandLog() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().log;
}

void ClearCommandLog() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().log.clear();
}

float CDGain() {
  std::lock_guard<std::mutex> hold(S().lock);
  return GainLocked(S());
}

bool CDPlaying() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().playing;
}

// current keeps its last number after playback stops, so playing decides whether it or 0 is
// answered.
int CDTrack() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().playing ? S().current : 0;
}

// Leaves the folder, the log and streamSet as they are. streamSet has to stay, because CDStream is
// still installed and the next play must not install it again.
void Reset() {
  std::lock_guard<std::mutex> hold(S().lock);
  State& s = S();
  s.playing = false;
  s.opens = 0;
  s.aliases.clear();
  s.lineLevel[0] = s.lineLevel[1] = 0xFFFF;
  s.auxVolume = 0xFFFFFFFFu;
  s.mixersOpen = 0;
  s.track = Track();
}

}  // namespace winmm
