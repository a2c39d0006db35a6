// A renderer plug-in for the launcher's tests, with the OpenGL plug-in's
// entry points (or the Direct3D plug-in's, built with TEST_PLUGIN_DIRECT3D,
// or the Glide plug-in's, built with TEST_PLUGIN_GLIDE): one software renderer that lists only 640 by 480 modes,
// remembers the mode its context was asked for, and counts how often it was
// constructed and destroyed.
#include "platform/swrender.h"
#include "port/win32/win32.h"

class CZelkorScreen;

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CTestRender : public CSoftwareRender {
 public:
  long GetResolutions(CScreenMode* modes) override {
    static const CScreenMode kModes[] = {{640, 480, 8}, {640, 480, 16}};
    if (modes)
      for (int i = 0; i < 2; ++i) modes[i] = kModes[i];
    return 2;
  }
  // The context draws in 8 bits whatever the depth asked.
  long NewContext(const CScreenMode& mode) override;
};

CTestRender* g_render = nullptr;
int g_constructs = 0;
int g_destroys = 0;
int g_contexts = 0;
CScreenMode g_asked{0, 0, 0};

long CTestRender::NewContext(const CScreenMode& mode) {
  ++g_contexts;
  g_asked = mode;
  return CSoftwareRender::NewContext(CScreenMode{mode.width, mode.height, 8});
}

}  // namespace

#if defined(TEST_PLUGIN_GLIDE)
// The board revision that construction reports.
int g_revision = -1;
PLUGIN_EXPORT void TestPluginSetRevision(int revision) { g_revision = revision; }

PLUGIN_EXPORT int ConstructRender(HWND, void*, CRender** renderer) {
  ++g_constructs;
  if (!g_render) g_render = new CTestRender();
  *renderer = g_render;
  return g_revision;
}
#else
#if defined(TEST_PLUGIN_DIRECT3D)
PLUGIN_EXPORT CRender* ConstructRender(CZelkorScreen* screen) {
  if (!screen) return nullptr;
#else
PLUGIN_EXPORT CRender* ConstructRender(HWND, bool) {
#endif
  ++g_constructs;
  if (!g_render) g_render = new CTestRender();
  return g_render;
}
#endif

#ifndef TEST_PLUGIN_WITHOUT_DESTROY
PLUGIN_EXPORT void DestroyRender() {
  ++g_destroys;
  delete g_render;
  g_render = nullptr;
}
#endif

// What the tests read back.
PLUGIN_EXPORT int TestPluginConstructs() { return g_constructs; }
PLUGIN_EXPORT int TestPluginDestroys() { return g_destroys; }
PLUGIN_EXPORT int TestPluginContexts() { return g_contexts; }
PLUGIN_EXPORT int TestPluginLive() { return g_render != nullptr; }
PLUGIN_EXPORT void TestPluginAskedMode(int* width, int* height, int* depth) {
  *width = g_asked.width;
  *height = g_asked.height;
  *depth = g_asked.depth;
}
