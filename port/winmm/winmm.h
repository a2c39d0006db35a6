// The multimedia interface the CD music uses, carried onto Linux: MCI
// command strings and commands for the "cdaudio" device, the mixer's CD line
// volume and an auxiliary CD-audio device. The millisecond clock is
// port/win32's timeGetTime.
//
// The CD device is a folder of track files (track01.wav, track02.wav, ...;
// PCM WAVE, 8 or 16 bit, mono or stereo) played through the port/dsound
// mixer. Without a folder there is no drive: opening "cdaudio" fails and
// nothing plays. Volumes live in memory and scale the CD's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/win32/win32.h"

#if defined(PORT_WINMM_BUILD)
#define WINMM_API __attribute__((visibility("default")))
#else
#define WINMM_API
#endif

using MCIERROR = uint32_t;
using MCIDEVICEID = uint32_t;
using HMIXER = uint32_t;
using MMRESULT = uint32_t;

enum : MCIERROR {
  MCIERR_BASE = 256,
  MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1,
  MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5,
  MCIERR_HARDWARE = MCIERR_BASE + 6,
  MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7,
  MCIERR_MISSING_PARAMETER = MCIERR_BASE + 161,
  MCIERR_OUTOFRANGE = MCIERR_BASE + 26,
  MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20,
  MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18,
};
enum : MMRESULT { MMSYSERR_NOERROR = 0, MMSYSERR_BADDEVICEID = 2, MMSYSERR_INVALPARAM = 11, MIXERR_INVALLINE = 1024, MIXERR_INVALCONTROL = 1025 };

// MCI messages, flags and values.
enum : uint32_t {
  MCI_OPEN = 0x0803,
  MCI_CLOSE = 0x0804,
  MCI_SET = 0x080D,
  MCI_STATUS = 0x0814,
  MCI_NOTIFY = 0x1,
  MCI_WAIT = 0x2,
  MCI_OPEN_SHAREABLE = 0x100,
  MCI_OPEN_TYPE = 0x2000,
  MCI_SET_TIME_FORMAT = 0x400,
  MCI_STATUS_ITEM = 0x100,
  MCI_STATUS_NUMBER_OF_TRACKS = 3,
  MCI_STATUS_MODE = 4,
  MCI_FORMAT_MSF = 2,
  MCI_FORMAT_TMSF = 10,
  MCI_MODE_NOT_READY = 524,
  MCI_MODE_STOP = 525,
  MCI_MODE_PLAY = 526,
};

struct MCI_OPEN_PARMSA {
  uintptr_t dwCallback;
  MCIDEVICEID wDeviceID;
  const char* lpstrDeviceType;
  const char* lpstrElementName;
  const char* lpstrAlias;
};
struct MCI_SET_PARMS {
  uintptr_t dwCallback;
  uint32_t dwTimeFormat;
  uint32_t dwAudio;
};
struct MCI_STATUS_PARMS {
  uintptr_t dwCallback;
  uintptr_t dwReturn;
  uint32_t dwItem;
  uint32_t dwTrack;
};
struct MCI_GENERIC_PARMS {
  uintptr_t dwCallback;
};

// Mixer: component type, control type and query flags.
enum : uint32_t {
  MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005,
  MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001,
  MIXER_GETLINEINFOF_COMPONENTTYPE = 0x3,
  MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x2,
  MIXER_GETCONTROLDETAILSF_VALUE = 0x0,
  MIXER_SETCONTROLDETAILSF_VALUE = 0x0,
  MIXER_OBJECTF_HMIXER = 0x80000000,
};
struct MIXERLINEA {
  uint32_t cbStruct;
  uint32_t dwDestination, dwSource, dwLineID, fdwLine;
  uintptr_t dwUser;
  uint32_t dwComponentType;
  uint32_t cChannels;
  uint32_t cConnections;
  uint32_t cControls;
};
struct MIXERCONTROLA {
  uint32_t cbStruct;
  uint32_t dwControlID;
  uint32_t dwControlType;
  uint32_t fdwControl;
  uint32_t cMultipleItems;
  uint32_t dwMinimum, dwMaximum;
};
struct MIXERLINECONTROLSA {
  uint32_t cbStruct;
  uint32_t dwLineID;
  uint32_t dwControlType;  // the type asked for with ONEBYTYPE
  uint32_t cControls;
  uint32_t cbmxctrl;
  MIXERCONTROLA* pamxctrl;
};
struct MIXERCONTROLDETAILS_UNSIGNED {
  uint32_t dwValue;
};
struct MIXERCONTROLDETAILS {
  uint32_t cbStruct;
  uint32_t dwControlID;
  uint32_t cChannels;
  uint32_t cMultipleItems;
  uint32_t cbDetails;
  void* paDetails;  // cChannels MIXERCONTROLDETAILS_UNSIGNED values
};

// Auxiliary devices.
enum : uint32_t { AUXCAPS_CDAUDIO = 1, AUXCAPS_AUXIN = 2, AUXCAPS_VOLUME = 0x1, AUXCAPS_LRVOLUME = 0x2 };
struct AUXCAPSA {
  uint16_t wMid, wPid;
  uint32_t vDriverVersion;
  char szPname[32];
  uint16_t wTechnology;
  uint16_t wReserved1;
  uint32_t dwSupport;
};

extern "C" {
WINMM_API MCIERROR mciSendStringA(const char* command, char* answer, UINT answerSize, HWND notify);
WINMM_API MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, uintptr_t flags, void* parameters);
WINMM_API BOOL mciGetErrorStringA(MCIERROR error, char* text, UINT size);
// The device opened under an alias, 0 when none.
WINMM_API MCIDEVICEID mciGetDeviceIDA(const char* alias);

WINMM_API UINT mixerGetNumDevs(void);
WINMM_API MMRESULT mixerOpen(HMIXER* mixer, UINT device, uintptr_t callback, uintptr_t instance, DWORD flags);
WINMM_API MMRESULT mixerClose(HMIXER mixer);
WINMM_API MMRESULT mixerGetLineInfoA(HMIXER mixer, MIXERLINEA* line, DWORD flags);
WINMM_API MMRESULT mixerGetLineControlsA(HMIXER mixer, MIXERLINECONTROLSA* controls, DWORD flags);
WINMM_API MMRESULT mixerGetControlDetailsA(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags);
WINMM_API MMRESULT mixerSetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags);

WINMM_API UINT auxGetNumDevs(void);
WINMM_API MMRESULT auxGetDevCapsA(UINT device, AUXCAPSA* caps, UINT size);
WINMM_API MMRESULT auxSetVolume(UINT device, DWORD volume);
WINMM_API MMRESULT auxGetVolume(UINT device, DWORD* volume);
}

namespace winmm {

// The folder of track files the CD device plays ("" = no drive).
WINMM_API void SetCDFolder(const std::string& folder);
// Every MCI command string sent so far, in order (tests read it).
WINMM_API std::vector<std::string> CommandLog();
WINMM_API void ClearCommandLog();
// The gain the CD's output is scaled by (mixer CD line x aux volume).
WINMM_API float CDGain();
// Whether the virtual drive is playing, and the track it is on (0 = none).
WINMM_API bool CDPlaying();
WINMM_API int CDTrack();
// Stops the drive and forgets every open device and volume (tests).
WINMM_API void Reset();

}  // namespace winmm
