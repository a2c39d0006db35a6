// The visible projectile of a gun: a short-lived object that flies
// ballistically (half of gravity), is drawn with the scene database's
// tracer models or, without them, with its own streak, and on its first
// harmful collision hurts what it hit, makes a hit flash, debris and an
// impact sound, and goes. It lives at most six seconds.
#pragma once

#include <cstdint>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

struct SmMatrix;

class KORVEL_API CTracer : public CGameObject {
  SM_DECLARE_PERSIST(CTracer)

 public:
  CTracer();

  // A tracer one foot ahead of the muzzle; answers its handle (0: none).
  static SmHandle Create(const SmMatrix& muzzle, const double velocity[3], const double drag[3], float weight,
                         float warhead, bool visible, int32_t playerId, int32_t colour, SmHandle owner);
  static void LoadTexture(bool releaseAfter);
  static void PreloadTexture();
  static void ReleaseResources();
  static void StaticInit();
  static void StaticTerm();
  // The class-wide impact-sound ids (cannon on metal, bullet on concrete,
  // bullet on metal).
  static const int32_t* ImpactSounds();
  // The colour of a TracerColor index (an index outside 0..2 gives 0's).
  static const uint8_t* Colour(int32_t index);

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  void Draw(double frameFraction) override;
  void OnCollision(const SmHitData* record) override;

  void SetVisible(bool visible);
  void PlayImpactSound(const double position[3]);

  uint32_t m_expiry = 0;
  uint8_t m_visible = 0;
  double m_velocity[3] = {0, 0, 0};
  double m_drag[3] = {0, 0, 0};
  float m_warhead = 0;
  float m_weight = 0;
  int32_t m_playerId = 0;
  int32_t m_colour = 0;
  SmHandle m_owner = 0;

 private:
  void SetColour(int32_t colour);
};
