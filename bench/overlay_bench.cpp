// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// One frame of a flight's overlays on the software device at 640 x 480: the
// HUD with its tapes, the referee's info panel (two lines), a list panel of
// three rows and four radio lines, each tick's queue rebuilt as a tick does.
// Reports overlay frames per second and queued texts per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "foundation/proplist.h"
#include "foundation/winplatform.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "views/hudpanel.h"
#include "views/overlayset.h"
#include "views/textrenderer.h"

namespace {

bool Row(void* owner, char* text, size_t size, uint8_t*, float*) {
  std::snprintf(text, size, "Row %d\t%d\t%d", *static_cast<int*>(owner), 12, 345);
  return true;
}

void BM_OverlayFrame(benchmark::State& state) {
  CWinPlatform* platform = new CWinPlatform();
  g3init(0, 0, nullptr);
  smInit(1);
  G3Device* device = g3newdevice();
  G3Context* context = g3newcontextbuffer(device, 640, 480, 8);
  g3setcontext(context);
  int rows[3] = {1, 2, 3};
  int64_t texts = 0;
  {
    COverlaySet overlays;
    // Glyph metrics without a texture: the work of laying out and clipping
    // the glyph quads is what is measured.
    for (auto& font : CTextRenderer::s_fonts)
      for (auto& g : font.glyphs) g = {0, 0, 9, 16};
    CSmPropList* show = SM_ParsePropList("(inpSetOverlayHUDState inpSetOverlayHUDMode)");
    overlays.ProcessCommands(show);
    SM_DeletePropList(show);
    CHUDPanel* hud = overlays.GetHUD();
    hud->SetAttitude(5, 10);
    overlays.GetInfoPanel()->SetText("Welcome to the field\\nOpen the throttle", 0.045f, 255);
    CListPanel* list = overlays.AddListPanel(&Row);
    for (int& r : rows) list->AddRow(&r, nullptr);
    for (int i = 0; i < 4; ++i) overlays.GetRadio()->AddMessage("Tower: wind calm, runway free", nullptr);
    double altitude = 0;
    for (auto _ : state) {
      overlays.BeginFrame();
      altitude += 1.5;
      hud->SetFlightData(altitude, 40 + altitude / 100, altitude / 10);
      g3beginframe();
      g3ortho(0, 640, 0, 480, -1, 1);
      g3loadidentity();
      overlays.Draw(0, 0);
      texts += int64_t(CTextRenderer::GetQueuedTexts().size());
      g3drawframe();
      g3showframe();
      g3endframe();
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["texts_per_s"] = benchmark::Counter(double(texts), benchmark::Counter::kIsRate);
  g3disposecontext(context);
  smExit();
  g3exit();
  g3disposedevice(device);
  delete platform;
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
