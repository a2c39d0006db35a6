// The ground shadows of a flight. The engine makes one manager (the sun
// straight above) that keeps one record per casting object and one shadow
// object (shadow.h) per record. A free record is probed every tick along
// the sun direction and its shadow object placed where the probe meets the
// ground (hidden when the ground is more than 2500 ft away); for objects
// assembled from attached parts, the parts' records are parked and their
// shadow objects hang below the shadow object of the part above them, so
// that one shadow draw shows the whole assembly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

class CSmSegment;
class CShadowManager;

// The shadow of one caster.
struct KORVEL_API ShadowRecord {
  SmHandle caster = 0;
  SmHandle shadow = 0;           // the shadow object; 0 once it no longer resolves
  CSmSegment* probe = nullptr;   // null while parked
  SmMatrix offset{};             // the caster's shadow offset (identity without one)
  double horizontalOffset[3] = {0, 0, 0};  // the offset's translation, z = 0
  float headingOffset = 0;       // the offset's heading, degrees about z
  uint32_t flags = 0;            // kHidden: the last probe found no ground
  int32_t model = 0;             // the shadow model's name

  enum : uint32_t { kHidden = 1 };

  // Places the shadow below the caster along the sun direction d.
  void Update(const double d[3]);
  // A probe when missing; a hidden shadow shown again; the shadow object
  // into the engine's draw set.
  void Activate();
  // The shadow object's game object, once the engine has made it, gets the
  // model and joins the draw set (the engine may make it only after the
  // caster's own creation is through).
  void Complete();
  // The probe released, the shadow object out of the draw set.
  void Park();
  // Hangs the shadow of x's record, or of the nearest records below x,
  // below this record's shadow.
  void AttachSubtree(CShadowManager* manager, SmHandle x);
  // Hangs b's shadow object below this record's.
  void AttachShadow(ShadowRecord* b);
};

class KORVEL_API CShadowManager : public CFlightShadows {
 public:
  CShadowManager();
  ~CShadowManager() override;
  CShadowManager(const CShadowManager&) = delete;
  CShadowManager& operator=(const CShadowManager&) = delete;

  // A new shadow for the caster with the model of that name (a string
  // identifier) and an offset of 16 floats by rows (any other count: no
  // offset); it replaces the caster's earlier one.
  void AddObject(SmHandle caster, int32_t model, int count, const float* values);
  // Releases the caster's record and its shadow object.
  void RemoveObject(SmHandle caster);
  // Once per tick: places every free shadow, in caster-handle order. A
  // record whose caster is gone is released.
  void UpdateAll() override;
  // The caster joined a parent: its shadow hangs below the nearest
  // ancestor's.
  void ObjectAttached(SmHandle caster);
  // The caster left its parent: its shadow, or those of its parts, stand
  // on their own again. An object that carries obShadow itself is left
  // alone and *result becomes 0.
  void ObjectDetached(SmHandle caster, uint8_t* result = nullptr);
  // Hangs the shadows below c (or below its nearest ancestor with a record)
  // below that record's shadow.
  void AttachChildren(SmHandle caster);

  void SetLightDirection(double x, double y, double z) override {
    m_lightDirection[0] = x;
    m_lightDirection[1] = y;
    m_lightDirection[2] = z;
  }

  // Records in both sets.
  size_t Count() const { return m_free.size() + m_attached.size(); }
  // The caster's record in either set, or null; whether it is free.
  ShadowRecord* FindRecord(SmHandle caster, bool* free = nullptr) const;
  const std::map<SmHandle, ShadowRecord*>& FreeRecords() const { return m_free; }
  const std::map<SmHandle, ShadowRecord*>& AttachedRecords() const { return m_attached; }

  // The sun direction: the direction of the probe and of the flattening.
  double m_lightDirection[3] = {0, 0, -1};

 private:
  friend struct ShadowRecord;
  // The record of the nearest ancestor of c that has one.
  ShadowRecord* AncestorRecord(SmHandle caster) const;
  void DetachSubtree(SmHandle caster);
  // Out of its parent, into the free set, activated.
  void Free(ShadowRecord* r);
  static void Release(ShadowRecord* r);

  std::map<SmHandle, ShadowRecord*> m_free;
  std::map<SmHandle, ShadowRecord*> m_attached;
};
