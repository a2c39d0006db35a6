// The render interface: the abstract renderer that owns one device of the 3D
// library, receives every callback of that device as a virtual operation and
// adds the renderer-level services of the engine (mode, window size, gamma,
// fade colour, gradient, fonts, loading picture, screenshots).
//
// The renderers of korvel and of the plug-ins derive from this class, so the
// order of the virtual operations below and their arguments are an interface
// between separately built libraries: never reorder, insert or remove one.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "g3/g3.h"
#include "platform/render_types.h"

struct FontTables;

class KORVEL_API CRender {
 protected:
  // Makes the device, points its user pointer at this renderer and routes
  // its 13 callbacks to the virtual operations. Only derived classes build.
  CRender();

  // The device's callbacks. Each base operation calls the callback the
  // device had before construction, with the device's previous user
  // pointer, and answers its result (0 for callbacks without one).
  virtual void SetContext();
  virtual void DisposeContext(long context);

 public:
  virtual int DrawLists(G3BandLists* lists);
  virtual int ShowFrame();
  virtual int BeginFrame();
  virtual int EndFrame();
  // flags: G3CLEAR_COLOR (0x4000) and/or G3CLEAR_DEPTH (0x100); rgb: three
  // bytes red, green, blue.
  virtual int ClearBuffers(int flags, const unsigned char* rgb);
  virtual int StateChanged();
  virtual TexCacheEntry* CreateTexture(int sizeClass, int width, int height, int bitsPerTexel,
                                       unsigned char* pixels, int flags, double scale);
  virtual bool LoadTextureLevel(TexCacheEntry* texture, int level);
  virtual void FreeTextureLevel(TexCacheEntry* texture, int level);
  // Whether the device wants the library's large colour-lookup table; when
  // it does, *format receives the table's format code.
  virtual bool QueryClutTable(int* format);

  // Puts the original destroy callback back and disposes the device.
  virtual ~CRender();

  // The renderer-level services.
  // A new 3D-library context for the mode (a G3Context* as a long); 0 on
  // failure.
  virtual long NewContext(const CScreenMode& mode) = 0;
  virtual unsigned char Activate();
  virtual unsigned char Deactivate();
  // The number of modes offered; with an array, the modes written into it.
  virtual long GetResolutions(CScreenMode* modes) = 0;
  virtual void GetResolution(CScreenMode& mode);
  virtual void GetWindowSize(CSizex& size);
  virtual void SetWindowSize(CSizex size);
  virtual void SetCapturePrefix(const str& prefix);
  // Writes a screenshot; false when no file was written.
  virtual unsigned char CaptureScreen();
  virtual void SetGamma(int colourTable, float gamma);
  // colour: bytes red, green, blue, alpha in memory order (red the low byte).
  virtual void SetFadeColor(int colourTable, uint32_t colour);
  virtual void SetGradient(unsigned char on, const uint32_t* corners);
  virtual unsigned char NewFontTable(FontTables* tables);
  virtual unsigned char IsSoftware();
  virtual void ShowLoadingImage();
  virtual void SetLoadingProgress(int step);
  virtual void ClearLoadingImage();

  CRender(const CRender&) = delete;
  CRender& operator=(const CRender&) = delete;

  // The loading-image buffers hold memory from malloc; ClearLoadingImage
  // frees them with free.

  // The device this renderer owns (null only when it could not be made).
  G3Device* GetDevice() const { return m_device; }
  // Frames begun so far, and the residency statistics of the current frame.
  int32_t GetFrameCount() const { return m_frameCount; }
  const uint32_t* GetLevelsResident() const { return m_levelsResident; }
  uint32_t GetBytesResident() const { return m_bytesResident; }

 protected:
  G3Device* m_device;
  void* m_savedUser;
  G3ContextCurrentFn m_savedContextCurrent;
  G3DestroyFn m_savedDestroy;
  G3ContextDisposedFn m_savedContextDisposed;
  G3DrawListsFn m_savedDrawLists;
  G3ShowFrameFn m_savedShowFrame;
  G3BeginFrameFn m_savedBeginFrame;
  G3EndFrameFn m_savedEndFrame;
  G3ClearFn m_savedClear;
  G3StateFn m_savedStateChanged;
  G3CreateTextureFn m_savedCreateTexture;
  G3LoadLevelFn m_savedLoadLevel;
  G3FreeLevelFn m_savedFreeLevel;
  G3TexFormatFn m_savedTexFormat;
  CScreenMode m_resolution;
  CSizex m_windowSize;
  void* m_loadingImage[2];
  str m_capturePrefix;
  int32_t m_frameCount;
  // Texture levels of 16, 32, 64, 128 and 256 texels square made resident
  // in the current frame, and their bytes (kept by hardware renderers).
  uint32_t m_levelsResident[5];
  uint32_t m_bytesResident;

 private:
  // Frees both loading-image buffers (the destructor cannot call the
  // virtual ClearLoadingImage of a derived class).
  void ClearLoadingImageBuffers();
  friend struct CRenderHooks;
};
