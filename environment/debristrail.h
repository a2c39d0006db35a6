// Debris trails: a bullet hit on cement, metal, rock or wood throws a spray
// of small textured chunks off the hit point, mostly along the surface
// normal, that fall and drift into the wind; a hit on water, sand or dirt
// throws up one water or dust puff. The emitter is a trail attached to the
// object hit and listed on it, so that later hits on the same face nearby
// reuse it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "environment/smoketrail.h"

struct SmHitData;

class KORVEL_API CDebrisTrail : public CTrail {
  SM_DECLARE_PERSIST(CDebrisTrail)

 public:
  // One chunk or puff, drawn in world axes.
  struct Particle {
    virtual ~Particle() = default;
    virtual void Position(float out[3]) const = 0;
    // True when the particle is dead.
    virtual bool Update(uint32_t tick, const double wind[3]) = 0;
    virtual void Draw(const double direction[3]) = 0;
  };

  CDebrisTrail();
  ~CDebrisTrail() override;

  static void SpawnAtImpact(const SmHitData* hit);
  static void StaticInit();
  static void StaticTerm();
  static void LoadTextures();
  static void FreeTextures();
  static int LiveCount();

  int32_t GetListID() const override;
  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;

  size_t ParticleCount() const { return m_particles.size(); }
  int GetMaterial() const { return m_material; }

 private:
  void StartBurst(const SmHitData* hit);
  void EmitterFrame(double point[3], SmMatrix* axes) const;
  void Direction(const SmMatrix& axes, double out[3]) const;
  void EmitChunk(const double v[3]);
  void EmitDustPuff(int delay);
  void SetEmissionPoint(const double p[3]);
  bool IsPuffMaterial() const;

  std::deque<std::unique_ptr<Particle>> m_particles;
  float m_density = 0;
  float m_decay = 0;
  float m_carry = 0;
  float m_speedMin = 0, m_speedMax = 0;
  float m_sizeMin = 0.5f, m_sizeMax = 1.0f;
  double m_origin[3] = {0, 0, 0};
  double m_direction[3] = {0, 0, 1};
  double m_wind[3] = {0, 0, 0};
  uint32_t m_lastEmission = 0;
  uint32_t m_startTick = 0;
  int m_material = 0;
};
