// Trails: effect objects that hang on another object and are listed on its
// property list under an identifier of their class, so that the object's
// trails can be found again. The smoke trail is an emitter point fixed on
// its owner (or standing alone) that leaves particles behind as it moves;
// they drift with the wind, rise by convection, widen and fade with age,
// and are drawn as a camera-facing textured ribbon, with an animated fire
// ribbon over its first part while the fire burns.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/gameobject.h"

class KORVEL_API CTrail : public CGameObject {
  SM_DECLARE_PERSIST(CTrail)

 public:
  CTrail() = default;
  ~CTrail() override;

  // The identifier under which the class's trails are listed on their
  // owner (0: not listed).
  virtual int32_t GetListID() const { return 0; }

  void AttachTo(SmHandle owner);
  void DetachFromOwner();
  SmHandle GetOwner() const { return m_owner; }
  // The trails listed on an owner under an identifier.
  static std::vector<SmHandle> GetTrails(SmHandle owner, int32_t listId);

 protected:
  SmHandle m_owner = 0;
  int32_t m_listId = 0;
};

class KORVEL_API CSmokeTrail : public CTrail {
  SM_DECLARE_PERSIST(CSmokeTrail)

 public:
  struct SmokeParticle {
    double position[3];
    double wind[3];
    uint32_t birth;
    float merge;
  };

  CSmokeTrail();
  ~CSmokeTrail() override;

  // A trail at a world matrix's position on an owner (0: standing alone);
  // diameter in feet, lifetime in seconds.
  static SmHandle Create(const SmMatrix* at, SmHandle owner, float diameter, float lifetime, bool fire);
  static std::vector<SmHandle> FindOnObject(SmHandle owner);
  static void StaticInit();
  static void StaticTerm();
  static void LoadTextures();
  static void FreeTextures();
  static int LiveCount();

  int32_t GetListID() const override;
  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  uint8_t Detach() override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;

  void StopEmitting();
  void SetConvecMod(float value);
  void StartFire();
  void SetOrigin(float x, float y, float z);
  void SetColor(uint8_t r, uint8_t g, uint8_t b);
  void SetDensity(float density);
  // Both fade phases `ticks` long, the steady phase what is left of a
  // particle's life after the fade-out and the rise.
  void SetFades(float ticks);
  // The distance beyond which the trail is not drawn, in feet.
  void SetVisibilityLimit(float feet);
  // The fire ribbon's length and transparency now.
  void GetFireShape(double* size, double* transparency) const;
  // The transparency of a ribbon end: age A of its particle and b its birth
  // tick minus the trail's creation tick.
  double Transparency(double age, double born) const;

  const std::deque<SmokeParticle>& Particles() const { return m_particles; }
  float GetRadius() const { return m_radius; }
  float GetRise() const { return m_rise; }
  int GetParticleLife() const { return m_particleLife; }
  int GetInterval() const { return m_interval; }
  int GetTail() const { return m_tail; }
  int GetLifetime() const { return m_lifetime; }
  bool IsBurning() const { return m_fire != 0; }
  float GetDensity() const { return m_density; }
  float GetFadeIn() const { return m_fadeIn; }
  float GetFadeOut() const { return m_fadeOut; }
  float GetVisibilityLimit() const { return m_visLimit; }

 private:
  void RecomputeTiming();
  void EmitterPosition(bool drawing, double fraction, double out[3]);
  void Emit(const double e[3]);
  void WindHere(double out[3]);

  std::deque<SmokeParticle> m_particles;
  uint32_t m_created = 0;
  double m_lastEmitter[3] = {0, 0, 0};
  float m_lastStep = 0;
  uint32_t m_lastEmission = 0;
  double m_direction[3] = {1e6, 1e6, 1e6};
  float m_radius = 1.0f;
  double m_meanDrift[3] = {0, 0, 0};
  float m_textureOffset = 0;
  int m_lifetime = 0;
  uint8_t m_color[4] = {0, 0, 0, 0};
  float m_density = 1.0f;
  double m_origin[3] = {0, 0, 0};
  int m_fireTexture = 0;
  int m_fire = 0;
  float m_rise = 0;
  int m_interval = 0;
  int m_particleLife = 0;
  int m_tail = 0;
  float m_mergeDistance = 0;
  float m_fadeIn = 0;
  float m_fadeOut = 0;
  float m_fireFade = 0;
  float m_convection = 1.0f;
  float m_visLimit = 0;
  bool m_started = false;
};
