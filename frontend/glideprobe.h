// The Glide probe: at start the front end looks for a Glide 2.x board
// through the Glide library, if one is installed, and keeps what it found in
// one process-wide record: the board's hardware configuration (for the Glide
// renderer) and the display modes the board can offer (for the display
// options). The library is loaded only for the probe and freed again.
#pragma once

#include <cstdint>

#include "frontend/screenmode.h"

// The Glide 2.x hardware configuration record, as the library's query
// functions fill it.
typedef int FxBool;
enum GrSstType : int32_t {
  GR_SSTTYPE_VOODOO = 0,
  GR_SSTTYPE_SST96 = 1,
  GR_SSTTYPE_AT3D = 2,
  GR_SSTTYPE_Voodoo2 = 3,
};
struct GrTMUConfig_t {
  int32_t tmuRev;
  int32_t tmuRam;
};
struct GrVoodooConfig_t {
  int32_t fbRam;  // frame-buffer memory in megabytes
  int32_t fbiRev;
  int32_t nTexelfx;
  FxBool sliDetect;
  GrTMUConfig_t tmuConfig[3];
};
typedef GrVoodooConfig_t GrVoodoo2Config_t;
struct GrSst96Config_t {
  int32_t fbRam;
  int32_t nTexelfx;
  GrTMUConfig_t tmuConfig;
};
struct GrAT3DConfig_t {
  int32_t rev;
};
struct GrHwConfiguration {
  int32_t num_sst;
  struct {
    GrSstType type;
    union {
      GrVoodooConfig_t VoodooConfig;
      GrSst96Config_t SST96Config;
      GrAT3DConfig_t AT3DConfig;
      GrVoodoo2Config_t Voodoo2Config;
    } sstBoard;
  } SSTs[4];
};

// What the probe found.
struct CGlideProbe {
  GrHwConfiguration hardware;
  CScreenMode modes[6];
  int32_t modeCount;
  int32_t memoryMB;
  uint8_t present;
  uint8_t has800;
  uint8_t has1024;
  uint8_t has1280;
  uint8_t has1600;
};

// The record, with its start values (no board, no modes) until probed.
extern CGlideProbe GlideProbeResult;

// The library's entry points that the probe calls; any may be missing.
struct GlideEntryPoints {
  void (*glideInit)();
  void (*glideShutdown)();
  FxBool (*sstQueryBoards)(GrHwConfiguration* hw);
  FxBool (*sstQueryHardware)(GrHwConfiguration* hw);
};

// The Glide library's file, loaded from the program's folder only, and the
// names of its entry points there.
constexpr const char* kGlideLibraryFile = "glide2x.so";

// Probes through the Glide library of the program's folder (as the
// application knows it). Every probe starts from the start values, so a
// second probe finds the same as the first.
void ProbeGlide();
// The same with the entry points given (null: no library).
void ProbeGlideWith(const GlideEntryPoints* library);
