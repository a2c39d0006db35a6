// A small software triangle rasteriser for pre-transformed vertices, shared
// by the simulated 3-D boards (port/glide) and the Direct3D device
// (port/ddraw).
//
// Vertices arrive in pixel coordinates; a pixel is covered when its centre
// lies inside the triangle. Colours, alpha, depth and fog are interpolated
// linearly across the screen, texture coordinates perspective-correctly (s/w,
// t/w and 1/w interpolated, then divided); bilinear filtering mixes the four
// nearest texels with integer weights of 1/256. Each triangle is set up once:
// each value as a plane over the screen, and each row walked between its
// edges' crossings. Each covered pixel goes through
// the depth test (a 16-bit z or w buffer), the colour stage (a texture blend
// or a caller's shader), vertex fog, source-alpha blending and the packing
// into the target's 16-bit format. All arithmetic is in float in a fixed
// order, so pictures are the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PORT_SOFTGPU_BUILD)
#define SOFTGPU_API __attribute__((visibility("default")))
#else
#define SOFTGPU_API
#endif

namespace softgpu {

// 16-bit pixel formats, of targets and of textures.
enum class Format { kRGB565, kRGB555, kARGB1555, kARGB4444, kAI88 };

struct Rgba {
  float r, g, b, a;  // 0 ... 255
};

SOFTGPU_API Rgba Unpack(uint16_t pixel, Format format);
// Rounds each channel to the format's bits (alpha too where it has some).
SOFTGPU_API uint16_t Pack(const Rgba& colour, Format format);

// A texture level in memory, texels row after row.
struct Texture {
  const uint16_t* texels = nullptr;
  int width = 0, height = 0;
  int stride = 0;         // texels from one row to the next; 0: the width
  Format format = Format::kRGB565;
  bool clamp = false;     // else wrap
  bool bilinear = false;  // else nearest
};

// The colour at texel position (x, y), 0 ... width across the level; white
// for a texture without texels.
SOFTGPU_API Rgba Sample(const Texture& texture, float x, float y);

// Where pixels go: a 16-bit colour buffer and, optionally, a 16-bit depth
// buffer of the same size. Pitches are in bytes.
struct Target {
  uint8_t* colour = nullptr;
  ptrdiff_t colourPitch = 0;
  uint8_t* depth = nullptr;
  ptrdiff_t depthPitch = 0;
  int width = 0, height = 0;
  Format format = Format::kRGB565;
  bool bottomUp = false;  // y = 0 is the lowest row of the buffer
};

enum class DepthMode { kOff, kZ, kW };
// 0 never, 1 less, 2 equal, 3 less or equal, 4 greater, 5 not equal,
// 6 greater or equal, 7 always.
enum class Compare { kNever, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual, kAlways };

// How the texture and the interpolated colour make the pixel's colour.
enum class TextureBlend {
  kNone,           // the interpolated colour alone
  kModulate,       // colour = texture x diffuse; alpha = texture's when it has some, else diffuse
  kDecal,          // colour and alpha = the texture's
  kModulateAlpha,  // colour and alpha = texture x diffuse
  kShader,         // the state's shader decides
};

// One point of a primitive. s, t and q: texture coordinates multiplied by q
// (for texture unit 0 and 1); q is the perspective divisor (1/w).
struct Vertex {
  float x = 0, y = 0;
  float z = 0;     // 0 ... 1, for the z buffer
  float oow = 1;   // 1/w, for the w buffer
  float r = 0, g = 0, b = 0, a = 0;
  float fog = 0;   // 0 none ... 1 the fog colour alone
  float st[2][3] = {};
};

// A covered pixel's interpolated values; st are divided by q already (only
// those of the units the state uses are filled in). texel: with
// State::shaderTexel, the state's texture sampled at the unit's coordinates.
struct Fragment {
  float r, g, b, a;
  float oow;
  float z;
  float fog;
  float st[2][2];
  Rgba texel;
};

struct State {
  DepthMode depthMode = DepthMode::kOff;
  Compare depthCompare = Compare::kLess;
  bool depthWrite = true;
  int depthBias = 0;        // added to the stored depth value
  bool colourWrite = true;
  TextureBlend blend = TextureBlend::kNone;
  const Texture* texture = nullptr;  // unit 0; texture coordinates are in texels
  Rgba (*shader)(const Fragment&, void* context) = nullptr;  // with TextureBlend::kShader
  void* shaderContext = nullptr;
  // With TextureBlend::kShader: the texture units whose coordinates the
  // shader reads (bit 0 unit 0, bit 1 unit 1); the others are not
  // interpolated.
  unsigned shaderUnits = 3;
  // With TextureBlend::kShader: the rasteriser samples `texture` (white
  // without one) at unit textureUnit's coordinates into Fragment::texel.
  bool shaderTexel = false;
  int textureUnit = 0;
  bool flat = false;        // every pixel takes the first vertex's colour and fog
  bool fog = false;         // mix fog colour by the interpolated fog amount
  uint32_t fogColour = 0;   // 0x00RRGGBB
  bool alphaBlend = false;  // source alpha, inverse source alpha
  // A pixel whose centre lies on an edge shared by two triangles belongs to
  // one of them only (else to both, blended twice where blending is on).
  bool fillRule = false;
  // Ordered dither (4 x 4) of the colour before it is packed into the
  // target's bits, so that values between two steps of the format show as a
  // mix of both rather than as bands.
  bool dither = false;
  bool alphaTest = false;   // drop pixels whose alpha is not above alphaReference
  float alphaReference = 0;
};

// The depth value a fragment is tested and stored with.
SOFTGPU_API uint16_t DepthValue(DepthMode mode, const Fragment& f);

SOFTGPU_API void Triangle(const Target& target, const State& state, const Vertex& a, const Vertex& b,
                          const Vertex& c);
SOFTGPU_API void Point(const Target& target, const State& state, const Vertex& v);
SOFTGPU_API void Line(const Target& target, const State& state, const Vertex& a, const Vertex& b);
// A fan over vertices 0, i - 1, i.
SOFTGPU_API void Fan(const Target& target, const State& state, const Vertex* v, int count);

// Whether pixels are drawn eight at a time (with AVX2, where the processor
// has it) or four at a time; the pictures are the same either way. Wide on
// by default, off where the environment sets VELTARO_SOFTGPU_NARROW=1.
// Returns whether the eight-pixel paths are now in use.
SOFTGPU_API bool SetWideSpans(bool on);

// count 16-bit words from p (any alignment) set to value, as clears fill
// colour and depth buffers.
SOFTGPU_API void Fill16(uint8_t* p, size_t count, uint16_t value);

}  // namespace softgpu
