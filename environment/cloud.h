// Clouds: flat textured patches (CCloud), clouds of a few camera-facing
// textured quads (CDotCloud), clouds that draw a list of quads
// (CCloudLayer), and CCloudBomb, whose SpawnClouds scatters a field of dot
// clouds. Every cloud drifts with the wind and wraps at the edge of the
// flying area; once per drawn frame the engine asks for the cloud the eye
// is in, and the screen is washed with that cloud's colour while it is.
#pragma once

#include <cstdint>
#include <deque>
#include <set>

#include "engine/gameobject.h"

class KORVEL_API CCloud : public CGameObject {
  SM_DECLARE_PERSIST(CCloud)

 public:
  CCloud();
  ~CCloud() override;

  static void FindCloudAt(SmHandle* out, const double point[3]);
  // The "CheckClouds" setting: whether the eye looks for the cloud it is in
  // (on unless set to 0); with it off the clouds also stand still.
  static bool CheckClouds();
  static void EnterCloud(SmHandle id, const double point[3]);
  static void FindCloudNear(SmHandle* out, const double point[3], double distance);
  static void LoadTextures();
  static void FreeTextures();
  static void StaticInit();
  static void StaticTerm();
  static const std::set<SmHandle>& CloudSet();
  // The fade colour last given to the renderer (R, G, B, transparency in
  // the top byte), 0xFF000000 when the fade is off.
  static uint32_t LastFadeColor();

  void SetClear();
  void SetPartlyCloudy();
  void SetCloudy();
  void SetOvercast();
  bool Contains(const double point[3]) const;
  // The wash for an eye at the point; vertical: the depth by height only.
  virtual bool InsideEffect(const double point[3], bool vertical);
  // In the cockpit view: shows the player's "cloudGlass" part tinted with
  // this cloud's colour at a transparency; false when there is no such part.
  bool TintCanopy(uint8_t transparency) const;

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;
  bool OnAlarm(CAlarm*) override { return false; }

  const uint8_t* GetColor() const { return m_color; }
  float GetHalfHeight() const { return m_halfHeight; }
  double GetHalfWidth() const { return m_halfWidth; }
  void SetHalfWidth(double w) { m_halfWidth = w; }
  int GetTexture() const { return m_texture; }

 protected:
  void Initialize();
  void SetType(int kind);

  int m_texture = 0;
  float m_halfHeight = 40.0f;
  uint8_t m_color[4] = {245, 245, 245, 100};
  double m_wind[3] = {0, 0, 0};
  float m_extent[2] = {1.0f, 1.0f};
  double m_pitch = 0;
  double m_heading = 0;
  double m_halfWidth = 500.0;
  int m_kind = 1;
};

// A cloud drawn as a list of textured quads: a layer. At initialisation an
// empty layer gets one sheet spanning its half-width (the texture repeated
// by the cloud's texture extent); AddQuad adds more. A layer placed by a
// scene database (a weather preset's) gives its half-width as cloudRadius.
class KORVEL_API CCloudLayer : public CCloud {
  SM_DECLARE_PERSIST(CCloudLayer)

 public:
  struct QuadVertex {
    double x, y, z, u, v;
  };

  CCloudLayer() = default;
  ~CCloudLayer() override;

  static void LoadTexture();
  static void FreeTexture();
  static void StaticInit();
  static void StaticTerm();
  static int GetLayerTexture();

  // Four corners in the cloud's frame, in drawing order.
  void AddQuad(const QuadVertex corners[4]);
  const std::deque<QuadVertex>& Quads() const { return m_quads; }

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void Draw(double frameFraction) override;
  // A layer's wash is always by the eye's depth in height.
  bool InsideEffect(const double point[3], bool) override { return CCloud::InsideEffect(point, true); }

 private:
  std::deque<QuadVertex> m_quads;
};

class KORVEL_API CDotCloud : public CCloud {
  SM_DECLARE_PERSIST(CDotCloud)

 public:
  struct Dot {
    double offset[3];
    double corner1[3], corner2[3], corner4[3], corner3[3];
    uint8_t color[3];
    float intensity;
    float halfWidth;
  };

  CDotCloud() = default;
  ~CDotCloud() override;

  static SmHandle Create(const SmMatrix* m, float size, int dotCount, int kind);
  static void StaticInit();
  static void StaticTerm();

  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void Draw(double frameFraction) override;
  const std::deque<Dot>& Dots() const { return m_dots; }

 private:
  void LayOut(double size, int n);
  std::deque<Dot> m_dots;
};

class KORVEL_API CCloudBomb : public CGameObject {
  SM_DECLARE_PERSIST(CCloudBomb)

 public:
  // A field of count dot clouds of sizes S/4 to 4S around a centre, within
  // a half-width; nothing on the software renderer.
  static void SpawnClouds(const double centre[3], float halfWidth, float size, int count, int kind);
  void ProcessCommands(CSmPropList* list) override;
  void PreDraw(uint8_t*, uint8_t*) override {}
  void Draw(double) override {}
};
