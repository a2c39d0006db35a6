// What the mission reaches of the running engine: its global lists, its
// copy of the configuration's lights, the flight's gravity, the world's wind
// and the engine's class map. CMissionHost is the mission's view of its
// host with neutral answers; the engine installs its CEngineMissionHost for
// each flight.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

class CGameEngine;
class CGameObject;
class CSmPropNode;

// What the mission needs of the engine and the front end. The engine
// installs one for the flight; every operation has a neutral default, so a
// host overrides only what it has.
class KORVEL_API CMissionHost {
 public:
  virtual ~CMissionHost();

  // The front end's aircraft list entry for a type name: a property list
  // holding "SMFile" (a text) and maybe a nested "Engine1"; null when the
  // list has no such type. The mission only reads it.
  virtual const CSmPropNode* FindAircraftEntry(const char* typeName);
  // The front end's engine and propeller list entries for the names an
  // aircraft entry's "Engine1" list gives ("Type", "Prop"); null when the
  // list has no such entry.
  virtual const CSmPropNode* FindEngineEntry(const char* name);
  virtual const CSmPropNode* FindPropellerEntry(const char* name);
  // An engine global property list by name identifier, or null. The
  // default asks the running engine.
  virtual const CSmPropNode* GetGlobalPropList(int32_t name);
  // msnLighting: the ambient and infinite light levels for the engine's
  // copy of the configuration.
  virtual void SetLighting(double ambient, double infinite);
  // msnGravity: the gravity constant for this flight, feet per second
  // squared.
  virtual void SetGravity(double feetPerSecondSquared);
  // The world's wind and gust velocities (feet per tick) and the wind
  // direction (degrees).
  virtual void SetWorldWind(double windVelocity, double windDirection, double gustVelocity);
  // True while the engine runs a network game.
  virtual bool IsNetworkGame();
  // True when the handle resolves to a game object that is not yet scored.
  // The default resolves the handle in the scene and asks for a game object.
  virtual bool IsLiveGameObject(SmHandle handle);
  // The scene handle of a game object; 0 when it has none. The default
  // searches the scene's objects.
  virtual SmHandle GetObjectHandle(const CGameObject* object);
  // True when the object is a vehicle (targets leave vehicles out).
  virtual bool IsVehicle(SmHandle handle);
  // The expansion of identifiers that name global lists by their members,
  // recursively, without repeats. The default expands through
  // GetGlobalPropList.
  virtual void ExpandIdList(int count, const int32_t* ids, std::vector<int32_t>* out);
  // The handles of the objects created with that obClass value.
  virtual void GetClassObjects(int32_t classValue, std::vector<SmHandle>* out);
};

// Installs the host (null: the defaults). The mission does not own it.
KORVEL_API void MissionSetHost(CMissionHost* host);
// The installed host, or the built-in default one; never null.
KORVEL_API CMissionHost* MissionGetHost();


class CEngineMissionHost : public CMissionHost {
 public:
  explicit CEngineMissionHost(CGameEngine* engine) : m_engine(engine) {}

  // The aircraft look-up of the engine's configuration, which answers a
  // CPropertyReader (engine/propreader.h) opened on the entry's file.
  const CSmPropNode* FindAircraftEntry(const char* typeName) override;
  // The engine and propeller look-ups, answered the same way: the first
  // block of the entry's file.
  const CSmPropNode* FindEngineEntry(const char* name) override;
  const CSmPropNode* FindPropellerEntry(const char* name) override;
  const CSmPropNode* GetGlobalPropList(int32_t name) override;
  void SetLighting(double ambient, double infinite) override;
  void SetGravity(double feetPerSecondSquared) override;
  void SetWorldWind(double windVelocity, double windDirection, double gustVelocity) override;
  void GetClassObjects(int32_t classValue, std::vector<SmHandle>* out) override;

  double GetGravity() const { return m_gravity; }

 private:
  CGameEngine* m_engine;
  double m_gravity = 32.2;
};
