// The Glide probe: at start the front end looks for a Glide 2.x board
// through the Glide library, if one is installed, and keeps what it found in
// one process-wide record: the board's hardware configuration (for the Glide
// renderer) and the display modes the board can offer (for the display
// options). The library is loaded only for the probe and freed again.
#pragma once

#include <cstdint>

#include "frontend/screenmode.h"

// The Glide 2.x hardware configuration record comes with our Glide layer.
#include "port/glide/glide.h"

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

// Probes through our Glide layer, which the program links (its board comes
// from VELTARO_GLIDE_BOARD, see port/glide/glide.h). Every probe starts from
// the start values, so a second probe finds the same as the first.
void ProbeGlide();
// The same with the entry points given (null: no library).
void ProbeGlideWith(const GlideEntryPoints* library);
