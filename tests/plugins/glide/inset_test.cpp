// The inset view (I) in a flight drawn by the Glide plug-in on the Glide
// layer's board: the default flight with the trainer at rest seen from the
// pilot's station, the inset switched on by its key's command. The
// lower-right quarter then shows the inset's own picture of the scene, as
// with the OpenGL plug-in, and the rest of the screen is the main picture as
// before.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "port/x11/x11.h"
#include "tests/media/flight/field_picture.h"
#include "tests/media/flight/media_flight.h"
#include "tests/plugins/glide/glide_plugin.h"
#include "tests/plugins/opengl/gl_plugin.h"
#include "tests/support/inset_check.h"

namespace {

// Flies with the Glide plug-in on the Glide layer's board.
class GlideFlight : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    parent = x11::CreateTestWindow(640, 480);
    if (!parent) GTEST_SKIP() << "no X display";
    vtest::MediaFlight::SetUp();
  }
  void TearDown() override {
    if (!parent) return;
    vtest::MediaFlight::TearDown();
    x11::DestroyWindow(parent);
  }

  // Flies the configuration with the plug-in as its renderer and answers
  // the back buffer at the first pass at or after the tick (the frame drawn
  // two frames before, the buffers having been swapped since).
  vtest::RgbPicture FlyWithPlugin(CGameConfiguration& config, uint32_t tick, const std::string& prefix) {
    vtest::RgbPicture frame;
    glidetest::Plugin plugin("type=3,fb=12,tmus=2,rev=2");
    if (!plugin.loaded()) {
      ADD_FAILURE() << dlerror();
      return frame;
    }
    CRender* glide = nullptr;
    plugin.construct(parent, &plugin.hardware, &glide);
    if (!glide) {
      ADD_FAILURE() << "no renderer";
      return frame;
    }
    g3disposecontext(context);
    context = reinterpret_cast<G3Context*>(glide->NewContext(CScreenMode{640, 480, 16}));
    config.m_pRender = glide;
    config.m_pG3Context = context;
    bool taken = false;
    EXPECT_TRUE(Fly(config, tick + 1, [&](CGameEngine* engine) {
      if (!taken && engine->GetTickCounter() >= tick && engine->GetDrawnFrames() >= 3) {
        taken = true;
        glide->SetCapturePrefix(prefix.c_str());
        glide->CaptureScreen();
      }
    }));
    frame = gltest::ReadCapture(roots.rw + prefix + "0001.bmp", 640, 480);
    std::remove((roots.rw + prefix + "0001.bmp").c_str());
    plugin.destroy();
    return frame;
  }

  HWND parent = 0;
};

class GlideInset : public vtest::InsetFlight<GlideFlight> {};

TEST_F(GlideInset, TheInsetKeyShowsTheInsetPictureInTheLowerRightQuarter) {
  ExpectTheInsetKeyToShowTheInset(std::string(VELTARO_TEST_DATA) + "/plugins/glide/inset_station.png",
                                  "PLENVAR_INSET_PNG");
}

}  // namespace
