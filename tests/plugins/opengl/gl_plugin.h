// The OpenGL plug-in as the tests load it: by path from the build's bin
// folder, constructed on a parent window with a 3D context of a mode made
// current and activated, and taken down in the reverse order; and the
// plug-in's 16-bit screenshots read back as pictures.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g3/g3.h"
#include "platform/render.h"
#include "port/win32/win32.h"
#include "tests/support/png.h"

namespace gltest {

using ConstructFn = CRender* (*)(HWND, bool);
using DestroyFn = void (*)();

class LoadedPlugin {
 public:
  // Loads the plug-in and activates a renderer of the mode on the parent;
  // active() says whether it got so far.
  LoadedPlugin(HWND parent, const CScreenMode& mode) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    m_lib = dlopen(VELTARO_BIN_DIR "/plenmor.so", RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) return;
    auto construct = reinterpret_cast<ConstructFn>(dlsym(m_lib, "ConstructRender"));
    m_destroy = reinterpret_cast<DestroyFn>(dlsym(m_lib, "DestroyRender"));
    if (!construct || !m_destroy) return;
    render = construct(parent, true);
    if (!render) return;
    m_context = reinterpret_cast<G3Context*>(render->NewContext(mode));
    g3setcontext(m_context);
    m_active = m_context && render->Activate();
  }
  ~LoadedPlugin() {
    if (render) {
      render->Deactivate();
      g3setcontext(nullptr);
      if (m_context) g3disposecontext(m_context);
      m_destroy();
    }
    if (m_lib) dlclose(m_lib);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool active() const { return m_active; }
  CRender* render = nullptr;

 private:
  void* m_lib = nullptr;
  DestroyFn m_destroy = nullptr;
  G3Context* m_context = nullptr;
  bool m_active = false;
};

// A width x height screenshot file (16-bit pixels, rows bottom-up after the
// 66 bytes of headers and masks) as a picture, top row first; empty when
// the file is not one.
inline vtest::RgbPicture ReadCapture(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t row = (size_t(2) * size_t(width) + 3) & ~size_t(3);
  vtest::RgbPicture p;
  if (bmp.size() < 66 + row * size_t(height)) return p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint16_t v;
      std::memcpy(&v, bmp.data() + 66 + size_t(height - 1 - y) * row + 2 * size_t(x), 2);
      uint8_t* px = &p.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      px[0] = uint8_t((v >> 11) << 3);
      px[1] = uint8_t(((v >> 5) & 0x3F) << 2);
      px[2] = uint8_t((v & 0x1F) << 3);
    }
  return p;
}

}  // namespace gltest
