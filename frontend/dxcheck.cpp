#include "frontend/dxcheck.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "port/ddraw/ddraw.h"
#include "port/win32/win32.h"

namespace {

// The display and input layers are linked into the program: their
// "libraries" are always there, named by these tokens.
int g_displayLayer, g_inputLayer;

class CLinuxDirectXSystem : public CDirectXSystem {
 public:
  bool GetVersion(uint32_t& platformId, uint32_t& majorVersion) override {
    utsname name{};
    if (uname(&name) != 0) return false;
    platformId = kPlatformLinux;
    majorVersion = uint32_t(std::strtoul(name.release, nullptr, 10));
    return true;
  }
  void* LoadLibrary(const char* name) override {
    if (std::strcmp(name, "DDRAW.DLL") == 0) return &g_displayLayer;
    if (std::strcmp(name, "DINPUT.DLL") == 0) return &g_inputLayer;
    return nullptr;
  }
  bool HasProc(void* library, const char* name) override {
    if (library == &g_displayLayer)
      return std::strcmp(name, "DirectDrawCreate") == 0 || std::strcmp(name, "DirectDrawCreateEx") == 0;
    if (library == &g_inputLayer) return std::strcmp(name, "DirectInputCreateA") == 0;
    return false;
  }
  bool CreateDirectDraw(void* library) override {
    if (library != &g_displayLayer) return false;
    IDirectDraw* dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK || dd == nullptr) return false;
    dd->Release();
    return true;
  }
  // The display layer's object is the one the program uses at every level.
  bool CreateDirectDraw7(void* library) override { return CreateDirectDraw(library); }
  void FreeLibrary(void*) override {}
  void DebugOutput(const char* text) override { OutputDebugStringA(text); }
};

}  // namespace

CDirectXSystem& ThisDirectXSystem() {
  static CLinuxDirectXSystem system;
  return system;
}

void ProbeDirectX(uint32_t& version, uint32_t& platform) { ProbeDirectX(version, platform, ThisDirectXSystem()); }

void ProbeDirectX(uint32_t& version, uint32_t& platform, CDirectXSystem& system) {
  uint32_t platformId = 0, major = 0;
  if (!system.GetVersion(platformId, major)) {
    version = 0;
    platform = kPlatformUnknown;
    return;
  }
  // DirectInput's presence: version 3 when the library exports its maker.
  auto hasDirectInput = [&system] {
    void* dinput = system.LoadLibrary("DINPUT.DLL");
    if (dinput == nullptr) {
      system.DebugOutput("Couldn't LoadLibrary DInput\r\n");
      return false;
    }
    const bool found = system.HasProc(dinput, "DirectInputCreateA");
    if (!found) system.DebugOutput("Couldn't GetProcAddress DInputCreate\r\n");
    system.FreeLibrary(dinput);
    return found;
  };
  if (platformId == kPlatformWindowsNT) {
    platform = kPlatformWindowsNT;
    if (major < 4) {
      version = 0;
      return;
    }
    if (major == 4) {
      version = 0x200;
      if (hasDirectInput()) version = 0x300;
      return;
    }
  } else if (platformId == kPlatformLinux) {
    platform = kPlatformLinux;
  } else {
    platform = kPlatformWindows9x;
  }

  void* ddraw = system.LoadLibrary("DDRAW.DLL");
  if (ddraw == nullptr || !system.HasProc(ddraw, "DirectDrawCreate")) {
    system.DebugOutput("Couldn't LoadLibrary DDraw\r\n");
    if (ddraw != nullptr) system.FreeLibrary(ddraw);
    version = 0;
    platform = kPlatformUnknown;
    return;
  }
  if (!system.CreateDirectDraw(ddraw)) {
    system.DebugOutput("Couldn't create DDraw\r\n");
    system.FreeLibrary(ddraw);
    version = 0;
    platform = kPlatformUnknown;
    return;
  }
  version = 0x100;
  if (hasDirectInput()) version = 0x300;
  if (system.HasProc(ddraw, "DirectDrawCreateEx") && system.CreateDirectDraw7(ddraw)) version = 0x700;
  system.FreeLibrary(ddraw);
}

std::string DirectXCheckLine(uint32_t platform, uint32_t version) {
  std::string line;
  switch (platform) {
    case kPlatformWindows9x: line = "OS:\tWindows 9x\t"; break;
    case kPlatformWindowsNT: line = "OS:\tWindows NT\t"; break;
    case kPlatformLinux: line = "OS:\tLinux\t"; break;
    default: line = "Unknows platform\t"; break;
  }
  switch (version) {
    case 0: line += "Dx:\tNo DirectX installed"; break;
    case 0x100: line += "Dx:\tDirectX 1"; break;
    case 0x200: line += "Dx:\tDirectX 2"; break;
    case 0x300: line += "Dx:\tDirectX 3"; break;
    case 0x500: line += "Dx:\tDirectX 5"; break;
    case 0x600: line += "Dx:\tDirectX 6"; break;
    case 0x601: line += "Dx:\tDirectX 6.1"; break;
    case 0x700: line += "Dx:\tDirectX 7 or better"; break;
    default: line += "Unknown version of DirectX installed."; break;
  }
  return line;
}
