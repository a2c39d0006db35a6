// A Glide 2.x library of our own. The calls keep the names, arguments and
// constant values of the Glide 2.x programming interface; behind them sits a
// software board: texture memory of each texture unit (TMU) at its real size,
// two 16-bit RGB 565 colour buffers and a 16-bit W depth buffer, the combine,
// blend, fog and depth state, and a rasteriser that draws into the back
// buffer. grBufferSwap shows the front buffer in the host window.
//
// The board is described by the environment variable VELTARO_GLIDE_BOARD,
// read by grSstQueryBoards and grSstQueryHardware:
//   "none"                      no board
//   "type=3,fb=12,tmus=2,tmuram=4,rev=2,sli=0"
// (type 0 Voodoo, 1 SST96, 2 AT3D, 3 Voodoo2; fb and tmuram in megabytes;
// any key left out keeps the default, which is the board above).
#pragma once

#include <cstdint>

#include "port/win32/win32.h"

#if defined(PORT_GLIDE_BUILD)
#define GLIDE_API __attribute__((visibility("default")))
#else
#define GLIDE_API
#endif

typedef int FxBool;
typedef uint32_t FxU32;
typedef int32_t FxI32;
typedef uint8_t FxU8;
typedef uint16_t FxU16;
typedef int16_t FxI16;
typedef FxU32 GrColor_t;
typedef FxU8 GrAlpha_t;
typedef FxU8 GrFog_t;
typedef FxI32 GrChipID_t;

// The hardware configuration record, as the query functions fill it.
enum GrSstType : int32_t {
  GR_SSTTYPE_VOODOO = 0,
  GR_SSTTYPE_SST96 = 1,
  GR_SSTTYPE_AT3D = 2,
  GR_SSTTYPE_Voodoo2 = 3,
};
struct GrTMUConfig_t {
  int32_t tmuRev;
  int32_t tmuRam;
};
struct GrVoodooConfig_t {
  int32_t fbRam;  // frame-buffer memory in megabytes
  int32_t fbiRev;
  int32_t nTexelfx;
  FxBool sliDetect;
  GrTMUConfig_t tmuConfig[2];
};
typedef GrVoodooConfig_t GrVoodoo2Config_t;
struct GrSst96Config_t {
  int32_t fbRam;
  int32_t nTexelfx;
  GrTMUConfig_t tmuConfig;
};
struct GrAT3DConfig_t {
  int32_t rev;
};
struct GrHwConfiguration {
  int32_t num_sst;
  struct {
    GrSstType type;
    union {
      GrVoodooConfig_t VoodooConfig;
      GrSst96Config_t SST96Config;
      GrAT3DConfig_t AT3DConfig;
      GrVoodoo2Config_t Voodoo2Config;
    } sstBoard;
  } SSTs[4];
};
static_assert(sizeof(GrHwConfiguration) == 148, "the configuration record is 148 bytes");

constexpr int GLIDE_NUM_TMU = 2;
struct GrTmuVertex {
  float sow, tow, oow;
};
struct GrVertex {
  float x, y, z;
  float r, g, b;
  float ooz;
  float a;
  float oow;
  GrTmuVertex tmuvtx[GLIDE_NUM_TMU];
};

// Texture levels: 0 = 256 ... 8 = 1 texels on the long side.
typedef FxI32 GrLOD_t;
typedef FxI32 GrAspectRatio_t;  // 3 = 1:1
typedef FxI32 GrTextureFormat_t;
enum : int32_t {
  GR_TEXFMT_RGB_565 = 10,
  GR_TEXFMT_ARGB_1555 = 11,
  GR_TEXFMT_ARGB_4444 = 12,
  GR_TEXFMT_ALPHA_INTENSITY_88 = 13,
};
struct GrTexInfo {
  GrLOD_t smallLod;
  GrLOD_t largeLod;
  GrAspectRatio_t aspectRatio;
  GrTextureFormat_t format;
  void* data;
};

struct GrLfbInfo_t {
  int size;
  void* lfbPtr;
  FxU32 strideInBytes;
  FxI32 writeMode;
  FxI32 origin;
};

extern "C" {
// Set-up and control.
GLIDE_API void grGlideInit();
GLIDE_API void grGlideShutdown();
GLIDE_API FxBool grSstQueryBoards(GrHwConfiguration* hw);
GLIDE_API FxBool grSstQueryHardware(GrHwConfiguration* hw);
GLIDE_API void grSstSelect(int which);
GLIDE_API FxBool grSstWinOpen(FxU32 hwnd, FxI32 resolution, FxI32 refresh, FxI32 colourFormat,
                              FxI32 origin, int colourBuffers, int auxBuffers);
GLIDE_API void grSstWinClose();
GLIDE_API FxBool grSstControl(FxU32 code);  // 1 activate, 2 deactivate
GLIDE_API FxU32 grSstScreenWidth();
GLIDE_API FxU32 grSstScreenHeight();
// Textures.
GLIDE_API FxU32 grTexMinAddress(GrChipID_t tmu);
GLIDE_API FxU32 grTexMaxAddress(GrChipID_t tmu);
GLIDE_API FxU32 grTexCalcMemRequired(GrLOD_t smallLod, GrLOD_t largeLod, GrAspectRatio_t aspect,
                                     GrTextureFormat_t format);
GLIDE_API void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start, FxU32 evenOdd, GrTexInfo* info);
GLIDE_API void grTexSource(GrChipID_t tmu, FxU32 start, FxU32 evenOdd, GrTexInfo* info);
GLIDE_API void grTexCombine(GrChipID_t tmu, FxI32 rgbFunc, FxI32 rgbFactor, FxI32 alphaFunc,
                            FxI32 alphaFactor, FxBool rgbInvert, FxBool alphaInvert);
GLIDE_API void grTexClampMode(GrChipID_t tmu, FxI32 s, FxI32 t);
GLIDE_API void grTexFilterMode(GrChipID_t tmu, FxI32 minify, FxI32 magnify);
// Combine and blend.
GLIDE_API void grColorCombine(FxI32 func, FxI32 factor, FxI32 local, FxI32 other, FxBool invert);
GLIDE_API void grAlphaCombine(FxI32 func, FxI32 factor, FxI32 local, FxI32 other, FxBool invert);
GLIDE_API void guColorCombineFunction(FxI32 function);
GLIDE_API void guAlphaSource(FxI32 source);
GLIDE_API void grAlphaBlendFunction(FxI32 rgbSrc, FxI32 rgbDst, FxI32 alphaSrc, FxI32 alphaDst);
GLIDE_API void grConstantColorValue(GrColor_t colour);  // alpha << 24 | red << 16 | green << 8 | blue
// Fog.
GLIDE_API void grFogMode(FxI32 mode);  // 0 off, 2 table
GLIDE_API void grFogTable(const GrFog_t table[64]);
GLIDE_API void grFogColorValue(GrColor_t colour);
GLIDE_API float guFogTableIndexToW(int i);
// Depth and buffers.
GLIDE_API void grDepthBiasLevel(FxI16 level);
GLIDE_API void grDepthMask(FxBool on);
GLIDE_API void grDepthBufferMode(FxI32 mode);      // 0 off, 2 W buffer
GLIDE_API void grDepthBufferFunction(FxI32 func);  // 0 never ... 3 less or equal ... 7 always
GLIDE_API void grColorMask(FxBool rgb, FxBool alpha);
GLIDE_API void grBufferClear(GrColor_t colour, GrAlpha_t alpha, FxU16 depth);
GLIDE_API void grBufferSwap(int interval);
GLIDE_API int grBufferNumPending();
GLIDE_API void grDisableAllEffects();
GLIDE_API void grCullMode(FxI32 mode);
GLIDE_API void grGammaCorrectionValue(float gamma);
// Drawing.
GLIDE_API void grDrawPoint(const GrVertex* v);
GLIDE_API void grDrawLine(const GrVertex* a, const GrVertex* b);
GLIDE_API void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);
GLIDE_API void grDrawPolygonVertexList(int count, const GrVertex* vertices);
// Linear frame buffer: buffer 0 front, 1 back.
GLIDE_API FxBool grLfbLock(FxI32 type, FxI32 buffer, FxI32 writeMode, FxI32 origin, FxBool pipeline,
                           GrLfbInfo_t* info);
GLIDE_API FxBool grLfbUnlock(FxI32 type, FxI32 buffer);
GLIDE_API FxBool grLfbWriteRegion(FxI32 buffer, FxU32 x, FxU32 y, FxI32 srcFormat, FxU32 width,
                                  FxU32 height, FxI32 strideInBytes, const void* data);
}

// What the tests of the layer and of its users look at.
namespace glide {
struct BoardState {
  bool initialised = false;
  bool open = false;
  bool active = false;
  int width = 0, height = 0;  // of the open window (0 when closed)
  int resolution = -1;        // the code grSstWinOpen was given
  int controlCalls = 0;
  int swaps = 0;
  float gamma = 1.0f;
  int depthBias = 0;
  int fogMode = 0;
  uint8_t fogTable[64] = {};
};
GLIDE_API const BoardState& State();
// The colour buffers (0 front, 1 back), RGB 565, top row first, and the depth
// buffer (W, 0xFFFF the farthest); null while no window is open.
GLIDE_API const uint16_t* ColourBuffer(int buffer);
GLIDE_API const uint16_t* DepthBuffer();
// Texture memory of a TMU (null for a TMU the board does not have) and its size.
GLIDE_API const uint8_t* TextureMemory(int tmu, uint32_t* bytes);
// Makes grSstWinOpen fail (until cleared), for tests of the failure path.
GLIDE_API void FailNextWinOpen(bool fail);
}  // namespace glide
