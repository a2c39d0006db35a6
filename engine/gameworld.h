// The world of a flight: the one source of wind, air density and surface
// friction. It keeps the seventeen surface materials with their friction,
// restitution and bump tables, the standard-atmosphere density table and the
// wind model: the mission's steady wind, three slow oscillators per group
// (speed, vertical, direction), random direction and vertical wander and
// random gusts, all drawn from the engine's one random generator in a fixed
// order so that recorded flights replay.
//
// Units: feet, simulation ticks (R per second, smGetFrameRate), feet per
// tick.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CSmPropList;
class CSmPropNode;
class CSmObject;

class KORVEL_API CGameWorld : public CCommandProcessor {
  SM_DECLARE_PERSIST(CGameWorld)

 public:
  static constexpr int kMaterialCount = 17;
  // Index used for a material outside 0..16 (a damaged face byte): cement.
  static constexpr int kDefaultMaterial = 0;
  // A wind state: the seventeen values of the random processes and the
  // last answer, then the aircraft-wide wind of the tick before thermal
  // lift (17..19), which the parts of an assembly share.
  static constexpr int kWindStateSize = 20;
  // The rate at which the wind tunables' chances per evaluation hold as
  // given; at other rates they are turned into the same chance per second.
  static constexpr int kWindReferenceRate = 20;

  // Registers the seventeen material names with the scene manager.
  CGameWorld();
  ~CGameWorld() override;

  // The class statics of a flight: the border-winds distance back to its
  // default, the wind tunables in the tunables list (values already there,
  // e.g. read from "data.txt", are kept; only missing names get their
  // defaults) and nine fresh oscillator steps (nine draws).
  static void StaticInit();

  void SetWindSpeed(double feetPerTick) { m_windSpeed = static_cast<float>(feetPerTick); }
  void SetWindDirection(double degrees) { m_windDirection = static_cast<float>(degrees); }
  void SetGustSpeed(double feetPerTick) { m_gustSpeed = static_cast<float>(feetPerTick); }
  double GetWindSpeed() const { return m_windSpeed; }
  double GetWindDirection() const { return m_windDirection; }
  double GetGustSpeed() const { return m_gustSpeed; }

  // The wind (world axes, z up, feet per tick) written to out; returns its
  // speed. Handle 0 asks for the world's own wind. steadyDirection 1 leaves
  // the random direction deviation out; borderPush adds the border winds.
  // The random processes (direction wander, gusts, vertical wander) run
  // once per tick on the state of the object's top object, so all parts of
  // an aircraft feel the same gusts; thermal lift and the border push are
  // taken at each part's own position. The wind of an object is worked out
  // once per tick, at the first question, and kept in its state: every
  // question of the tick gets that same vector (times the live wind scale,
  // plus the border push when asked for), whoever asks and in what order. A
  // change of the world's wind settings is felt from the next tick.
  double GetWind(SmHandle handle, double out[3], int steadyDirection, bool borderPush);
  // The object's wind state: its "wind" property (kWindStateSize floats), made with the
  // values of a new state and moved to the front of the object's property
  // list when the object has none. Null for a handle that does not resolve.
  CSmPropNode* GetWindState(SmHandle handle);
  // Advances the oscillators once per tick (a second call in a tick does
  // nothing).
  virtual void UpdateWinds();
  // The world's own wind state (kWindStateSize values, see gameworld.cpp).
  const float* GetOwnWindState() const { return m_windState; }

  // Air density in slugs per cubic foot at an altitude in feet.
  static double GetAirDensity(double altitude);
  // Friction of a ground material a against a point material b, and the
  // smaller restitution of the two.
  static void GetSurfaceFriction(int a, int b, double* staticFriction, double* slidingFriction,
                                 double* restitution);
  // The rolling resistance of a tyre on ground material m: the force that
  // holds back a rolling wheel as a share of its load.
  static double GetRollingResistance(int m);
  // A random bump height of material m (one draw).
  static void RandomMaterialValue(int m, double* out);
  // A material index held to the table: outside 0..16 gives the default,
  // logged once.
  static int CheckMaterial(int m);

  // Loads the border winds of the flight (global list "BorderWinds": first
  // value in miles).
  void LoadBorderWinds(const CSmPropList* borderWinds);
  void LoadBorderWinds();
  static double GetBorderWindsDistance();

  // A chance per evaluation at the reference rate turned into the chance
  // per tick at R ticks a second with the same chance per second (exactly
  // the chance itself at the reference rate).
  static double ChancePerTick(double chance, double R);

  // The tick the wind is evaluated at when no engine runs (tools, tests).
  void SetCurrentTick(uint32_t tick) { m_ownTick = tick; }

 private:
  uint32_t CurrentTick() const;
  // One fresh evaluation of a state at tick T (the random draws in their
  // order); writes the vector without thermal lift to out and to the state
  // (both as the last answer and as the shared wind).
  void Evaluate(float* state, uint32_t T, double R, int steadyDirection, double out[3]);
  // The last answer (5..8) of a state.
  static void StoreAnswer(float* state, const double out[3]);
  // Adds the lift of a thermal at the object's position to out and keeps
  // the sum as the state's last answer.
  static void AddThermalLift(CSmObject* object, float* state, double out[3]);

  float m_windSpeed = 0;
  float m_windDirection = 0;
  float m_gustSpeed = 0;
  float m_windState[kWindStateSize];
  uint8_t m_flags = 0;
  uint32_t m_ownTick = 0;
  int64_t m_lastUpdateTick = -1;
};

// Moves a node of a property list to its front; true when it already was
// first, false otherwise (moved, not found, null or empty list, null node).
KORVEL_API bool MovePropToFront(CSmPropNode* list, CSmPropNode* node);
