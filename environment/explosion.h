// Explosions: a short-lived game object that plays its sound, draws a
// growing textured fireball dome through 24 frames, leaves a smoke puff,
// a crater or a splash, and queues a blast for every object near it. Each
// blast reaches its object after the time a 400-knot front needs for the
// distance; ProcessPending, once per tick, applies the due ones as
// impulses and damage. Flak bursts make a puff at once and a wider, random
// blast, and no fireball.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "engine/gameobject.h"

class CSmSegment;
class CSmPropList;

// One queued blast.
struct PendingBlast {
  SmHandle target = 0;
  double point[3] = {0, 0, 0};
  float pounds = 0;
  float radius = 0;  // the blast radius, 5 x pounds
  int playerId = 0;
  uint32_t due = 0;
  SmHandle source = 0;
  uint32_t flags = 0;  // bit 0: flak
};

class KORVEL_API CExplosion : public CGameObject {
  SM_DECLARE_PERSIST(CExplosion)

 public:
  enum : uint32_t { kPuffAtHalf = 1, kCraterAtHalf = 2, kSplashMade = 4, kFlak = 8 };

  CExplosion();
  ~CExplosion() override;

  // An explosion at a point with a charge; answers its handle in *out.
  static void Create(SmHandle* out, float x, float y, float z, float pounds, int playerId, uint8_t flak,
                     float visibility);
  // Applies the due blasts; once per tick.
  static void ProcessPending();
  // The 24 frames pass through the texture cache once per flight.
  static void PreloadTextures();
  static void StaticInit();
  static void StaticTerm();
  // Defines frame 1..24 in a texture slot.
  static void LoadFrame(int slot, int frame);
  // The file name of a frame (1..24).
  static const char* FrameName(int frame, char* buffer, int size);

  void ProcessCommands(CSmPropList* list) override;
  uint8_t Damage(float, int) override { return 0; }
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;
  bool OnAlarm(CAlarm* alarm) override;

  // What a test or a trace reads.
  static const std::deque<SmHandle>& LiveList();
  static const std::multimap<uint32_t, PendingBlast>& Pending();
  uint32_t GetFlags() const { return m_effectFlags; }
  uint32_t GetStartTick() const { return m_startTick; }
  uint32_t GetEndTick() const { return m_endTick; }
  float GetProgress() const { return m_progress; }
  float GetMaxSize() const { return m_maxSize; }
  float GetPounds() const { return m_pounds; }
  int32_t GetGroundMaterial() const { return m_groundMaterial; }

 private:
  void Explode();
  void SetSounds(CSmPropNode* list);
  void QueueBlasts(const double p[3]);
  void QueueBlast(SmHandle handle, const double p[3]);
  static bool ApplyBlast(PendingBlast& blast);
  // The puff of a flak burst and the splash on water, made once the scene
  // manager has finished making the explosion (objects made while it makes
  // one only wait in its queue).
  void MakeDeferredEffects();

  int m_texture = 0;
  int m_playerId = 0;
  float m_pounds = 1.0f;
  double m_effectPoint[3] = {0, 0, 0};
  double m_groundNormal[3] = {0, 0, 1};
  int m_endAlarm = 0;
  int m_halfAlarm = 0;
  float m_visibility = 1.0f;
  int32_t m_groundMaterial = 0;
  CSmSegment* m_probe = nullptr;
  uint32_t m_effectFlags = 0;
  float m_blastRadius = 10.0f;
  float m_maxSize = 10.0f;
  uint32_t m_startTick = 0;
  uint32_t m_endTick = 0;
  float m_rotation = 0;
  float m_progress = 0;
  float m_currentSize = 1.0f;
  int32_t m_sounds[5] = {0, 0, 0, 0, 0};
  bool m_deferredPuff = false;
  bool m_deferredSplash = false;  // Flak1, Flak2, FlakHit, ExplosionNear1, ExplosionNear2
};

// An invisible moving object with a short life (one and a half seconds and
// up to seven ticks more), made from scene data: it slows, falls and goes.
class KORVEL_API CFireBall : public CGameObject {
  SM_DECLARE_PERSIST(CFireBall)

 public:
  CFireBall();

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  uint8_t Damage(float, int) override { return 0; }

  // The class-wide prototype list: cleared by the flight's set-up,
  // deleted by its tear-down.
  static void StaticInit();
  static void StaticTerm();

  // The fireball's velocity in feet per tick; it starts at rest.
  void SetVelocity(const double v[3]);
  const double* GetVelocity() const { return m_velocity; }
  uint32_t GetEndTick() const { return m_endTick; }

 private:
  uint32_t m_endTick = 0;
  double m_velocity[3] = {0, 0, 0};
};
