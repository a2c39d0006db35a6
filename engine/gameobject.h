// The base of every object of the simulation. This is the beginning of the
// class: the alarm handler that the alarm dispatch calls, the engine's flag
// word, the per-tick calls the engine's object sets make, and the motion the
// flight runner traces (a body at rest until the rigid body exists).
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CAlarm;
struct SmHitData;

class KORVEL_API CGameObject : public CCommandProcessor {
  SM_DECLARE_PERSIST(CGameObject)

 public:
  CGameObject() = default;
  ~CGameObject() override;

  // Called by the alarm dispatch for an alarm without callback whose target
  // is this object's scene object. True: the alarm repeats with its period
  // (which the handler may have reset); false: the alarm ends. The base ends
  // it.
  virtual bool OnAlarm(CAlarm* alarm);

  // One tick of an active object. Both result bytes come preset to 42: a 1
  // in the first asks for PostUpdate after the physics step; a second byte
  // left at 42 drops the object from the active set. The base leaves both.
  virtual void Update(uint8_t results[2]);
  // After the physics step, for the objects that asked for it.
  virtual void PostUpdate();
  // One collision record of the frame whose first handle is this object.
  virtual void OnCollision(SmHitData* record);

  // Velocity (feet per tick) and angular velocity (radians per tick) in the
  // world frame; the base is at rest.
  virtual void GetVelocity(double out[3]) const;
  virtual void GetAngularVelocity(double out[3]) const;

  // The scene object this game object belongs to.
  SmHandle GetHandle() const { return m_handle; }
  void SetHandle(SmHandle handle) { m_handle = handle; }

  // Bits of m_obFlags (the scene object has flags of its own).
  enum : uint32_t {
    kDeleted = 0x1,           // queued for deferred deletion: no more updates or damage
    kActive = 0x2,            // in the engine's active set (per-tick Update)
    kDrawHook = 0x4,          // in the engine's draw set (per-frame PreDraw)
    kAttached = 0x10,         // merged into the rigid body of the tree above
    kTreePrepared = 0x20,     // tree marking done (always with kTreeMarkValid)
    kTreeMarkValid = 0x40,    // tree mark valid
    kPostUpdate = 0x80,       // queued for PostUpdate this tick
    kBrokenApart = 0x100,     // every part of an object that broke up
    kHasRopes = 0x200,        // Update runs the rope step
    kDeleteWithParts = 0x400, // a part that comes loose is deleted too
    kScoreAwarded = 0x800,
    kCrippled = 0x1000,       // crippled aircraft
    kNetDestroySent = 0x2000,
    kImpactDamage = 0x4000,   // set only around one impact Damage call
    kDamageFree = 0x10000,    // collisions with it damage neither object
    kWasDetached = 0x20000,
    kNoDetach = 0x40000,      // never breaks off its parent
    kNoWeightSharing = 0x80000  // left out of weight sharing with its subtree
  };
  uint32_t m_obFlags = 0;

 private:
  SmHandle m_handle = 0;
};
