// The smoke generator: for a set time it puts out one smoke puff per tick
// at its position. A puff is a small camera-facing dome drawn with the
// animated smoke texture; it jitters sideways and rises while it lives and
// removes itself at the end of its life.
#pragma once

#include <cstdint>

#include "engine/gameobject.h"

class KORVEL_API CSmokeGenerator : public CGameObject {
  SM_DECLARE_PERSIST(CSmokeGenerator)

 public:
  CSmokeGenerator() = default;
  ~CSmokeGenerator() override;
  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  bool OnAlarm(CAlarm* alarm) override;

  uint32_t GetEndTick() const { return m_endTick; }

 private:
  float m_startDensity = 0, m_endDensity = 0;
  float m_startRadius = 0, m_endRadius = 0;
  float m_life = 0;
  uint32_t m_startTick = 0, m_endTick = 0;
  bool m_ended = false;
};

class KORVEL_API CSmoke : public CGameObject {
  SM_DECLARE_PERSIST(CSmoke)

 public:
  CSmoke();
  ~CSmoke() override;

  static SmHandle Spawn(const double position[3], float density, float life, float startRadius, float endRadius);
  static void StaticInit();
  static void StaticTerm();
  static void PreloadTextures();
  static void LoadTextures();
  static void FreeTextures();
  // The shared slot defined with frame n (1..21).
  static void LoadFrame(int n);
  static int LiveCount();

  void ProcessCommands(CSmPropList* list) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;
  bool OnAlarm(CAlarm* alarm) override;

  float GetRadius() const { return m_radius; }
  uint32_t GetEndTick() const { return m_endTick; }
  // The frame a puff shows at an age in ticks.
  static int FrameAt(uint32_t age);

 private:
  float m_density = 0;
  float m_startRadius = 0, m_endRadius = 0;
  float m_life = 0;
  float m_heading = 0;
  uint32_t m_startTick = 0, m_endTick = 0;
  float m_radius = 0;
};
