// A scene manager and a 3D library with a recording device, for tests that
// draw models and channels and look at the faces the device receives.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smmodel.h"
#include "tests/support/recording_device.h"

namespace smdrawtest {

// One level of test geometry in a block of its own.
struct Level {
  std::vector<uint8_t> block;
  SmPolyList* list() { return reinterpret_cast<SmPolyList*>(block.data()); }
};

// `faces` faces of `verts` vertices each: squares in the model's XZ plane
// facing -Y (towards a camera that looks along +Y), of the given kind and
// flags.
inline Level MakeLevel(float farBound, float nearBound, int verts, int faces = 1, uint8_t flags = 0x80,
                       float size = 1) {
  Level l;
  size_t bytes = sizeof(SmPolyList) + faces * sizeof(SmFace) + size_t(faces * verts) * sizeof(SmVertex);
  l.block.assign(bytes, 0);
  SmPolyList* p = l.list();
  p->farBound = farBound;
  p->nearBound = nearBound;
  p->faceCount = uint16_t(faces);
  auto* v = reinterpret_cast<SmVertex*>(p->Faces() + faces);
  for (int i = 0; i < faces; ++i) {
    SmFace& f = p->Faces()[i];
    f.vertexCount = uint8_t(verts);
    f.flags = flags;
    f.normal[1] = -1;
    f.vertices = v;
    for (int k = 0; k < verts; ++k, ++v) {
      double a = 6.283185307179586 * k / verts;
      v->x = float(size * std::cos(a));
      v->z = float(size * std::sin(a));
    }
  }
  return l;
}

inline CSmModel* MakeModel(std::vector<Level>& levels, const char* name = "m") {
  SmPolyList* in[5] = {};
  for (size_t i = 0; i < levels.size() && i < 5; ++i) in[i] = levels[i].list();
  return smNewModel(uint32_t(SM_StrToID(name)), in);
}

class SceneDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(smInit(1), 1);
    g3init(0, 0, nullptr);
    rec = std::make_unique<RecordingDevice>(true);
    ctx = g3newcontext(rec->device(), nullptr, 0, 640, 480, 16, 16, 0);
    ASSERT_NE(ctx, nullptr);
    g3setcontext(ctx);
  }
  void TearDown() override {
    smExit();
    g3disposecontext(ctx);
    rec.reset();
    g3exit();
  }
  // The start of a displayed frame: one band, a frustum looking down -Z of
  // camera space, out to 10000.
  void BeginFrame() {
    g3beginframe();
    g3frustum(-1, 1, -0.75, 0.75, 1, 10000);
    const double bands[1] = {10000};
    g3setclipbands(1, bands);
    g3loadidentity();
  }
  // Ends the frame; the vertex counts of the faces the device received.
  std::vector<int> EndFrame() {
    g3drawframe();
    g3endframe();
    std::vector<int> counts;
    for (const CapturedBand& b : rec->take())
      for (const CapturedFace& f : b.faces) counts.push_back(int(f.vertices.size()));
    return counts;
  }

  std::unique_ptr<RecordingDevice> rec;
  G3Context* ctx = nullptr;
};

}  // namespace smdrawtest
