// The Glide plug-in as the tests load it: by path from the build's bin
// folder, with the board the Glide layer describes.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include "platform/render.h"
#include "port/glide/glide.h"

namespace glidetest {

using ConstructFn = int32_t (*)(HWND, const GrHwConfiguration*, CRender**);
using DestroyFn = void (*)();
using WindowProcFn = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using ActiveFn = bool (*)();

struct Plugin {
  explicit Plugin(const char* board) {
    setenv("VELTARO_GLIDE_BOARD", board, 1);
    grSstQueryHardware(&hardware);
    lib = dlopen(VELTARO_BIN_DIR "/plenvar.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
    destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
    windowProc = reinterpret_cast<WindowProcFn>(dlsym(lib, "GlideWindowProc"));
    active = reinterpret_cast<ActiveFn>(dlsym(lib, "GlideRenderActive"));
  }
  ~Plugin() {
    if (lib) dlclose(lib);
  }
  bool loaded() const { return construct && destroy && windowProc && active; }

  GrHwConfiguration hardware{};
  void* lib = nullptr;
  ConstructFn construct = nullptr;
  DestroyFn destroy = nullptr;
  WindowProcFn windowProc = nullptr;
  ActiveFn active = nullptr;
};

}  // namespace glidetest
