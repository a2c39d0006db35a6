// Splashes, smoke puffs and gun flashes. A splash is an expanding ripple on the water
// and a column that rises and falls under gravity; a new one is suppressed
// near a young splash of similar size. A smoke puff is a black camera-facing
// square that drifts with the wind, fading in during 0.15 s and out during
// the last 0.75 s of its life.
#pragma once

#include <cstdint>
#include <map>

#include "engine/gameobject.h"
#include "environment/smoketrail.h"

class KORVEL_API CSplash : public CGameObject {
  SM_DECLARE_PERSIST(CSplash)

 public:
  CSplash();
  ~CSplash() override;

  // A splash of size d at a position unless a young one of similar size is
  // near; the normal is not used. Answers the new splash's handle, 0 when
  // suppressed.
  static SmHandle Create(double size, const double position[3], const double* normal);
  static void StaticInit();
  static void StaticTerm();
  // release: free the slots again once defined (the palette pass).
  static void LoadTextures(bool release);
  static void PreloadTextures() { LoadTextures(true); }
  static void FreeTextures();

  void ProcessCommands(CSmPropList* list) override;
  uint8_t Damage(float, int) override { return 0; }
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;
  bool OnAlarm(CAlarm* alarm) override;

  float GetSize() const { return m_size; }
  float GetLifetime() const { return m_lifetime; }
  float GetRiseSpeed() const { return m_riseSpeed; }
  uint32_t GetStartTick() const { return m_startTick; }
  static size_t IndexSize();

 private:
  float m_size = 0;
  float m_riseSpeed = 0;
  float m_lifetime = 0;
  uint32_t m_startTick = 0;
  bool m_indexed = false;
  float m_key = 0;
};

class KORVEL_API CSmokePuff : public CGameObject {
  SM_DECLARE_PERSIST(CSmokePuff)

 public:
  CSmokePuff();
  ~CSmokePuff() override;

  // A puff at a position (scene flag 8, lifetime 3 s) of a half-size.
  static SmHandle Make(const double position[3], float halfSize);
  static void StaticInit();
  static void StaticTerm();
  // The puff image in a new slot (the engine's load of the flight).
  static int LoadTexture();
  static int LiveCount();

  void SetSize(float halfSize);
  void ProcessCommands(CSmPropList* list) override;
  uint8_t Damage(float, int) override { return 0; }
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;
  bool OnAlarm(CAlarm* alarm) override;

  // The drawing intensity at an age in seconds.
  double IntensityAt(double age) const;
  float GetHalfSize() const { return m_halfSize; }
  float GetLifetime() const { return m_lifetime; }
  float GetSpin() const { return m_spin; }

 private:
  // Turns the square about its own up axis so that it stays steady on the
  // screen while the view turns (matrix: the one the engine applied).
  void TrackSpin(const SmMatrix& m);

  uint32_t m_startTick = 0;
  float m_halfSize = 0;
  SmMatrix m_tracked{};
  uint32_t m_trackTick = 0;
  float m_spin = 0;
  float m_lifetime = 3.0f;
  float m_rotation = 0;
};


// A five-tick muzzle blast (kind 0) or bullet-hit flash (kind non-zero),
// attached to the gun's or the hit object and following it.
class KORVEL_API CFlash : public CTrail {
  SM_DECLARE_PERSIST(CFlash)

 public:
  CFlash() = default;
  ~CFlash() override;

  static SmHandle Create(const SmMatrix* m, double pounds, SmHandle owner, uint8_t kind);
  static void StaticInit();
  static void StaticTerm();
  static void LoadTextures();
  static void PreloadTextures();
  static void FreeTextures();

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;

  unsigned GetAge() const { return m_age; }
  float GetSize() const { return m_size; }

 private:
  uint32_t m_startTick = 0;
  unsigned m_age = 0;
  uint8_t m_kind = 0;
  float m_pounds = 0;
  float m_size = 0;
  double m_relative[3] = {0, 0, 0};
};
