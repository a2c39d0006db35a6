// Thermals: columns of rising air on the flying field. A thermal is a game
// object describing a vertical cylinder (radius, height, updraft speed)
// standing on its scene object's position. Every initialised thermal is in
// one set; the world's wind asks FindAt which thermal holds a position and
// adds that thermal's GetLift, which is how gliders climb. The preference
// ThermalStrength scales every thermal and removes them below 0.1.
#pragma once

#include <cstdint>
#include <set>

#include "engine/gameobject.h"

class KORVEL_API CThermal : public CGameObject {
  SM_DECLARE_PERSIST(CThermal)

 public:
  CThermal();
  // Leaves the thermal set.
  ~CThermal() override;

  // The base handler first; then obInitialize and the float keys
  // thermRadius, thermHeight, thermSpeed.
  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  // Scrolls the column's texture (one shared phase).
  void Draw(double frameFraction) override;

  // Scales the speed by ThermalStrength (or asks to be deleted below 0.1),
  // hides the column model, stretches it over the cylinder, takes the
  // position and joins the thermal set.
  void Initialize();

  // The updraft at a point in feet per tick (only z is set); a fresh random
  // factor of 0.8 to 1.0 on every call.
  void GetLift(double x, double y, double z, double out[3]) const;
  // The first live thermal of the set whose cylinder holds the point (rim
  // and top included); 0 when none.
  static SmHandle FindAt(double x, double y, double z);
  // FindAt and GetLift added to out; false when no thermal holds the point.
  static bool AddLiftAt(const double position[3], double out[3]);

  static void StaticInit();
  static void StaticTerm();
  static const std::set<SmHandle>& GetSet() { return s_set; }
  static float GetTexturePhase() { return s_phase; }

  float GetHeight() const { return m_height; }
  float GetRadius() const { return m_radius; }
  float GetSpeed() const { return m_speed; }
  const double* GetPosition() const { return m_position; }

 private:
  float m_height = 300.0f;
  float m_radius = 40.0f;
  float m_speed = 2.0f;  // feet per second
  double m_position[3] = {0, 0, 0};
  SmHandle m_listed = 0;  // the handle under which it is in the set

  static std::set<SmHandle> s_set;
  static float s_phase;
};
