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

struct Plugin {
  // The plug-in of the build, or a copy of it at another path, which loads
  // apart from the first with state of its own.
  explicit Plugin(const char* board, const char* path = VELTARO_BIN_DIR "/plenvar.so") {
    setenv("VELTARO_GLIDE_BOARD", board, 1);
    grSstQueryHardware(&hardware);
    lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    construct = reinterpret_cast<ConstructFn>(dlsym(lib, "ConstructRender"));
    destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyRender"));
  }
  ~Plugin() {
    if (lib) dlclose(lib);
  }
  bool loaded() const { return construct && destroy; }

  GrHwConfiguration hardware{};
  void* lib = nullptr;
  ConstructFn construct = nullptr;
  DestroyFn destroy = nullptr;
};

}  // namespace glidetest
