// Flights over the shipped data set drawn by the OpenGL plug-in (Mesa's
// software rasteriser) into a 640 x 480 window under the test's X display:
// the fixture opens the window (a test without a display is skipped), and
// FlyWithPlugin flies a configuration with the plug-in as its renderer and
// answers the screenshot of the first frame drawn at or after a tick.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <functional>
#include <string>

#include "port/x11/x11.h"
#include "tests/media/flight/media_flight.h"
#include "tests/plugins/opengl/gl_plugin.h"
#include "tests/support/png.h"

namespace gltest {

class OpenGLFlight : public vtest::MediaFlight {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    parent = x11::CreateTestWindow(640, 480);
    if (!parent) GTEST_SKIP() << "no X display";
    vtest::MediaFlight::SetUp();
  }
  void TearDown() override {
    if (!parent) return;
    vtest::MediaFlight::TearDown();
    x11::DestroyWindow(parent);
  }

  // each, when given, runs on every pass of the flight before the capture.
  vtest::RgbPicture FlyWithPlugin(CGameConfiguration& config, uint32_t tick, const std::string& prefix,
                                  const std::function<void(CGameEngine*)>& each = nullptr) {
    vtest::RgbPicture frame;
    void* lib = dlopen(VELTARO_BIN_DIR "/plenmor.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      ADD_FAILURE() << dlerror();
      return frame;
    }
    auto construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
    auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
    CRender* gl = construct(parent, true);
    g3disposecontext(context);
    context = reinterpret_cast<G3Context*>(gl->NewContext(CScreenMode{640, 480, 16}));
    config.m_pRender = gl;
    config.m_pG3Context = context;
    uint32_t seen = 0;
    bool taken = false;
    EXPECT_TRUE(Fly(config, tick + 1, [&](CGameEngine* engine) {
      if (each) each(engine);
      if (!taken && engine->GetTickCounter() >= tick && engine->GetDrawnFrames() != seen) {
        taken = true;
        gl->SetCapturePrefix(prefix.c_str());
        gl->CaptureScreen();
      }
      seen = engine->GetDrawnFrames();
    }));
    frame = ReadCapture(roots.rw + prefix + "0001.bmp", 640, 480);
    std::remove((roots.rw + prefix + "0001.bmp").c_str());
    destroy();
    dlclose(lib);
    return frame;
  }

  HWND parent = 0;
};

}  // namespace gltest
