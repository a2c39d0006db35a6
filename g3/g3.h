// The 3D library: library state, render devices, contexts, matrices, the
// command batch, immediate drawing, display lists, lights and fog.
//
// Conventions: matrices are 4 x 4 doubles by rows and points are row vectors
// (p' = p * M, translation in the last row); a new transform applies to
// vertices before the current one. Projections map the view volume to
// 0 <= x, y, z <= w (x right, y up, depth near to far). Drawing is deferred:
// calls queue commands, and every call that changes a matrix, the projection,
// the context or the device tables first executes the pending batch (or
// copies it into the display list being recorded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/korvel_api.h"
#include "g3/g3_bands.h"
#include "g3/g3_texture.h"

// How far inside the viewport's right and bottom edges screen coordinates
// are kept, so that a point on the edge falls in the last pixel.
constexpr double kG3EdgeInset = 0.000001;

struct HeapPool;
struct G3Context;
struct G3Device;
struct G3SwFace;
struct G3Edge;
struct SmMatrix;
class str;

// ---------------------------------------------------------------------------
// Batch records

struct G3Command {
  uint16_t opcode;
  uint16_t arg;
};
static_assert(sizeof(G3Command) == 4, "a batch command is two 16-bit words");

// A vertex as callers write it into the vertex buffer (32 bytes).
struct G3Vertex {
  float x, y, z;
  float nx, ny, nz;  // normal of a lit vertex; nx is the intensity of an unlit one
  float s, t;        // texture coordinates (software device, untextured: intensity, 0)
};
static_assert(sizeof(G3Vertex) == 32, "callers and devices step through vertices 32 bytes at a time");
static_assert(offsetof(G3Vertex, s) == 24, "the texture coordinates close the vertex");

// Clip-code bits of a transformed vertex.
enum : uint32_t {
  G3CLIP_XLO = 0x01,  // x < 0
  G3CLIP_XHI = 0x02,  // x > w
  G3CLIP_YLO = 0x04,  // y < 0
  G3CLIP_YHI = 0x08,  // y > w
  G3CLIP_ZLO = 0x10,  // z < 0 (near)
  G3CLIP_ZHI = 0x20,  // z > w (far)
};
typedef uint32_t ClipCode;

// A transformed vertex (64 bytes).
struct G3ClipVertex {
  double x, y, z, w;
  double fog;    // fog or light value
  double light;  // intensity
  float s, t;
  ClipCode code;
};
static_assert(sizeof(G3ClipVertex) == 64, "the clipper and the device paths read 64-byte vertices");
static_assert(offsetof(G3ClipVertex, s) == 48 && offsetof(G3ClipVertex, code) == 56,
              "texture coordinates and the clip code follow the six doubles");

// Opcodes of the batch.
enum : uint16_t {
  G3OP_POLYGON = 0,
  G3OP_POINTS = 3,
  G3OP_INTENSITY = 4,
  G3OP_LINEWIDTH = 5,
  G3OP_BLEND = 6,
  G3OP_SHADEINDEX = 7,
  G3OP_TEXTURE = 8,
  G3OP_LIGHTID = 9,
  G3OP_LIGHTSLOT = 10,
  G3OP_FLAG11 = 11,
  G3OP_LIT = 12,
  G3OP_BILINEAR = 13,
  G3OP_BANDDEPTHCLEAR = 15,
  G3OP_COLOR_RG = 0x4000,
  G3OP_COLOR_B = 0x4001,
  G3OP_POLYLINE2D = 0x4002,
  G3OP_RECT2D = 0x4003,
  G3OP_SPRITE2D = 0x4004,
};

// The 2-D overlay list. Items start with {next, kind}; x and y carry the
// screen scale but are not divided by w.
struct G3Item2D {
  G3Item2D* next;
  uint32_t kind;  // 0x4000 colour, 0x4002 segment, 0x4003 rectangle, 0x4004 sprite
};
struct G3Item2DColor {
  G3Item2D head;
  uint8_t red, green, blue, intensity;
};
struct G3Item2DSegment {  // also the rectangle: two opposite corners
  G3Item2D head;
  float x0, y0, z0, w0;
  float x1, y1, z1, w1;
};
struct G3Item2DSprite {
  G3Item2D head;
  float x, y, z, w;
  int32_t hotx, hoty, width, height, pitch;
  const uint8_t* bits;  // one bit per pixel, rows of `pitch` bytes
};

// Sprite commands carry their words after the opcode: hot-spot x, hot-spot
// y, width, height, bytes per row, and the bit pointer in two words.
enum : int { G3_SPRITE_WORDS = 7 };

// ---------------------------------------------------------------------------
// Lights, fog/colour states

struct G3Light {
  double ambient;
  double intensity;
  double dir[3];     // direction scaled by the intensity
  double eyedir[3];  // the same in eye space, set when the light is bound
};

struct G3FogState {
  double projnear, projfar;
  uint8_t fogcolor[3];
  uint8_t extra;
  uint8_t zero[4];
  double fognear, fogfar;
  int32_t fogmode;
  uint8_t clearcolor[3];
};

// Fog modes.
enum : int32_t { G3FOG_LINEAR = 2, G3FOG_EXP = 3 };

// ---------------------------------------------------------------------------
// Render devices

typedef void (*G3ContextCurrentFn)(void* user);
typedef void (*G3DestroyFn)(void* user);
typedef void (*G3ContextDisposedFn)(void* user, G3Context* ctx);
typedef void (*G3DrawListsFn)(void* user, G3BandLists* lists);
typedef void (*G3ShowFrameFn)(void* user);
typedef void (*G3BeginFrameFn)(void* user);
typedef void (*G3EndFrameFn)(void* user);
typedef void (*G3ClearFn)(void* user, uint32_t flags, const uint8_t* rgb);
typedef void (*G3StateFn)(void* user);
typedef TexCacheEntry* (*G3CreateTextureFn)(void* user, int sizeclass, int width, int height,
                                             int bpp, uint8_t* pixels, uint32_t loadflags,
                                             double measure);
typedef uint8_t (*G3LoadLevelFn)(void* user, TexCacheEntry* tex, int level);
typedef void (*G3FreeLevelFn)(void* user, TexCacheEntry* tex, int level);
typedef uint8_t (*G3TexFormatFn)(void* user, uint32_t* code);

// Clear flags.
enum : uint32_t { G3CLEAR_COLOR = 0x4000, G3CLEAR_DEPTH = 0x100 };

struct KORVEL_API G3Device {
  void* cluts[16];
  G3Light* lights[64];
  TexCacheEntry* textures[651];
  str* names[651];
  uint8_t colors[651][3];
  void* user;
  char signature[8];  // not terminated when all 8 are used
  uint8_t software;
  uint8_t zbuffer;
  uint32_t dirfile, datafile;  // cache file handles, 0 until opened
  std::multimap<uint32_t, TexDirRecord*> directory;
  uint32_t directorycount;
  uint32_t frame;  // counts g3showframe calls

  G3ContextCurrentFn contextcurrent;
  G3DestroyFn destroy;
  G3ContextDisposedFn contextdisposed;
  G3DrawListsFn drawlists;
  G3ShowFrameFn showframe;
  G3BeginFrameFn beginframe;
  G3EndFrameFn endframe;
  G3ClearFn clear;
  G3StateFn statechanged;
  G3CreateTextureFn createtexture;
  G3LoadLevelFn loadlevel;
  G3FreeLevelFn freelevel;
  G3TexFormatFn texformat;

  // The texture directory: records of a key in directory order.
  TexDirRecord* FindDirRecord(uint32_t key, uint32_t clutkey);
  TexDirRecord* AddDirRecord(uint32_t key, uint32_t clutkey, uint32_t offset,
                             const uint8_t* image88);
};

// ---------------------------------------------------------------------------
// Contexts

struct G3Context {
  uint8_t* pixels;
  int32_t pitch;
  int32_t width, height;
  int32_t depth;
  uint8_t* ownbuffer;
  G3Device* device;
  uint8_t depthbits;
  uint8_t background[3];
  uint8_t color2d[3];
  uint8_t intensity;
  float attrs[5];
  int32_t texture;
  int32_t lights[8];
  int32_t clut;
  int32_t linewidth;
  double stack[16][4][4];
  int32_t stackdepth;
  double projection[4][4];
  double texturetransform[4][4];
  double combined[4][4];
  int16_t viewport[4];  // x0, x1, y0, y1
  uint8_t lit, flag11, bilinear;
  uint8_t creationflag;
  uint8_t bandfog;
  uint8_t texturetransformoff;
  uint8_t blendmode;
  uint8_t shadeindex;
  // A 2-D transform of the projected points (pixels), folded into the
  // combined matrix while on.
  uint8_t screentransformon;
  double screentransform[4][4];
};

// ---------------------------------------------------------------------------
// The library state

enum : int {
  G3_BATCH_COMMANDS = 288,
  G3_BATCH_VERTICES = 96,
  G3_BATCH_VERTEX_LIMIT = 64,
  G3_MAX_PRIMITIVE = 32,
  G3_C1_RECORDS = 480,
  G3_MAX_BANDS = 16,
  G3_MAX_STATES = 256,
  G3_LINES = 1280,
  G3_SHADE_RAMP = 650,
};

// Size of the frame arena and its usable part: 4,000,000 bytes for faces,
// edges and 2-D items, and the room of the software device's two span
// blocks (200 runs of 16 bytes each per line) for the tallest frame.
enum : size_t {
  G3_ARENA_SPAN_ROOM = 2 * 1280 * 200 * 16,
  G3_ARENA_SIZE = 4000000 + G3_ARENA_SPAN_ROOM,
  G3_ARENA_BLOCK = G3_ARENA_SIZE + 10,
};

struct G3AlphaEntry {
  G3DeviceFace* face;
  float key;
};

struct G3BlendNode {
  G3BlendNode* next;
  G3BlendNode* prev;
  int32_t colorindex;
};

struct KORVEL_API G3Data {
  float attrs[5];  // s, t, nx, ny, nz
  G3Vertex* vtxptr;
  uint8_t matrixvalid;
  uint8_t group2d;
  uint8_t lit, flag11, bilinear;
  uint8_t cmd14;
  uint8_t software;
  uint8_t recording;
  uint8_t uploads, cachereset;
  uint8_t banddepthclear;
  uint8_t blendmode, shadeindex, linewidth;

  G3Command commands[G3_BATCH_COMMANDS];
  G3Command* cmdptr;
  G3Command* cmdlimit;  // address of the 288th command
  G3Vertex* beginmark;
  G3Vertex* vtxlimit;   // address of vertex 64
  uint8_t* c1ptr;       // write position of the record area
  // The record area (never used) and the transformed vertices (scratch
  // between executions) follow the vertex buffer directly, so a caller that
  // writes a primitive of up to 255 vertices past the 64th lands in them
  // rather than in live state; the end-of-primitive calls refuse it.
  G3Vertex vertices[G3_BATCH_VERTICES];
  uint8_t c1records[G3_C1_RECORDS][12];
  G3ClipVertex clipvertices[G3_BATCH_VERTICES];
  G3ClipVertex* clipptrs[G3_BATCH_VERTICES];

  uint8_t* bitlists[256];
  uint8_t rightmasks[9];
  uint32_t swbandword;
  uint8_t color2d[3];
  uint8_t intensity;
  int32_t texture;
  int32_t lightids[8];  // by position of the active list
  int32_t clut, clutkey;
  double depthbias;
  G3Context* context;
  int32_t vpwidth, vpheight;
  // The viewport's size less kG3EdgeInset: screen coordinates stay just
  // inside the right and bottom edges.
  double sx, sy;

  double banddist[G3_MAX_BANDS];
  int32_t bandcount;
  double bandratio[G3_MAX_BANDS];
  double bandnear[G3_MAX_BANDS];
  double bandfar[G3_MAX_BANDS];
  int32_t validbands;
  int32_t highestbands;

  double identity[4][4];
  float numbers[G3_LINES];
  float reciprocals[G3_LINES];
  double depthbiastable[4];
  void* opaqueruns[G3_LINES];
  void* translucentruns[G3_LINES];
  int32_t ditherthresholds[16];
  int32_t ditherstep[16];
  uint8_t* shadetables[5];
  void* colormapindex;
  G3Edge* lineedges[G3_LINES];
  uint8_t linemarks[G3_LINES];
  G3Item2D* head2d;
  G3Item2D* tail2d;
  int32_t stateindex;
  int32_t statecount;
  G3FogState states[G3_MAX_STATES];
  G3DeviceFace** bandtables[G3_MAX_BANDS];  // hardware devices: 652 heads per band
  G3SwFace* swbuckets[G3_MAX_BANDS][G3_TEXTURE_SLOTS * 5];
  uint8_t visibilitydone;
  void* listhead;
  void** listlink;
  int32_t palettebuilding, palettepass;
  float* histogram;  // 64 x 64 x 64 cell weights while a palette is built

  uint8_t* inversecolormap;
  uint8_t remaps[64][256];
  uint8_t* blendmaps[256];
  G3BlendNode* blendlist;

  G3Device* texdevice;
  void* cluts[16];
  G3Light* lights[64];
  TexCacheEntry* textures[651];
  TexCacheEntry* savedshaderamp;
  str* names[651];
  uint8_t colors[651][3];

  double sizeclasses[5][2];
  uint32_t texbudget;
  int32_t translucentlimit;
  G3AlphaEntry* translucent;
  TexCache* texcache;
  TexCacheEntry* boundtexture;

  G3Light* active[9];  // records by position, ended by a null
  int32_t lightid;     // light id register of command 9
  int32_t lightorder[8];  // slot -> position

  int32_t lodepoch;
  float lodthreshold;
  float lodscale;

  uint8_t fogcolor[3];
  double fognear, fogfar, fogrange, fogrecip;
  int32_t fogmode;
  uint8_t clearcolor[3];
  double projnear, projfar;

  uint8_t* arenastart;
  uint8_t* arenaend;
  uint8_t* arenaup;
  uint8_t* arenadown;
  uint8_t* arenalowest;

  HeapPool* generalpool;
  HeapPool* texturepool;
  char cachename[256];

  // Working limits met in the current frame (one report per frame each).
  uint32_t overflowreported;
  // Refused primitives are reported once per use of the library.
  uint8_t primitivereported;

  // Sets the load values and frees both pools when they exist.
  void Reset();
};

KORVEL_API extern G3Data g3;

// Bits of G3Data::overflowreported.
enum : uint32_t {
  G3OVER_ARENA = 0x01,
  G3OVER_PRIMITIVE = 0x02,
  G3OVER_CLIP = 0x04,
  G3OVER_STACK = 0x08,
  G3OVER_BANDS = 0x10,
  G3OVER_TRANSLUCENT = 0x20,
  G3OVER_VERTICES = 0x40,
};

extern "C" {

// Library
KORVEL_API void g3init(uint32_t texbudget, uint16_t translucentlimit, const char* cachename);
KORVEL_API void g3exit(void);
KORVEL_API G3Data* g3getdata(void);
KORVEL_API void g3gettexsize(int sizeclass, int* width, int* height);
KORVEL_API void g3loadtexture(TexCacheEntry* entry, int level);

// Devices
KORVEL_API G3Device* g3newdevice(void);
KORVEL_API void g3disposedevice(G3Device* dev);
KORVEL_API void* g3setdeviceuserdata(G3Device* dev, void* user);
KORVEL_API char* g3setenginesignature(G3Device* dev, const char* sig);
KORVEL_API char* g3getenginesignature(G3Device* dev);
KORVEL_API uint8_t g3setsoftwaredevice(G3Device* dev, uint8_t flag);
KORVEL_API uint8_t g3setzbuffering(G3Device* dev, uint8_t flag);
KORVEL_API G3ContextCurrentFn g3setcontextcallback(G3Device* dev, G3ContextCurrentFn fn);
KORVEL_API G3DestroyFn g3setdestroycallback(G3Device* dev, G3DestroyFn fn);
KORVEL_API G3ContextDisposedFn g3setdisposecallback(G3Device* dev, G3ContextDisposedFn fn);
KORVEL_API G3DrawListsFn g3setdrawlistscallback(G3Device* dev, G3DrawListsFn fn);
KORVEL_API G3ShowFrameFn g3setshowframecallback(G3Device* dev, G3ShowFrameFn fn);
KORVEL_API G3BeginFrameFn g3setbeginframecallback(G3Device* dev, G3BeginFrameFn fn);
KORVEL_API G3EndFrameFn g3setendframecallback(G3Device* dev, G3EndFrameFn fn);
KORVEL_API G3ClearFn g3setclearcallback(G3Device* dev, G3ClearFn fn);
KORVEL_API G3StateFn g3setstatecallback(G3Device* dev, G3StateFn fn);
KORVEL_API G3CreateTextureFn g3setcreatetexturecallback(G3Device* dev, G3CreateTextureFn fn);
KORVEL_API G3LoadLevelFn g3setloadlevelcallback(G3Device* dev, G3LoadLevelFn fn);
KORVEL_API G3FreeLevelFn g3setfreelevelcallback(G3Device* dev, G3FreeLevelFn fn);
KORVEL_API G3TexFormatFn g3settexformatcallback(G3Device* dev, G3TexFormatFn fn);
KORVEL_API G3Device* g3selectdevice(G3Device* dev);

// Contexts
KORVEL_API G3Context* g3newcontext(G3Device* dev, uint8_t* pixels, int32_t pitch, int32_t width,
                                   int32_t height, int32_t depth, uint8_t depthbits,
                                   uint8_t flag);
KORVEL_API G3Context* g3newcontextbuffer(G3Device* dev, int32_t width, int32_t height,
                                         int32_t depth);
KORVEL_API void g3disposecontext(G3Context* ctx);
KORVEL_API G3Context* g3setcontext(G3Context* ctx);
KORVEL_API G3Context* g3getcontext(void);
KORVEL_API void g3setcontextbuffer(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                                   int32_t depth);
KORVEL_API void g3setbandfog(uint8_t on);
KORVEL_API uint8_t g3issoftwaredevice(void);
KORVEL_API void g3updatestate(void);

// Bands and level of detail
KORVEL_API void g3setclipbands(int32_t count, const double* distances);
KORVEL_API void g3computebandratios(void);
KORVEL_API void g3setbanddepthclear(uint8_t on);
KORVEL_API int32_t g3setlodthreshold(double threshold);
KORVEL_API void g3setlodscale(double scale);

// Frames
KORVEL_API void g3beginframe(void);
KORVEL_API void g3clear(uint32_t flags);
KORVEL_API void g3drawframe(void);
KORVEL_API void g3showframe(void);
KORVEL_API void g3endframe(void);

// Matrices
KORVEL_API void g3loadidentity(void);
KORVEL_API void g3loadfloatmatrix(const SmMatrix* m);
KORVEL_API void g3multfloatmatrix(const SmMatrix* m);
KORVEL_API void g3multmatrix(const double* m16);
KORVEL_API void g3rotx(double degrees);
KORVEL_API void g3roty(double degrees);
KORVEL_API void g3rotz(double degrees);
KORVEL_API void g3translate(double x, double y, double z);
KORVEL_API void g3scale(double x, double y, double z);
KORVEL_API void g3pushmatrix(void);
KORVEL_API void g3popmatrix(void);
KORVEL_API void g3getmatrix(double* m16);
KORVEL_API void g3getfloatmatrix(SmMatrix* m);
KORVEL_API void g3ortho(double l, double r, double b, double t, double n, double f);
KORVEL_API void g3frustum(double l, double r, double b, double t, double n, double f);
KORVEL_API void g3perspective(double fovy, double aspect, double n, double f);
KORVEL_API void g3setprojection(const double* m16, double n, double f);
KORVEL_API void g3getprojection(double* m16, double* n, double* f);
KORVEL_API void g3setviewport(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
KORVEL_API void g3getviewport(int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1);
KORVEL_API void g3settexturetransform(const SmMatrix* m);
// A 2-D transform of the projected screen points in pixels: the upper-left
// 2x2 of m turns and scales them, its translation's x and y move them.
KORVEL_API void g3setscreentransform(const SmMatrix* m);
KORVEL_API void g3clearscreentransform(void);
KORVEL_API void g3cleartexturetransform(void);

// Transform
KORVEL_API const uint8_t* g3transformvertices(G3Data* state, int32_t count, const G3Vertex* in,
                                              G3ClipVertex* out, int32_t c1count,
                                              const uint8_t* c1in, uint8_t* c1out);
KORVEL_API void g3transformdirection(const double* in, const double m[4][4], double* out);

// Batch
KORVEL_API void g3resetbatch(void);
KORVEL_API void g3flushbatch(void);
KORVEL_API void g3executebatch(int32_t ncommands, const G3Command* commands, int32_t nvertices,
                               const G3Vertex* vertices, int32_t nrecords,
                               const uint8_t* records);
KORVEL_API void g3flushtolist(int32_t ncommands, const G3Command* commands, int32_t nvertices,
                              const G3Vertex* vertices, int32_t nrecords,
                              const uint8_t* records);

// Immediate drawing
KORVEL_API void g3begin(void);
KORVEL_API void g3endpolygon(void);
KORVEL_API void g3endlines(void);
KORVEL_API void g3end2dpolygon(void);
KORVEL_API void g3draw2dline(double x1, double y1, double z1, double x2, double y2, double z2);
KORVEL_API void g3draw2dsegment(double x1, double y1, double z1, double x2, double y2,
                                double z2);
KORVEL_API void g3draw2dsprite(double x, double y, double z, int32_t width, int32_t height,
                               int32_t hotx, int32_t hoty, int32_t pitch, const uint8_t* bits);
KORVEL_API void g3setintensity(double v);
KORVEL_API void g3setintensitylevel(uint16_t level);
KORVEL_API void g3color(uint8_t red, uint8_t green, uint8_t blue);
KORVEL_API void g3setlinewidth(int32_t index);
KORVEL_API void g3setshadeindex(int32_t index);
KORVEL_API void g3setlit(uint8_t on);
KORVEL_API void g3bilinear(uint8_t on);
KORVEL_API void g3resetdrawstate(void);
KORVEL_API void g3texbind(int32_t id);

// Display lists
KORVEL_API void g3newlist(void);
KORVEL_API void* g3endlist(void);
KORVEL_API void g3calllist(void* list);
KORVEL_API void g3deletelist(void* list);

// Lights and fog
KORVEL_API void g3lightdef(int32_t id, double ambient, double intensity, const double* dir);
KORVEL_API void g3lightbind(int32_t id, int32_t slot);
KORVEL_API void g3lightunbind(int32_t id);
KORVEL_API int32_t g3getlightbinding(int32_t slot);
KORVEL_API void g3bindlightslot(int32_t id, int32_t slot);
KORVEL_API void g3fog(double fognear, double fogfar, int32_t mode, uint8_t red, uint8_t green,
                      uint8_t blue);
KORVEL_API void g3getfogrange(double* fognear, double* fogfar);
KORVEL_API int32_t g3getfogmode(void);
KORVEL_API void g3getfogcolor(uint8_t* rgb);
KORVEL_API void g3setclearcolor(uint8_t red, uint8_t green, uint8_t blue);
KORVEL_API int32_t g3computefogbands(int32_t count, double* distances);

// Device paths
KORVEL_API void g3clippolygonz(int32_t count, ClipCode orcode, G3ClipVertex** v, int32_t side);
KORVEL_API void g3clippolygonnoz(int32_t count, ClipCode orcode, G3ClipVertex** v,
                                 int32_t side);
KORVEL_API void g3clippoints(int32_t count, G3ClipVertex** v);
KORVEL_API double g3polygonarea(int32_t count, G3ClipVertex* const* v);

// The software face path: clipping and points (g3/swclip.cpp), band drawing
// (g3/swdraw.cpp) and textures (g3/swtexture.cpp).
KORVEL_API void g3swclippolygon(int32_t count, ClipCode orcode, G3ClipVertex** v, int32_t side);
KORVEL_API void g3swpoints(int32_t count, G3ClipVertex** v);
KORVEL_API void g3swdrawlists(void* user, G3BandLists* lists);
KORVEL_API TexCacheEntry* g3swcreatetexture(void* user, int sizeclass, int width, int height,
                                            int bpp, uint8_t* pixels, uint32_t loadflags,
                                            double measure);
KORVEL_API uint8_t g3swtextureformat(void* user, uint32_t* code);

}  // extern "C"

// Frame arena: per-frame working memory, reset by g3drawframe. Both return
// null (reported once per frame) when the arena has no room left.
void* g3arenaalloc(size_t bytes);
void* g3arenaallochigh(size_t bytes);
// Gives back the most recent g3arenaalloc block.
void g3arenarelease(void* block);

// Reports a working limit once per frame.
void g3reportlimit(uint32_t bit, const char* what);

// Queues one state command; flushes the batch when its command room is full.
void g3queuestate(uint16_t op, uint16_t arg);

// Shared clipping for the polygon paths: clips against the planes in
// `orcode`, cuts at the band planes and calls `emit` for every piece with
// its band and the clipped polygon's area in square pixels.
typedef void (*G3PieceFn)(int band, int count, G3ClipVertex** v, double area, int nearpiece);
void g3clipandcut(int32_t count, ClipCode orcode, G3ClipVertex** v, G3PieceFn emit);

// Distance of a vertex from the view-volume plane of one clip-code bit
// (G3CLIP_XLO ... G3CLIP_ZHI), positive on the inside.
double g3clipdistance(const G3ClipVertex& v, ClipCode plane);
// The vertex a fraction t of the way from o to i, every attribute mixed;
// its clip code is 0.
G3ClipVertex g3clipmix(const G3ClipVertex& o, const G3ClipVertex& i, double t);

// Recomputes a context's combined matrix (modelview times projection).
void g3updatecombined(G3Context* ctx);

// Size class chosen by the per-texture rule.
int g3texlodclass(TexCacheEntry* tex);
// Size class by the per-face rule: how fast the texture coordinates change
// over the screen at the vertex nearest the eye (gn, un, vn), from the sums
// of G, U and V over the polygon's edges, against the area it is divided by.
int g3perfaceclass(double sxG, double syG, double sxU, double syU, double sxV, double syV,
                   double gn, double un, double vn, double area);
