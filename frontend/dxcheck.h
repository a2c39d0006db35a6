// The system check of start-up: which platform the program runs on and which
// level of DirectX it finds, probed through the system's version record and
// the DirectDraw and DirectInput libraries.
//
// On this system the platform is Linux and the two libraries are the
// program's own display and input layers, which serve everything the
// program asks of DirectX 7: the probe finds DirectDraw by creating one of
// the display layer's objects, so a display layer that cannot create its
// object reports no DirectX at all.
#pragma once

#include <cstdint>
#include <string>

enum : uint32_t {
  kPlatformUnknown = 0,
  kPlatformWindows9x = 1,
  kPlatformWindowsNT = 2,
  kPlatformLinux = 3,
};

// What the probe asks of the system.
class CDirectXSystem {
 public:
  virtual ~CDirectXSystem() = default;
  // The version record: the platform identifier and the major version;
  // false when the record cannot be read.
  virtual bool GetVersion(uint32_t& platformId, uint32_t& majorVersion) = 0;
  // A library by name ("DDRAW.DLL", "DINPUT.DLL"), or null.
  virtual void* LoadLibrary(const char* name) = 0;
  virtual bool HasProc(void* library, const char* name) = 0;
  // Creates a DirectDraw object through the library's DirectDrawCreate, and
  // an IDirectDraw7 through its DirectDrawCreateEx, releasing it; true when
  // created.
  virtual bool CreateDirectDraw(void* library) = 0;
  virtual bool CreateDirectDraw7(void* library) = 0;
  virtual void FreeLibrary(void* library) = 0;
  // Debugger output of the probe's failures.
  virtual void DebugOutput(const char* text) = 0;
};

// This system's answers.
CDirectXSystem& ThisDirectXSystem();

// The platform (kPlatform...) and the DirectX version (0, 0x100, 0x200,
// 0x300 or 0x700) that the system reports.
void ProbeDirectX(uint32_t& version, uint32_t& platform, CDirectXSystem& system);
void ProbeDirectX(uint32_t& version, uint32_t& platform);

// The log line of the check: the platform's text and the version's text.
std::string DirectXCheckLine(uint32_t platform, uint32_t version);
