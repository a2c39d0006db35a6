/*
 * Routes the callbacks of one 3D-library device to the virtual operations of CRender. The
 * constructor makes the device, sets the renderer as its user pointer and swaps in the
 * CRenderHooks functions, keeping what was there before. From then on a callback goes from the
 * library to a hook, from the hook to a virtual operation, and from the base version on to the
 * saved callback with the saved user pointer. A derived renderer replaces an operation by
 * overriding it and can still reach the previous behaviour through the base.
 */
#include "platform/render.h"

#include <cstdlib>
#include <cstring>

// The device callbacks of a renderer: each receives the renderer as the
// device's user pointer and calls its virtual operation.
struct CRenderHooks {
  // The cast is exact because the constructor stores a CRender pointer as the user pointer;
  // storing a derived class's pointer instead could give a wrong address.
  static CRender* Of(void* user) { return static_cast<CRender*>(user); }
  static void ContextCurrent(void* user) { Of(user)->SetContext(); }
  // Serves a disposal that did not start in ~CRender, which puts the saved destroy callback back
  // before it disposes the device.
  static void Destroy(void* user) {
    // The device is going away under the renderer: the renderer goes too.
    // Its destructor must not dispose the device a second time.
    if (!user) return;
    CRender* r = Of(user);
    r->m_device = nullptr;
    delete r;
  }
  // The virtual interface carries the context as a long and DisposeContext casts it back, so a
  // long must be as wide as a pointer.
  static void ContextDisposed(void* user, G3Context* ctx) {
    Of(user)->DisposeContext(reinterpret_cast<long>(ctx));
  }
  static void DrawLists(void* user, G3BandLists* lists) { Of(user)->DrawLists(lists); }
  static void ShowFrame(void* user) { Of(user)->ShowFrame(); }
  // The counting sits here and not in the virtual operation, so it also happens when an override
  // does not call the base. An override already sees the new frame number and zeroed statistics.
  // Calling BeginFrame directly counts nothing.
  static void BeginFrame(void* user) {
    CRender* r = Of(user);
    ++r->m_frameCount;
    std::memset(r->m_levelsResident, 0, sizeof r->m_levelsResident);
    r->m_bytesResident = 0;
    r->BeginFrame();
  }
  static void EndFrame(void* user) { Of(user)->EndFrame(); }
  static void Clear(void* user, uint32_t flags, const uint8_t* rgb) {
    Of(user)->ClearBuffers(int(flags), rgb);
  }
  static void StateChanged(void* user) { Of(user)->StateChanged(); }
  static TexCacheEntry* CreateTexture(void* user, int sizeclass, int width, int height, int bpp,
                                      uint8_t* pixels, uint32_t loadflags, double measure) {
    return Of(user)->CreateTexture(sizeclass, width, height, bpp, pixels, int(loadflags), measure);
  }
  static uint8_t LoadLevel(void* user, TexCacheEntry* tex, int level) {
    return Of(user)->LoadTextureLevel(tex, level) ? 1 : 0;
  }
  static void FreeLevel(void* user, TexCacheEntry* tex, int level) { Of(user)->FreeTextureLevel(tex, level); }
  static uint8_t TexFormat(void* user, uint32_t* code) {
    return Of(user)->QueryClutTable(reinterpret_cast<int*>(code)) ? 1 : 0;
  }
};

CRender::CRender()
    : m_device(nullptr),
      m_savedUser(nullptr),
      m_savedContextCurrent(nullptr),
      m_savedDestroy(nullptr),
      m_savedContextDisposed(nullptr),
      m_savedDrawLists(nullptr),
      m_savedShowFrame(nullptr),
      m_savedBeginFrame(nullptr),
      m_savedEndFrame(nullptr),
      m_savedClear(nullptr),
      m_savedStateChanged(nullptr),
      m_savedCreateTexture(nullptr),
      m_savedLoadLevel(nullptr),
      m_savedFreeLevel(nullptr),
      m_savedTexFormat(nullptr),
      m_resolution{640, 480, 8},
      m_windowSize{0, 0},
      m_loadingImage{nullptr, nullptr},
      m_frameCount(0),
      m_levelsResident{0, 0, 0, 0, 0},
      m_bytesResident(0) {
  m_device = g3newdevice();
  // Without a device the saved callbacks all stay null, and each base operation tests its own
  // before calling it.
  if (!m_device) return;
  // The user pointer goes in before the hooks, so an installed hook finds this renderer behind it.
  // While the constructor runs, a virtual call still reaches the CRender version and not an
  // override.
  m_savedUser = g3setdeviceuserdata(m_device, this);
  m_savedContextCurrent = g3setcontextcallback(m_device, CRenderHooks::ContextCurrent);
  m_savedDestroy = g3setdestroycallback(m_device, CRenderHooks::Destroy);
  m_savedContextDisposed = g3setdisposecallback(m_device, CRenderHooks::ContextDisposed);
  m_savedDrawLists = g3setdrawlistscallback(m_device, CRenderHooks::DrawLists);
  m_savedShowFrame = g3setshowframecallback(m_device, CRenderHooks::ShowFrame);
  m_savedBeginFrame = g3setbeginframecallback(m_device, CRenderHooks::BeginFrame);
  m_savedEndFrame = g3setendframecallback(m_device, CRenderHooks::EndFrame);
  m_savedClear = g3setclearcallback(m_device, CRenderHooks::Clear);
  m_savedStateChanged = g3setstatecallback(m_device, CRenderHooks::StateChanged);
  m_savedCreateTexture = g3setcreatetexturecallback(m_device, CRenderHooks::CreateTexture);
  m_savedLoadLevel = g3setloadlevelcallback(m_device, CRenderHooks::LoadLevel);
  m_savedFreeLevel = g3setfreelevelcallback(m_device, CRenderHooks::FreeLevel);
  m_savedTexFormat = g3settexformatcallback(m_device, CRenderHooks::TexFormat);
  g3setsoftwaredevice(m_device, 0);
  g3setzbuffering(m_device, 1);
}

// The derived part is already destroyed here, so a virtual call would reach the CRender version.
// m_device is null when the Destroy hook started the deletion or when no device could be made.
CRender::~CRender() {
  if (m_device) {
    // Disposing the device must not delete this renderer once more.
    g3setdestroycallback(m_device, m_savedDestroy);
    G3Device* device = m_device;
    m_device = nullptr;
    // Pairs the restored destroy callback with the user pointer it was installed with, before the
    // disposal can call it.
    g3setdeviceuserdata(device, m_savedUser);
    g3disposedevice(device);
  }
  ClearLoadingImageBuffers();
}

// Can run twice, as when ClearLoadingImage is followed by the destructor: the pointers are nulled
// and free accepts null.
void CRender::ClearLoadingImageBuffers() {
  std::free(m_loadingImage[0]);
  std::free(m_loadingImage[1]);
  m_loadingImage[0] = m_loadingImage[1] = nullptr;
}

void CRender::SetContext() {
  if (m_savedContextCurrent) m_savedContextCurrent(m_savedUser);
}

void CRender::DisposeContext(long context) {
  if (m_savedContextDisposed) m_savedContextDisposed(m_savedUser, reinterpret_cast<G3Context*>(context));
}

// Answers 0 whether or not a saved callback ran, and the hook drops the result.
int CRender::DrawLists(G3BandLists* lists) {
  if (m_savedDrawLists) m_savedDrawLists(m_savedUser, lists);
  return 0;
}

int CRender::ShowFrame() {
  if (m_savedShowFrame) m_savedShowFrame(m_savedUser);
  return 0;
}

int CRender::BeginFrame() {
  if (m_savedBeginFrame) m_savedBeginFrame(m_savedUser);
  return 0;
}

int CRender::EndFrame() {
  if (m_savedEndFrame) m_savedEndFrame(m_savedUser);
  return 0;
}

int CRender::ClearBuffers(int flags, const unsigned char* rgb) {
  if (m_savedClear) m_savedClear(m_savedUser, uint32_t(flags), rgb);
  return 0;
}

int CRender::StateChanged() {
  if (m_savedStateChanged) m_savedStateChanged(m_savedUser);
  return 0;
}

TexCacheEntry* CRender::CreateTexture(int sizeClass, int width, int height, int bitsPerTexel,
                                      unsigned char* pixels, int flags, double scale) {
  if (!m_savedCreateTexture) return nullptr;
  return m_savedCreateTexture(m_savedUser, sizeClass, width, height, bitsPerTexel, pixels, uint32_t(flags),
                              scale);
}

// False means either that there is no saved callback or that it answered 0; a caller cannot tell
// the two apart.
bool CRender::LoadTextureLevel(TexCacheEntry* texture, int level) {
  return m_savedLoadLevel && m_savedLoadLevel(m_savedUser, texture, level) != 0;
}

void CRender::FreeTextureLevel(TexCacheEntry* texture, int level) {
  if (m_savedFreeLevel) m_savedFreeLevel(m_savedUser, texture, level);
}

bool CRender::QueryClutTable(int* format) {
  return m_savedTexFormat && m_savedTexFormat(m_savedUser, reinterpret_cast<uint32_t*>(format)) != 0;
}

unsigned char CRender::Activate() { return 1; }

unsigned char CRender::Deactivate() { return 1; }

// The base class does not change m_resolution after construction, so it answers 640 x 480 x 8
// until a derived renderer writes the member.
void CRender::GetResolution(CScreenMode& mode) { mode = m_resolution; }

void CRender::GetWindowSize(CSizex& size) { size = m_windowSize; }

// A repeated size returns early, so it does not set the viewport again if something else has moved
// it. The first 800 x 600 differs from the initial 0 x 0 and gives the ranges 0 to 800 and 0 to
// 600.
void CRender::SetWindowSize(CSizex size) {
  if (size.cx == m_windowSize.cx && size.cy == m_windowSize.cy) return;
  m_windowSize = size;
  g3setviewport(0, size.cx, 0, size.cy);
}

void CRender::SetCapturePrefix(const str& prefix) { m_capturePrefix = prefix; }

unsigned char CRender::CaptureScreen() { return 0; }

void CRender::SetGamma(int, float) {}

void CRender::SetFadeColor(int, uint32_t) {}

void CRender::SetGradient(unsigned char, const uint32_t*) {}

unsigned char CRender::NewFontTable(FontTables*) { return 1; }

unsigned char CRender::IsSoftware() { return 0; }

void CRender::ShowLoadingImage() {}

void CRender::SetLoadingProgress(int) {}

void CRender::ClearLoadingImage() { ClearLoadingImageBuffers(); }
