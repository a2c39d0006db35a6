// The shared software rasteriser: pixel formats, coverage, perspective-
// correct texturing and the z and w depth buffers.
#include "port/softgpu/softgpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {

TEST(SoftGpuFormats, PackAndUnpackEachFormat) {
  struct Case {
    softgpu::Format format;
    softgpu::Rgba colour;
    uint16_t packed;
  };
  const Case cases[] = {
      {softgpu::Format::kRGB565, {255, 0, 0, 255}, 0xF800},
      {softgpu::Format::kRGB565, {0, 255, 0, 255}, 0x07E0},
      {softgpu::Format::kRGB555, {0, 255, 0, 255}, 0x03E0},
      {softgpu::Format::kRGB555, {0, 0, 255, 255}, 0x001F},
      {softgpu::Format::kARGB1555, {255, 255, 255, 255}, 0xFFFF},
      {softgpu::Format::kARGB1555, {255, 0, 0, 0}, 0x7C00},
      {softgpu::Format::kARGB4444, {0xAA, 0xAA, 0xAA, 0xCC}, 0xCAAA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(softgpu::Pack(c.colour, c.format), c.packed) << int(c.format);
    const softgpu::Rgba u = softgpu::Unpack(c.packed, c.format);
    EXPECT_EQ(softgpu::Pack(u, c.format), c.packed) << int(c.format);
  }
}

struct Canvas {
  std::vector<uint16_t> colour, depth;
  softgpu::Target target;
  Canvas(int w, int h, softgpu::Format f = softgpu::Format::kRGB565)
      : colour(size_t(w) * size_t(h), 0), depth(size_t(w) * size_t(h), 0xFFFF) {
    target.colour = reinterpret_cast<uint8_t*>(colour.data());
    target.colourPitch = w * 2;
    target.depth = reinterpret_cast<uint8_t*>(depth.data());
    target.depthPitch = w * 2;
    target.width = w;
    target.height = h;
    target.format = f;
  }
  uint16_t at(int x, int y) const { return colour[size_t(y) * size_t(target.width) + size_t(x)]; }
};

softgpu::Vertex At(float x, float y, float r, float z = 0.5f, float q = 1, float s = 0) {
  softgpu::Vertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.oow = q;
  v.r = r;
  v.a = 255;
  v.st[0][0] = s * q;
  v.st[0][2] = q;
  return v;
}

TEST(SoftGpuRaster, AQuadCoversThePixelsWhoseCentresItHolds) {
  Canvas c(16, 16);
  softgpu::State s;
  const softgpu::Vertex quad[4] = {At(2, 3, 255), At(10, 3, 255), At(10, 7, 255), At(2, 7, 255)};
  softgpu::Fan(c.target, s, quad, 4);
  int covered = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) covered += c.at(x, y) == 0xF800;
  EXPECT_EQ(covered, 8 * 4);
  EXPECT_EQ(c.at(2, 3), 0xF800);
  EXPECT_EQ(c.at(9, 6), 0xF800);
  EXPECT_EQ(c.at(10, 6), 0);
}

TEST(SoftGpuRaster, FansBlendEachPixelOnceWithTheFillRule) {
  // Half-transparent fans over black: with the rule every covered pixel is
  // blended exactly once, the diagonals the triangles share included, and
  // no pixel inside is left out.
  softgpu::State s;
  s.alphaBlend = true;
  s.fillRule = true;
  const float quads[][4][2] = {{{0, 0}, {16, 0}, {16, 16}, {0, 16}},
                               {{1.5f, 0.5f}, {14.5f, 2.5f}, {13.5f, 15.5f}, {0.5f, 13.5f}},
                               {{8, 0}, {16, 8}, {8, 16}, {0, 8}}};
  for (const auto& q : quads) {
    Canvas c(16, 16);
    softgpu::Vertex v[5];
    for (int i = 0; i < 4; ++i) v[i] = At(q[i][0], q[i][1], 255);
    v[4] = At(q[0][0], q[0][1], 255);
    for (softgpu::Vertex& p : v) p.a = 128;
    // A fan of four triangles around the first corner of five vertices
    // (the last repeats the first: a degenerate triangle).
    softgpu::Fan(c.target, s, v, 5);
    int once = 0, other = 0;
    for (uint16_t p : c.colour) {
      if (p == 0) continue;
      (p >> 11) == 16 ? ++once : ++other;
    }
    EXPECT_GT(once, 100) << q[1][0];
    EXPECT_EQ(other, 0) << q[1][0];
  }
  // The full square covers all 256 pixels.
  Canvas c(16, 16);
  softgpu::Vertex v[4] = {At(0, 0, 255), At(16, 0, 255), At(16, 16, 255), At(0, 16, 255)};
  for (softgpu::Vertex& p : v) p.a = 128;
  softgpu::Fan(c.target, s, v, 4);
  int covered = 0;
  for (uint16_t p : c.colour) covered += (p >> 11) == 16;
  EXPECT_EQ(covered, 256);
}

TEST(SoftGpuRaster, TexturingIsPerspectiveCorrect) {
  // Two texels, red then blue, across a quad whose right edge is four times
  // as far away: the texture's middle lands at four fifths of the screen
  // width (where 1/w is 0.4), not at the half that interpolating in the
  // screen would give.
  const uint16_t texels[2] = {0xF800, 0x001F};
  softgpu::Texture t;
  t.texels = texels;
  t.width = 2;
  t.height = 1;
  t.clamp = true;
  Canvas c(100, 4);
  softgpu::State s;
  s.blend = softgpu::TextureBlend::kDecal;
  s.texture = &t;
  const softgpu::Vertex quad[4] = {At(0, 0, 255, 0.5f, 1.0f, 0), At(100, 0, 255, 0.5f, 0.25f, 2),
                                   At(100, 4, 255, 0.5f, 0.25f, 2), At(0, 4, 255, 0.5f, 1.0f, 0)};
  softgpu::Fan(c.target, s, quad, 4);
  EXPECT_EQ(c.at(50, 2), 0xF800);
  EXPECT_EQ(c.at(78, 2), 0xF800);
  EXPECT_EQ(c.at(82, 2), 0x001F);
}

TEST(SoftGpuRaster, ZAndWBuffersKeepTheNearerPixel) {
  for (const softgpu::DepthMode mode : {softgpu::DepthMode::kZ, softgpu::DepthMode::kW}) {
    Canvas c(8, 8);
    softgpu::State s;
    s.depthMode = mode;
    s.depthCompare = softgpu::Compare::kLess;
    // Near: z 0.25 (w 2); far: z 0.75 (w 8). Drawn far last.
    const softgpu::Vertex nearQuad[4] = {At(0, 0, 255, 0.25f, 0.5f), At(8, 0, 255, 0.25f, 0.5f),
                                         At(8, 8, 255, 0.25f, 0.5f), At(0, 8, 255, 0.25f, 0.5f)};
    softgpu::Vertex farQuad[4] = {At(0, 0, 0, 0.75f, 0.125f), At(8, 0, 0, 0.75f, 0.125f),
                                  At(8, 8, 0, 0.75f, 0.125f), At(0, 8, 0, 0.75f, 0.125f)};
    for (softgpu::Vertex& v : farQuad) v.b = 255;
    softgpu::Fan(c.target, s, nearQuad, 4);
    softgpu::Fan(c.target, s, farQuad, 4);
    EXPECT_EQ(c.at(4, 4), 0xF800) << int(mode);
    EXPECT_EQ(c.depth[4 * 8 + 4], mode == softgpu::DepthMode::kZ ? 16384 : 2) << int(mode);
  }
}

TEST(SoftGpuTexture, BilinearMixesTheFourNeighboursAndWrapsOrClamps) {
  // Black, red / blue, white.
  const uint16_t texels[4] = {0x0000, 0xF800, 0x001F, 0xFFFF};
  struct Case {
    const char* what;
    bool clamp;
    float x, y;
    softgpu::Rgba expected;
  };
  const Case cases[] = {
      {"between the top two", false, 1.0f, 0.5f, {127.5f, 0, 0, 255}},
      {"the middle of all four", false, 1.0f, 1.0f, {127.5f, 63.75f, 127.5f, 255}},
      {"a texel's centre", false, 1.5f, 1.5f, {255, 255, 255, 255}},
      {"across the left edge, wrapped", false, 0.0f, 0.5f, {127.5f, 0, 0, 255}},
      {"across the left edge, clamped", true, 0.0f, 0.5f, {0, 0, 0, 255}},
      {"a quarter of the way down, clamped", true, 0.5f, 0.75f, {0, 0, 63.75f, 255}},
  };
  for (const Case& c : cases) {
    softgpu::Texture t;
    t.texels = texels;
    t.width = t.height = 2;
    t.bilinear = true;
    t.clamp = c.clamp;
    const softgpu::Rgba got = softgpu::Sample(t, c.x, c.y);
    EXPECT_FLOAT_EQ(got.r, c.expected.r) << c.what;
    EXPECT_FLOAT_EQ(got.g, c.expected.g) << c.what;
    EXPECT_FLOAT_EQ(got.b, c.expected.b) << c.what;
    EXPECT_FLOAT_EQ(got.a, c.expected.a) << c.what;
  }
}

// Triangles of every shape and size (thin slivers, steep and flat edges,
// corners off the target) cover exactly the pixels whose centres pass the
// three edge tests, computed here pixel by pixel.
TEST(SoftGpuRaster, EveryPixelWhoseCentreIsInsideIsCoveredAndNoOther) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  for (int n = 0; n < 400; ++n) {
    const float scales[4] = {200.0f, 60.0f, 8.0f, 6000.0f};
    const float scale = scales[n % 4];
    const float from = n % 4 == 3 ? -3000.0f : -20.0f;  // the largest far past the target's sides
    float p[3][2];
    for (auto& q : p) {
      q[0] = from + next() * scale;
      q[1] = from + next() * scale;
    }
    if (n % 5 == 0) p[2][1] = p[1][1] + next() * 0.01f;  // a nearly flat edge
    Canvas c(96, 80);
    softgpu::State s;
    softgpu::Fan(c.target, s, std::array{At(p[0][0], p[0][1], 255), At(p[1][0], p[1][1], 255),
                                         At(p[2][0], p[2][1], 255)}.data(), 3);
    const float ax = p[0][0], ay = p[0][1], bx = p[1][0], by = p[1][1], cx = p[2][0], cy = p[2][1];
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    const float sign = area > 0 ? 1.0f : -1.0f;
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 96; ++x) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const float e0 = sign * ((bx - px) * (cy - py) - (by - py) * (cx - px));
        const float e1 = sign * ((cx - px) * (ay - py) - (cy - py) * (ax - px));
        const float e2 = sign * ((ax - px) * (by - py) - (ay - py) * (bx - px));
        const bool inside = area != 0 && e0 >= 0 && e1 >= 0 && e2 >= 0;
        wrong += inside != (c.at(x, y) == 0xF800);
      }
    EXPECT_EQ(wrong, 0) << "triangle " << n;
  }
}

// A shader given the state's texture sampled at the second unit's
// coordinates; the first unit's are not needed.
TEST(SoftGpuRaster, AShaderReadsTheTextureAtTheUnitTheStateNames) {
  const uint16_t texels[2] = {0xF800, 0x001F};  // red, blue
  softgpu::Texture t;
  t.texels = texels;
  t.width = 2;
  t.height = 1;
  t.clamp = true;
  softgpu::State s;
  s.blend = softgpu::TextureBlend::kShader;
  s.shader = [](const softgpu::Fragment& f, void*) { return f.texel; };
  s.shaderUnits = 0;
  s.shaderTexel = true;
  s.textureUnit = 1;
  s.texture = &t;
  Canvas c(8, 8);
  softgpu::Vertex v[4] = {At(0, 0, 0), At(8, 0, 0), At(8, 8, 0), At(0, 8, 0)};
  for (softgpu::Vertex& p : v) {
    p.st[0][0] = 0.5f;  // the red texel at unit 0
    p.st[1][0] = 1.5f;  // the blue one at unit 1
    p.st[1][2] = 1;
  }
  softgpu::Fan(c.target, s, v, 4);
  EXPECT_EQ(c.at(4, 4), 0x001F);
  s.textureUnit = 0;
  softgpu::Fan(c.target, s, v, 4);
  EXPECT_EQ(c.at(4, 4), 0xF800);
}

}  // namespace

// With dithering a colour between two steps of the target's red shows as a
// mix of the two neighbouring steps averaging the colour; without, as one
// step. Colours at the ends of the range stay whole.
TEST(SoftGpuRaster, DitherMixesTheTwoNearestStepsOfAColourBetweenThem) {
  struct Case {
    const char* what;
    bool dither;
    float red;
    std::set<int> steps;  // the red values (of 31) seen
    float mean;           // their average on the 0 ... 255 scale
  };
  const Case cases[] = {
      {"off", false, 100, {12}, 12 * 255.0f / 31},
      {"on", true, 100, {12, 13}, 100},
      {"on, full red", true, 255, {31}, 255},
      {"on, no red", true, 0, {0}, 0},
  };
  for (const Case& k : cases) {
    Canvas c(16, 16);
    softgpu::State s;
    s.dither = k.dither;
    const softgpu::Vertex quad[4] = {At(0, 0, k.red), At(16, 0, k.red), At(16, 16, k.red), At(0, 16, k.red)};
    softgpu::Fan(c.target, s, quad, 4);
    std::set<int> steps;
    float sum = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int r = c.at(x, y) >> 11;
        steps.insert(r);
        sum += float(r) * 255.0f / 31;
        EXPECT_EQ(c.at(x, y) & 0x7FF, 0) << k.what;
      }
    EXPECT_EQ(steps, k.steps) << k.what;
    EXPECT_NEAR(sum / 256, k.mean, 1.0f) << k.what;
  }
}

namespace {

// A textured quad whose texture coordinates are exact in float at every
// pixel centre (a plane of small binary fractions, no perspective) shows at
// each pixel the texel that Sample gives there, for every texel format,
// filter, addressing, depth mode and texture stage (a shader given the texel
// shows its colour, or its alpha as grey): the compiled span paths read, mix
// and pack texels as the reference sampler does.
TEST(SoftGpuTexture, ATexturedQuadShowsTheSampleAtEachPixelCentre) {
  constexpr int kW = 40, kH = 32;
  struct Size {
    int w, h;
  };
  const softgpu::Format formats[] = {softgpu::Format::kRGB565, softgpu::Format::kARGB1555,
                                     softgpu::Format::kARGB4444, softgpu::Format::kAI88};
  const Size sizes[] = {{16, 8}, {12, 6}};  // wrapped by a mask, by a remainder
  enum Stage { kDecal, kModulate, kShaderColour, kShaderAlpha };
  const Stage stages[] = {kDecal, kModulate, kShaderColour, kShaderAlpha};
  const softgpu::DepthMode depths[] = {softgpu::DepthMode::kOff, softgpu::DepthMode::kZ, softgpu::DepthMode::kW};
  auto s = [](float x, float y) { return 0.375f * x + 0.125f * y - 3.25f; };
  auto t = [](float x, float y) { return 0.25f * y - 0.125f * x + 1.5f; };
  uint32_t seed = 99;
  for (softgpu::Format format : formats)
    for (Size size : sizes)
      for (int filter = 0; filter < 2; ++filter)
        for (int clamp = 0; clamp < 2; ++clamp)
          for (Stage stage : stages)
            for (softgpu::DepthMode depth : depths) {
              std::vector<uint16_t> texels(size_t(size.w) * size_t(size.h));
              for (uint16_t& texel : texels) texel = uint16_t((seed = seed * 1664525u + 1013904223u) >> 16);
              softgpu::Texture tex;
              tex.texels = texels.data();
              tex.width = size.w;
              tex.height = size.h;
              tex.format = format;
              tex.bilinear = filter != 0;
              tex.clamp = clamp != 0;
              softgpu::State st;
              st.texture = &tex;
              st.blend = stage == kDecal      ? softgpu::TextureBlend::kDecal
                         : stage == kModulate ? softgpu::TextureBlend::kModulate
                                              : softgpu::TextureBlend::kShader;
              if (stage == kShaderColour) st.shader = [](const softgpu::Fragment& f, void*) { return f.texel; };
              if (stage == kShaderAlpha)
                st.shader = [](const softgpu::Fragment& f, void*) {
                  return softgpu::Rgba{f.texel.a, f.texel.a, f.texel.a, 255};
                };
              st.shaderUnits = 0;
              st.shaderTexel = true;
              st.depthMode = depth;
              st.depthCompare = softgpu::Compare::kLessEqual;
              st.fillRule = true;
              const softgpu::Rgba diffuse{200, 120, 40, 255};
              auto corner = [&](float x, float y) {
                softgpu::Vertex v = At(x, y, diffuse.r);
                v.g = diffuse.g;
                v.b = diffuse.b;
                v.st[0][0] = s(x, y);
                v.st[0][1] = t(x, y);
                return v;
              };
              Canvas c(kW, kH);
              const std::array quad{corner(0, 0), corner(kW, 0), corner(kW, kH), corner(0, kH)};
              softgpu::Fan(c.target, st, quad.data(), 4);
              int wrong = 0;
              for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                  const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                  softgpu::Rgba want = softgpu::Sample(tex, s(px, py), t(px, py));
                  if (stage == kModulate)
                    want = {want.r * diffuse.r / 255, want.g * diffuse.g / 255, want.b * diffuse.b / 255, 255};
                  if (stage == kShaderAlpha) want = {want.a, want.a, want.a, 255};
                  const softgpu::Rgba got = softgpu::Unpack(c.at(x, y), softgpu::Format::kRGB565);
                  const softgpu::Rgba ref =
                      softgpu::Unpack(softgpu::Pack(want, softgpu::Format::kRGB565), softgpu::Format::kRGB565);
                  // The modulated channels may round the other way by a step.
                  const float step = stage == kModulate ? 8.3f : 0.0f;
                  if (std::abs(got.r - ref.r) > step || std::abs(got.g - ref.g) > step / 2 ||
                      std::abs(got.b - ref.b) > step)
                    ++wrong;
                }
              EXPECT_EQ(wrong, 0) << "format " << int(format) << ", " << size.w << " x " << size.h << ", filter "
                                  << filter << ", clamp " << clamp << ", stage " << int(stage) << ", depth "
                                  << int(depth);
            }
}

}  // namespace

namespace {

// A fill sets exactly the words it is given, from any byte offset, whether
// the count fills whole vector stores, leaves a tail or is none.
TEST(SoftGpuFill, SetsTheGivenWordsAndNoOther) {
  for (size_t offset = 0; offset < 3; ++offset)
    for (size_t count = 0; count < 21; ++count) {
      std::vector<uint8_t> bytes(64, 0xEE);
      softgpu::Fill16(bytes.data() + offset, count, 0x1234);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const bool inside = i >= offset && i < offset + 2 * count;
        const uint8_t want = !inside ? 0xEE : (i - offset) % 2 == 0 ? 0x34 : 0x12;
        EXPECT_EQ(bytes[i], want) << "offset " << offset << ", count " << count << ", byte " << i;
      }
    }
}

}  // namespace

namespace {

// Fog mixes the fog colour in by the interpolated amount, and the alpha
// test keeps exactly the pixels whose alpha is above the reference, in
// rows whose kept pixels start and end inside groups of four.
TEST(SoftGpuRaster, FogMixesItsColourInAndTheAlphaTestKeepsThePixelsAboveTheReference) {
  constexpr int kW = 18;
  Canvas c(kW, 2);
  softgpu::State s;
  s.fog = true;
  s.fogColour = 0xFF0000;
  s.alphaTest = true;
  s.alphaReference = 127;
  // Alpha 255 x (x + 0.5) / 12 at pixel x's centre: above 127 from x = 6 on.
  auto corner = [](float x, float y) {
    softgpu::Vertex v = At(x, y, 0);
    v.a = 255 * x / 12;
    v.fog = 0.25f;
    return v;
  };
  const softgpu::Vertex quad[4] = {corner(0, 0), corner(kW, 0), corner(kW, 2), corner(0, 2)};
  softgpu::Fan(c.target, s, quad, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < kW; ++x)
      EXPECT_EQ(c.at(x, y), x >= 6 ? 8 << 11 : 0) << x << ", " << y;  // red 63.75: 8 of 31
}

}  // namespace
