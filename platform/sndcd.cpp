// CD music on a worker thread over the CD device of port/winmm.
#include "platform/sndcd.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>

#include "foundation/preferences.h"
#include "port/win32/win32.h"
#include "port/winmm/winmm.h"

namespace {

// Class-wide state of the CD sounds: the volume device and the records that
// address the CD line's volume control. Written at construction and by
// volume changes, from either thread, so it is locked.
std::mutex g_lock;
// Live CD sounds: the first one looks for the volume device, the last one closes it.
int g_instances = 0;
bool g_mixerMode = false;
int32_t g_device = -1;  // the mixer handle in mixer mode, else an aux device
MIXERLINEA g_line{};
MIXERLINECONTROLSA g_controls{};
MIXERCONTROLA g_control{};
// Keeps a pointer to g_values from the search on, so a volume change just fills g_values and
// passes this record again.
MIXERCONTROLDETAILS g_details{};
MIXERCONTROLDETAILS_UNSIGNED g_values[2]{};
uint32_t g_lastLevel = 0;
// Atomic because the worker reads it without taking g_lock.
std::atomic<uint32_t> g_checkPeriod{CSndCDTrack::kCheckPeriodMs};

// Finds the volume device (the lock is held).
void FindVolumeDevice() {
  // Tries the mixers from the highest number down. The first with a CD line whose volume control
  // can be read wins, and its handle stays open for later volume changes; the others are closed
  // again.
  for (int m = static_cast<int>(mixerGetNumDevs()) - 1; m >= 0; --m) {
    HMIXER mixer = 0;
    if (mixerOpen(&mixer, static_cast<UINT>(m), 0, 0, 0) != MMSYSERR_NOERROR) continue;
    g_line = MIXERLINEA{};
    g_line.cbStruct = sizeof g_line;
    g_line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    bool ok = mixerGetLineInfoA(mixer, &g_line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) == 0;
    if (ok) {
      g_control = MIXERCONTROLA{};
      g_controls = MIXERLINECONTROLSA{};
      g_controls.cbStruct = sizeof g_controls;
      g_controls.dwLineID = g_line.dwLineID;
      g_controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
      g_controls.cControls = 1;
      g_controls.cbmxctrl = sizeof g_control;
      g_controls.pamxctrl = &g_control;
      ok = mixerGetLineControlsA(mixer, &g_controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) == 0;
    }
    if (ok) {
      g_details = MIXERCONTROLDETAILS{};
      g_details.cbStruct = sizeof g_details;
      g_details.dwControlID = g_control.dwControlID;
      g_details.cChannels = g_line.cChannels < 2 ? g_line.cChannels : 2;  // our records hold two
      g_details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
      g_details.paDetails = g_values;
      // A line without channels has no value to set, so it is refused like a failed call.
      ok = g_details.cChannels > 0 &&
           mixerGetControlDetailsA(mixer, &g_details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) == 0;
    }
    if (ok) {
      g_mixerMode = true;
      g_device = static_cast<int32_t>(mixer);
      return;
    }
    mixerClose(mixer);
  }
  // Auxiliary devices are tried only when no mixer qualified. They are addressed by number, so
  // nothing stays open.
  for (int a = static_cast<int>(auxGetNumDevs()) - 1; a >= 0; --a) {
    AUXCAPSA caps{};
    if (auxGetDevCapsA(static_cast<UINT>(a), &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    if (caps.wTechnology == AUXCAPS_CDAUDIO && (caps.dwSupport & AUXCAPS_VOLUME)) {
      g_mixerMode = false;
      g_device = a;
      return;
    }
  }
  g_device = -1;
}

void ApplyVolume(float v, bool ownDevice) {
  // Written as a negated range test so that a NaN is refused too.
  if (!(v >= 0.0f && v <= 1.0f) || !ownDevice) return;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_device < 0) return;
  // Scales 0..1 to a level that fits 16 bits: 0.5 gives 32766 and 1.0 gives 65532. The auxiliary
  // call packs one channel into each half of its argument, so 0.5 becomes 0x7FFE7FFE there.
  const uint32_t level = static_cast<uint32_t>(v * 65532.0f);
  g_lastLevel = level;
  if (g_mixerMode) {
    g_values[0].dwValue = level;
    g_values[1].dwValue = level;
    mixerSetControlDetails(static_cast<HMIXER>(g_device), &g_details,
                           MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  } else {
    auxSetVolume(static_cast<UINT>(g_device), level | level << 16);
  }
}

void SendIgnoringErrors(const char* command) {
  char text[256];
  const MCIERROR e = mciSendStringA(command, nullptr, 0, 0);
  if (e) mciGetErrorStringA(e, text, sizeof text);
}

}  // namespace

CSndCDTrack::CSndCDTrack(uint32_t kind, int firstTrack, int lastTrack, uint8_t flags, uint32_t notifyWindow)
    : CSndSound(kind, flags, 50),
      m_first(static_cast<uint8_t>(firstTrack)),
      m_last(static_cast<uint8_t>(lastTrack)),
      m_notify(notifyWindow) {
  m_loaded = 1;
  std::lock_guard<std::mutex> hold(g_lock);
  // A sound made while another one lives keeps m_ownsDevice false, and ApplyVolume then ignores
  // its calls.
  if (g_instances++ == 0) {
    FindVolumeDevice();
    m_ownsDevice = g_device >= 0;
  }
}

// Destroying a std::thread that is still joinable ends the program, so the worker has to be joined
// before the members go.
CSndCDTrack::~CSndCDTrack() {
  if (m_thread.joinable()) Stop();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> hold(g_lock);
  if (--g_instances == 0) {
    if (g_mixerMode && g_device >= 0) mixerClose(static_cast<HMIXER>(g_device));
    g_device = -1;
    g_mixerMode = false;
  }
}

void CSndCDTrack::Start() {
  if (m_thread.joinable()) {
    if (m_running.load()) return;  // already running
    // A worker that ended by itself is still joinable, and assigning a new thread over it would
    // end the program.
    m_thread.join();
  }
  m_stop.store(0);
  // Set before the thread exists, so a second Start right after this one already sees it running.
  // The thread clears it after Run, whichever way Run returns.
  m_running.store(true);
  m_thread = std::thread([this] {
    // The lowest priority the scheduler gives a thread.
    sched_param p{};
    // SCHED_IDLE requires priority 0, which the zeroed record supplies.
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
    Run();
    m_running.store(false);
  });
}

void CSndCDTrack::Stop() {
  {
    // Taking m_waitLock keeps the worker from testing the flag, missing the wake-up and then
    // sleeping a whole period. The flag goes up before the drive is stopped because the worker
    // restarts a drive it finds stopped.
    std::lock_guard<std::mutex> hold(m_waitLock);
    m_stop.store(1);
  }
  m_wake.notify_all();
  SendIgnoringErrors("open cdaudio shareable");
  SendIgnoringErrors("stop cdaudio");
  SendIgnoringErrors("close cdaudio");
  // A thread cannot join itself, so a call from the worker leaves the join to a later call.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CSndCDTrack::SetVolume(float volume) { ApplyVolume(volume, m_ownsDevice); }

// Opens a device session of its own and closes it on each path after a successful open, so it does
// not depend on the rc_cd alias of Run.
unsigned CSndCDTrack::CountTracks() {
  MCI_OPEN_PARMSA open{};
  open.lpstrDeviceType = "cdaudio";
  if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE, &open) != 0) return 0;
  MCI_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_MSF;
  unsigned count = 0;
  if (mciSendCommandA(open.wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT, &set) == 0) {
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
    if (mciSendCommandA(open.wDeviceID, MCI_STATUS, MCI_STATUS_ITEM, &status) == 0)
      count = status.dwReturn > 99 ? 99 : static_cast<unsigned>(status.dwReturn);
  }
  MCI_GENERIC_PARMS close{};
  mciSendCommandA(open.wDeviceID, MCI_CLOSE, 0, &close);
  return count;
}

void CSndCDTrack::Run() {
  const unsigned count = CountTracks();
  // In tmsf format a play stops at the start of the "to" track. For track 3 alone the range
  // becomes 3 to 4, which plays just track 3.
  if (m_first == m_last) m_last = static_cast<uint8_t>(m_first + 1);
  mciSendStringA("open cdaudio alias rc_cd shareable", nullptr, 0, 0);
  char play[64];
  // Without a track at m_last there is nothing to stop at, so the play runs to the end of the
  // disc: on 12 tracks, 12 to 12 becomes 12 to 13 and is sent as "from 12". A failed count of 0
  // takes this form too.
  if (m_last > count) std::snprintf(play, sizeof play, "play rc_cd from %d", m_first);
  else std::snprintf(play, sizeof play, "play rc_cd from %d to %d", m_first, m_last);
  // Must come before the play command, or its numbers would not be read as tracks.
  mciSendStringA("set rc_cd time format tmsf", nullptr, 0, 0);
  CPreferences* prefs = CPreferences::GetDefault();
  SetVolume(prefs ? prefs->MusicVolume : 0.7f);
  char text[256];
  MCIERROR e = mciSendStringA(play, nullptr, 0, m_notify);
  if (e) {
    mciGetErrorStringA(e, text, sizeof text);
    return;
  }
  while (!m_stop.load()) {
    // Wait for the check period or a stop, whichever comes first.
    {
      std::unique_lock<std::mutex> hold(m_waitLock);
      m_wake.wait_for(hold, std::chrono::milliseconds(g_checkPeriod.load()), [this] { return m_stop.load() != 0; });
    }
    if (m_stop.load()) break;
    const MCIDEVICEID device = mciGetDeviceIDA("rc_cd");
    // A missing device is looked for again after the next period, while a failing status or play
    // command ends the worker.
    if (!device) continue;
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_MODE;
    e = mciSendCommandA(device, MCI_STATUS, MCI_STATUS_ITEM, &status);
    if (e) break;
    // A stopped drive means the range has ended, so the same command starts it over and the music
    // loops.
    if (status.dwReturn == MCI_MODE_STOP) {
      e = mciSendStringA(play, nullptr, 0, m_notify);
      if (e) break;
    }
  }
}

bool CSndCDTrack::MixerMode() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_mixerMode;
}

// Read it together with MixerMode: the number is a mixer handle in mixer mode and an auxiliary
// device number otherwise.
int32_t CSndCDTrack::VolumeDevice() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_device;
}

uint32_t CSndCDTrack::LastLevel() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_lastLevel;
}

// A wait already in progress keeps its old length; the new period counts from the next one.
void CSndCDTrack::SetCheckPeriod(uint32_t ms) { g_checkPeriod.store(ms); }
