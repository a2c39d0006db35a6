// The four renderers a user can pick with -rend, for the end-to-end tests
// that fly once with each: the option's text, a tag for the pictures'
// names, and the set-up the Direct3D renderer needs (its plug-in beside the
// program and the preference that lists the display's software 3-D device).
#pragma once

#include <ostream>
#include <string>

#include "e2e_env.h"

namespace e2e {

struct Renderer {
  const char* name;  // the -rend option
  const char* tag;   // for the pictures' names
  bool direct3D = false;
};

inline void PrintTo(const Renderer& renderer, std::ostream* out) { *out << renderer.name; }

// A program test run once per renderer; SetUp makes the chosen renderer
// usable as the shipped program would be once a user has enabled it.
class EveryRendererTest : public ProgramTest, public testing::WithParamInterface<Renderer> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure() || !GetParam().direct3D) return;
    fs::copy_file(VELTARO_BIN_DIR "/plendex.so", dir_ + "/bin/plendex.so");
    std::ofstream(dir_ + "/bin/veltaro.ini", std::ios::app) << "ShowDirect3DReferenceRasterizer=1\n";
  }
};

inline const auto kEveryRenderer =
    testing::Values(Renderer{"Software: Test", "software"}, Renderer{"OpenGL renderer", "opengl"},
                    Renderer{"3Dfx Glide", "glide"}, Renderer{"Direct3DRGB:Primary Display Driver", "direct3d", true});

// The test's name suffix: Software, OpenGL, Glide or Direct3D.
inline std::string RendererTestName(const testing::TestParamInfo<Renderer>& info) {
  const char t = info.param.tag[0];
  return t == 's' ? "Software" : t == 'o' ? "OpenGL" : t == 'g' ? "Glide" : "Direct3D";
}

}  // namespace e2e
