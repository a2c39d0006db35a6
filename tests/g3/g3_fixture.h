// A library set up for one test: g3init, a recording hardware device and a
// 640 x 480 context made current.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "g3/g3.h"
#include "port/heap/pool.h"
#include "tests/support/recording_device.h"

class G3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    g3init(0, 0, nullptr);
    rec = std::make_unique<RecordingDevice>(zbuffer);
    ctx = g3newcontext(rec->device(), nullptr, 0, 640, 480, 16, 16, 0);
    ASSERT_NE(ctx, nullptr);
    g3setcontext(ctx);
  }
  void TearDown() override {
    g3disposecontext(ctx);
    rec.reset();
    g3exit();
  }

  // Writes one vertex at the vertex write position with the given normal
  // (or intensity in nx) and texture coordinates.
  static void Vertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 0,
                     float s = 0, float t = 0) {
    G3Vertex* v = g3.vtxptr++;
    *v = G3Vertex{x, y, z, nx, ny, nz, s, t};
  }
  static void Triangle(float z = -5.0f) {
    g3begin();
    Vertex(-1, -1, z);
    Vertex(1, -1, z);
    Vertex(0, 1, z);
    g3endpolygon();
  }
  static int QueuedCommands() { return static_cast<int>(g3.cmdptr - g3.commands); }
  static int QueuedVertices() { return static_cast<int>(g3.vtxptr - g3.vertices); }

  // A texture record held by the test; levels point at a small buffer so that
  // they count as in memory.
  struct Texture {
    TexCacheEntry entry{};
    uint8_t level[16] = {};
  };
  std::unique_ptr<Texture> MakeTexture(int id, int topclass, std::initializer_list<int> headbytes) {
    auto t = std::make_unique<Texture>();
    t->entry.head[TEXHEAD_TOPCLASS] = static_cast<uint8_t>(topclass);
    for (int b : headbytes) t->entry.head[b] = 1;
    for (int c = topclass; c <= 4; ++c) {
      t->entry.levels[c] = t->level;
      t->entry.sizes[c] = sizeof t->level;
    }
    t->entry.device = rec->device();
    g3.textures[id] = &t->entry;
    return t;
  }

  bool zbuffer = true;
  std::unique_ptr<RecordingDevice> rec;
  G3Context* ctx = nullptr;
};
