#include "frontend/glideprobe.h"

#include "foundation/debug.h"

namespace {

constexpr CGlideProbe StartValues() {
  CGlideProbe r{};
  for (CScreenMode& m : r.modes) m = CScreenMode{640, 480, 8};
  return r;
}

}  // namespace

CGlideProbe GlideProbeResult = StartValues();

void ProbeGlideWith(const GlideEntryPoints* library) {
  GlideProbeResult = StartValues();
  CGlideProbe& r = GlideProbeResult;
  if (!library) return;
  if (!library->sstQueryBoards) {
    r.hardware.num_sst = 0;
    return;
  }
  library->sstQueryBoards(&r.hardware);
  if (r.hardware.num_sst > 0) {
    debug_message("found a glide board");
    const bool initShutdown = library->glideInit && library->glideShutdown;
    if (initShutdown) library->glideInit();
    if (library->sstQueryHardware) library->sstQueryHardware(&r.hardware);
    const auto& board = r.hardware.SSTs[0];
    switch (board.type) {
      case GR_SSTTYPE_VOODOO: {
        const GrVoodooConfig_t& c = board.sstBoard.VoodooConfig;
        r.memoryMB = c.sliDetect ? c.fbRam * 2 : c.fbRam;
        debug_message("Voodoo ram %dMB rev %xh", int(r.memoryMB), unsigned(c.fbiRev));
        break;
      }
      case GR_SSTTYPE_Voodoo2: {
        const GrVoodoo2Config_t& c = board.sstBoard.Voodoo2Config;
        r.memoryMB = c.sliDetect ? c.fbRam * 2 : c.fbRam;
        debug_message("Voodoo2 ram %dMB rev %xh", int(r.memoryMB), unsigned(c.fbiRev));
        break;
      }
      case GR_SSTTYPE_SST96:
        r.memoryMB = board.sstBoard.SST96Config.fbRam;
        debug_message("SST96 Rush ram %dMB", int(r.memoryMB));
        break;
      default:
        break;
    }
    if (initShutdown) library->glideShutdown();
  }

  auto append = [&r](int32_t width, int32_t height) { r.modes[r.modeCount++] = CScreenMode{width, height, 16}; };
  append(512, 384);
  append(640, 480);
  r.has800 = r.memoryMB >= 4;
  r.has1024 = r.memoryMB >= 8;
  r.has1280 = r.memoryMB >= 12;
  r.has1600 = r.memoryMB >= 16;
  if (r.has800) append(800, 600);
  if (r.has1024) append(1024, 768);
  if (r.has1280) append(1280, 1024);
  if (r.has1600) append(1600, 1200);
  debug_message("We think Glide can support %X resolutions", unsigned(r.modeCount));
  if (r.hardware.num_sst != 0) r.present = 1;
}

void ProbeGlide() {
  const GlideEntryPoints library{grGlideInit, grGlideShutdown, grSstQueryBoards, grSstQueryHardware};
  ProbeGlideWith(&library);
}
