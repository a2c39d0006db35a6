// A small stand-in for the software device around the rasteriser: an 8-bit
// frame, a span pool with its line tables, textures and colour tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "g3/raster/raster.h"
#include "g3/raster/sw_records.h"
#include "g3/raster/sw_tables.h"
#include "tests/support/test_palette.h"

namespace rastertest {

// A texture of the fixture; the rasteriser sees it as an opaque record.
struct Texture {
  std::vector<uint8_t> levels[kG3SizeClasses];
  TexCacheEntry* entry() { return reinterpret_cast<TexCacheEntry*>(this); }
};

inline G3TexelLevel LevelOf(const TexCacheEntry* t, int sizeClass) {
  const auto* tex = reinterpret_cast<const Texture*>(t);
  const auto& lv = tex->levels[sizeClass];
  return {lv.empty() ? nullptr : lv.data(), lv.size()};
}

// The levels of a texture with pre-shaded copies (texture flag 0x8 with
// exactly one of 0x1 and 0x2) from an n x n palette image: eight copies back
// to back, copy k at byte k x n x n. With flag 0x2 copy k is the image at
// brightness (7 - k) / 7 without fog; with flag 0x1 it is the image at full
// brightness fogged by fog step k (colour map (0, k)). Any other texture
// keeps one copy. Returns how many copies were written to `out`.
inline int BuildFogCopyTexture(const uint8_t* image, int n, uint32_t texFlags,
                               const uint8_t* palette, int count, const uint8_t* cube,
                               const G3ShadeFogMaps* maps, uint8_t* out) {
  const size_t texels = size_t(n) * size_t(n);
  const bool fog = texFlags & kG3TexFog, shade = texFlags & kG3TexShade;
  if (!(texFlags & kG3TexFogCopies) || fog == shade) {
    std::copy(image, image + texels, out);
    return 1;
  }
  count = std::clamp(count, 1, 256);
  auto cubeAt = [cube](int r, int g, int b) {
    return cube[(std::clamp(r, 0, 255) >> 2) * 4096 + (std::clamp(g, 0, 255) >> 2) * 64 +
                (std::clamp(b, 0, 255) >> 2)];
  };
  for (int k = 0; k < kG3FogCopies; ++k) {
    uint8_t* copy = out + size_t(k) * texels;
    for (size_t i = 0; i < texels; ++i) {
      if (fog) {
        copy[i] = maps->map[k][image[i]];
      } else {
        const uint8_t* c = palette + 4 * (image[i] < count ? image[i] : 0);
        copy[i] = cubeAt(c[0] * (7 - k) / 7, c[1] * (7 - k) / 7, c[2] * (7 - k) / 7);
      }
    }
  }
  return kG3FogCopies;
}

// One visible run of a face: line y, columns [x0, x1).
struct Strip {
  int y, x0, x1;
};

// The real colour tables for a fixed test palette.
struct ColourTables {
  uint8_t palette[256 * 4];
  std::vector<uint8_t> cube;
  G3ShadeFogMaps maps;
  std::vector<const uint8_t*> shade;
  std::vector<std::unique_ptr<G3TransTable>> trans;  // by colour, some empty
  const G3TransTable* slots[256] = {};
  std::vector<int32_t> fogcopy;  // offsets of the 64 class's copies

  ColourTables()
      : cube(kG3ColourCubeBytes), shade(kG3ShadeTableEntries), trans(256),
        fogcopy(size_t(kG3FogLevels) * 16) {
    g3rasterbuildfogcopy(fogcopy.data(), 64);
    g3test::CubeGreyPalette(palette);
    g3rasterbuildcolourcube(palette, 256, cube.data());
    const uint8_t fog[3] = {150, 170, 200};
    g3rasterbuildshadefogmaps(palette, 256, cube.data(), fog, kG3FogExp, &maps);
    g3rasterbuildshadetable(&maps, shade.data());
  }
  void AddTrans(uint8_t colour) {
    trans[colour] = std::make_unique<G3TransTable>();
    g3rasterbuildtranstable(palette, 256, cube.data(), colour, trans[colour].get());
    slots[colour] = trans[colour].get();
  }
  const G3ShadeTable* table() const { return reinterpret_cast<const G3ShadeTable*>(shade.data()); }
};

// The tables a scene is bound to: the rasteriser asks them for a tint's blend
// table as it draws each translucent face.
inline const ColourTables*& BoundTables() {
  static const ColourTables* bound = nullptr;
  return bound;
}
inline const G3TransTable* TransTableOf(uint8_t colour) {
  return BoundTables() ? BoundTables()->slots[colour] : nullptr;
}

// Frame, faces and spans of one band.
class Scene {
 public:
  Scene(int width, int height, int pitch)
      : width_(width), height_(height), pitch_(pitch), frame_(size_t(pitch) * size_t(height) + 64) {
    // Rows start 4-aligned in the frame when the pitch is a multiple of 4.
    base_ = frame_.data();
    while (reinterpret_cast<uintptr_t>(base_) & 31) ++base_;
  }

  G3SwFace* AddFace(const G3SwFace& proto, std::vector<Strip> runs, bool translucent) {
    faces_.push_back(std::make_unique<G3SwFace>(proto));
    G3SwFace* f = faces_.back().get();
    f->next = nullptr;
    f->spans = nullptr;
    int top = -1;
    for (const Strip& r : runs) top = std::max(top, r.y);
    if (proto.lineBound == 0) f->lineBound = top + 1;
    for (const Strip& r : runs) pending_.push_back({f, r, translucent});
    return f;
  }

  // Lays the spans out as the visibility pass would: each stream by line
  // from line 0 upward; each face's list from its top line downward.
  void Finish() {
    for (int stream = 0; stream < 2; ++stream) {
      std::vector<Pending> mine;
      for (const Pending& p : pending_)
        if (int(p.translucent) == stream) mine.push_back(p);
      std::stable_sort(mine.begin(), mine.end(),
                       [](const Pending& a, const Pending& b) { return a.run.y < b.run.y; });
      auto& pool = pools_[stream];
      pool = std::make_unique<G3VisibleSpan[]>(mine.size() + 1);
      auto& lines = lines_[stream];
      lines.assign(kG3MaxLines, nullptr);
      size_t i = 0;
      for (int y = 0; y < kG3MaxLines; ++y) {
        lines[size_t(y)] = &pool[i];
        while (i < mine.size() && mine[i].run.y == y) {
          pool[i] = G3VisibleSpan{mine[i].run.x0, mine[i].run.x1, nullptr};
          ++i;
        }
      }
      // Link each face's spans from its top line downward, spans of one
      // line in pool order.
      std::vector<size_t> order(mine.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return mine[a].run.y > mine[b].run.y;
      });
      std::vector<G3VisibleSpan**> tails;
      std::vector<G3SwFace*> seen;
      for (size_t k : order) {
        G3SwFace* f = mine[k].face;
        size_t j = size_t(std::find(seen.begin(), seen.end(), f) - seen.begin());
        if (j == seen.size()) {
          seen.push_back(f);
          tails.push_back(&f->spans);
        }
        *tails[j] = &pool[k];
        tails[j] = &pool[k].next;
      }
    }
    pending_.clear();
  }

  void Bind(const ColourTables* tables) {
    G3RasterContext ctx{};
    ctx.pixels = base_;
    ctx.pitch = pitch_;
    ctx.width = width_;
    ctx.height = height_;
    ctx.opaqueLines = lines_[0].data();
    ctx.transLines = lines_[1].data();
    ctx.shadeTable = tables ? tables->table() : nullptr;
    BoundTables() = tables;
    ctx.transTableOf = tables ? TransTableOf : nullptr;
    ctx.levelOf = LevelOf;
    ctx.fogCopyOffsets = tables ? tables->fogcopy.data() : nullptr;
    g3rasterbind(&ctx);
  }

  void Fill(uint8_t v) {
    for (int y = 0; y < height_; ++y) std::fill_n(row(y), width_, v);
  }
  // Line y (counted upward from the bottom row).
  uint8_t* row(int y) { return base_ + size_t(height_ - 1 - y) * size_t(pitch_); }
  uint8_t at(int x, int y) { return row(y)[x]; }
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> out;
    for (int y = height_ - 1; y >= 0; --y) out.insert(out.end(), row(y), row(y) + width_);
    return out;
  }
  // The whole buffer around the frame, and whether byte b of it lies on a
  // frame line's columns.
  std::vector<uint8_t>& raw() { return frame_; }
  bool InFrame(size_t b) const {
    const ptrdiff_t off = ptrdiff_t(b) - (base_ - frame_.data());
    if (off < 0 || off >= ptrdiff_t(pitch_) * height_) return false;
    return off % pitch_ < width_;
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Pending {
    G3SwFace* face;
    Strip run;
    bool translucent;
  };

  int width_, height_, pitch_;
  std::vector<uint8_t> frame_;
  uint8_t* base_;
  std::vector<std::unique_ptr<G3SwFace>> faces_;
  std::vector<Pending> pending_;
  std::unique_ptr<G3VisibleSpan[]> pools_[2];
  std::vector<const void*> lines_[2];
};

// A face whose texel coordinates are affine: u = 65536 x (u0 + ux x + uy y),
// likewise v, with 1/w = 1 (so blocks are 32 pixels) and fog level f0.
inline G3SwFace AffineFace(float u0, float ux, float uy, float v0, float vx, float vy,
                           float fog = 0.0f) {
  G3SwFace f{};
  f.zPlane = {1.0f, 0.0f, 0.0f};
  f.uPlane = {65536.0f * u0, 65536.0f * ux, 65536.0f * uy};
  f.vPlane = {65536.0f * v0, 65536.0f * vx, 65536.0f * vy};
  f.fogPlane = {65536.0f * fog, 0.0f, 0.0f};
  return f;
}

}  // namespace rastertest
