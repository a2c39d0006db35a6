// The base of every object of the simulation: aircraft and their parts,
// vehicles, effects, instruments, terrain and weather objects. A game object
// is the behaviour attached to one scene object: the scene object owns the
// geometry, the pose, the hierarchy and the property list; the game object
// adds the simulation state (rigid body, animated degrees of freedom,
// damage, flags) and answers the engine's per-tick and per-frame calls.
//
// Objects refer to each other only by scene handles, resolved on every use:
// a stale handle resolves to nothing and every operation treats that as no
// object at all.
//
// Subclasses handle their own property and command names in
// ProcessCommands first and pass the list on to this base (objprops.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/inertiaowner.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "scene/smtypes.h"

class CAlarm;
class CDOF;
class CInertia;
class CSmObject;
struct SmHitData;

class KORVEL_API CGameObject : public CCommandProcessor, public CInertiaOwner {
  SM_DECLARE_PERSIST(CGameObject)

 public:
  CGameObject();
  // The rigid body and the degrees of freedom go with the object; the shadow
  // manager forgets it; the scene object no longer points to it.
  ~CGameObject() override;
  CGameObject(const CGameObject&) = delete;
  CGameObject& operator=(const CGameObject&) = delete;

  // ---- virtual operations, in slot order ----

  // A property or command list: the object's properties at creation,
  // "(obInitialize)" once at start, the tick's commands, damage and detach
  // lists. See objprops.cpp for the names the base knows.
  void ProcessCommands(CSmPropList* list) override;
  // Applies damage through the stages of the object's "obDamage" list
  // (objdamage.cpp); false when nothing was applied.
  virtual uint8_t Damage(float amount, int attackerId);
  // A hit at a world point: the crew near the point of the tree's top
  // vehicle (when that is another object) and then Damage.
  virtual void Hit(float amount, const double worldPoint[3], int attackerId);
  // Hit at the point of a scene contact record.
  virtual void HitAt(float amount, const SmHitData* contact, int attackerId);
  // Speed in feet per tick: of the own rigid body, else of the tree's.
  virtual double GetSpeed();
  // GetSpeed in miles per hour.
  virtual double GetSpeedMPH();
  // One tick of an active object. Both bytes come preset to 42: a 1 in the
  // first asks for PostUpdate after the physics step; a second byte left at
  // 42 drops the object from the active set. The base keeps an object that
  // collided in the last frame, asks its degrees of freedom, keeps an object
  // with ropes, and keeps (with a post-update) an object whose own rigid body
  // moves on its own.
  virtual void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive);
  // After the physics step, for the objects that asked for it.
  virtual void PostUpdate();
  // The object has just been detached from its parent (it is still linked
  // below it); true asks the engine to delete it (objattach.cpp).
  virtual uint8_t Detach();
  // After a detach, with the former parent's object (or null).
  virtual void NotifyDetached(CGameObject* formerParent);
  // A child has left this object.
  virtual void OnChildDetach(CGameObject* child);
  // Another object is going away: listeners bound to it are dropped.
  virtual void UnlinkObject(CGameObject* gone);
  // The object has just been attached to a parent scene object.
  virtual void Attach();
  // Per frame for objects of the draw set a channel sees; the same protocol
  // as Update (first byte 1: Draw this frame; second byte left at 42: leave
  // the draw set). The base leaves both bytes.
  virtual void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet);
  // Extra geometry, drawn while the 3D library's transform is the object's
  // world matrix at the frame fraction. The base draws nothing.
  virtual void Draw(double frameFraction);
  // Composes this tick's DOF motion into the scene object's local matrix;
  // true when a DOF moved during the previous tick.
  virtual uint8_t ApplyDOFs();
  // A collision the scene manager recorded for this object.
  virtual void OnCollision(const SmHitData* record);
  // A contact of one of the object's body points.
  virtual void OnSurfaceContact(const SmHitData* record);
  // The object took part in a resolved contact or was struck.
  virtual void OnStruck(const SmHitData* contact);
  // An alarm without callback whose target is this object. True: the alarm
  // repeats with its period; false: it ends. The base deletes the object
  // (with its parts) when the alarm is its kill-delay alarm, and ends it.
  virtual bool OnAlarm(CAlarm* alarm);
  // An entry of the object's "obDamage" list that the base does not know,
  // with the new damage level and the entry's name, type and value.
  virtual void OnDamageEntry(unsigned level, int nameId, int type, SmPropValue value);
  // An instrument query; false when not answered, out left alone. The base
  // answers the position, clock, height, speed and attitude queries
  // (objmotion.cpp).
  virtual uint8_t Query(CSmPropList* query, float* out);
  // The score for the object's destruction, unless the engine shuts down.
  virtual void AwardScoreIfPlaying();
  // Kept for the slot order; does nothing and nothing calls it.
  virtual void Reserved(int);
  // The object's mass was changed by one of its parts. The base does nothing.
  virtual void OnMassChanged(int);
  // The player who controls the object (vehicles answer theirs); 0 in the
  // base.
  virtual int32_t GetPlayerID();
  // Damages the crew stations near a world point; answers how many were
  // hit. Vehicles have crews; the base has none and answers 0.
  virtual int DamageCrewNear(float amount, const double point[3], int attackerId);

  // Velocity (feet per tick) and angular velocity (radians per tick) in the
  // world frame of the object's rigid body (the own one, else the tree's);
  // zero without one.
  virtual void GetVelocity(double out[3]) const;
  virtual void GetAngularVelocity(double out[3]) const;

  // ---- non-virtual operations ----

  // The object's own handle, checked: 0 when stale or when the scene object
  // carries no game object.
  SmHandle GetHandle() const;
  // The stored handle as it is, unchecked.
  SmHandle GetRawHandle() const { return m_handle; }
  void SetHandle(SmHandle handle) { m_handle = handle; }
  // The scene object of the checked handle, or null.
  CSmObject* GetSceneObject() const;
  // The scene object's property list, made when it has none (null without a
  // scene object).
  CSmPropList* GetSceneProps(bool create = true) const;

  // An alarm for this object after the given seconds; answers its ID.
  int SetAlarm(float seconds, int data);

  // Gives the object its own new rigid body (owner: this object) and clears
  // scene flag 0x4. Answers the body; an existing one is kept.
  CInertia* CreateInertia();
  // The object's own rigid body, or null.
  CInertia* GetOwnInertia() const { return m_inertia; }
  // The rigid body of the object's tree: the own body of the game object of
  // the scene tree's top object (null when none).
  CInertia* GetInertia() const;
  // The game object of the scene tree's top object (this object for a root).
  CGameObject* GetRootObject() const;
  // The game object of the descendant named nameId (this object when its
  // own name matches), or null.
  CGameObject* FindSubObject(int nameId) const;
  // The game object of a handle, or null.
  static CGameObject* FromHandle(SmHandle handle);

  // The "obInitialize" command.
  void Initialize();

  // Degrees of freedom, newest first. The object owns them.
  CDOF* GetDOFHead() const { return m_dofs.empty() ? nullptr : m_dofs.front(); }
  const std::vector<CDOF*>& GetDOFs() const { return m_dofs; }
  // Puts a DOF at the head of the chain; the object takes it.
  void AddDOF(CDOF* dof);
  // Deletes every DOF.
  void DeleteDOFs();

  // Command listeners: the oscillators (or other processors) that take a
  // copy of every "cmd" command of their name.
  void AddCommandListener(int32_t command, CCommandProcessor* listener);
  void RemoveCommandListener(CCommandProcessor* listener);
  const std::multimap<int32_t, CCommandProcessor*>& GetCommandListeners() const { return m_listeners; }

  float GetDamageTotal() const { return m_damageTotal; }
  uint16_t GetDamageLevel() const { return m_damageLevel; }

  // ---- damage, destruction and scoring (objdamage.cpp) ----
  // Damage(energy x 0.0045); with impact set the damage counts as an
  // impact (it passes a share on to the parent).
  uint8_t DamageScaled(float energy, int attackerId, bool impact);
  // HitAt(energy x 0.0045).
  void HitScaled(float energy, const SmHitData* contact, int attackerId);
  // Damage is on, the object has an "obDamage" list and it is not the
  // local player's vehicle under "GodMode".
  bool IsDamageable();
  // The damage stages; *passOn tells whether an impact share goes on to
  // the parent. False for a deleted object.
  bool ApplyDamage(float amount, bool* passOn, int attackerId);
  // Books damage for an attacker on the tree's top object.
  void RecordAttackerDamage(int attackerId, float amount);
  // Drops an attacker's booking on the tree's top object.
  void ForgetAttacker(int attackerId);
  // The points of the object's destruction, once.
  void AwardScore();
  // Deletes the object (with its parts) after a delay of at most 20
  // seconds; a pending delay that ends sooner stays.
  void SetKillDelay(float seconds);
  // Seconds left of the pending kill delay, -1 when none.
  double GetKillDelayLeft();
  void CancelKillDelay();
  // The player id of the object: its tree's top vehicle's, else 0.
  int32_t GetTreePlayerID();

  // ---- attachment, detachment and ropes (objattach.cpp) ----
  // Detaches a scene object from its parent with the detach and release
  // notifications; true when it was detached.
  static bool DetachSceneObject(SmHandle handle);
  // Writes handles in front of the entries of an id-list property (made
  // when absent).
  void AppendIdList(int32_t nameId, int count, const SmHandle* handles);
  // A rope from the carrier's own point to the other's point (each in its
  // object's axes), as long as their distance now.
  static void AddRope(CGameObject* carrier, CGameObject* other, const double ownPoint[3],
                      const double otherPoint[3]);
  // Ties the detaching object's rope points to its ancestors' of the same
  // key.
  void RelinkRopes();
  // The rope step of the tick.
  void UpdateRopes();

  // ---- motion, forces and queries (objmotion.cpp) ----
  // Velocities in feet per tick of the given body (usually GetInertia());
  // a null body gives zero. World axes unless told otherwise.
  void GetVelocity(CInertia* body, double out[3]);
  void GetPointVelocity(CInertia* body, const double point[3], double out[3]);
  void GetPointVelocityEx(CInertia* body, const double point[3], double out[3], const double direction[3]);
  void GetPointVelocityAt(CInertia* body, const double point[3], double out[3], const double* direction);
  // Object axes, without DOF motion.
  void GetBodyVelocity(CInertia* body, double out[3]);
  // A point in object axes; the answer in object axes.
  void GetLocalPointVelocity(CInertia* body, const double point[3], double out[3]);
  // The velocity that the object's DOFs give a world point (added to out);
  // true when a DOF moved.
  bool AddDOFVelocity(const double point[3], double out[3], const double* direction);
  // The air's velocity past the object, in object axes.
  void GetAirVelocity(double out[3]);
  double GetForwardAirspeed();
  double GetForwardAirspeedMPH();
  // Forces: nothing with a null body. Object-axes forces at object-axes
  // points, or world forces at world points; with test set the breaking
  // test runs first.
  void ApplyForceAtPoint(CInertia* body, const double force[3], const double point[3], bool test);
  void ApplyWorldForceAtPoint(CInertia* body, const double force[3], const double point[3], bool test);
  void ApplyForce(CInertia* body, const double force[3]);
  void ApplyTorque(CInertia* body, const double torque[3]);
  bool ApplyImpulse(CInertia* body, const double linear[3], const double angular[3]);
  // An impulse at a world point, limited to 10 g's worth of the tree's
  // mass; with test set a part may break off. False when it was not applied.
  bool HandleImpact(CInertia* body, const double impulse[3], const double point[3], bool test);
  // Whether the impulse at the world point breaks the object off; *scale
  // is lowered to the share that would just break it.
  bool TestBreak(const double impulse[3], const double point[3], float* scale, int mode);
  // The load of a world point pressed along a world direction into a
  // surface by displacement (feet) at speed (feet per tick along the
  // direction), taken by the translating springs of the object's DOFs or,
  // without any, of its first live strut parent (tyres). Answers the summed
  // spring load (force per tick squared, as the DOFs' spring step counts
  // it); *first is the share the springs carry and *second the share left
  // rigid (both 0..1); *remaining (when given) the displacement the springs
  // could not take up (a bottomed strut). Without a spring: 0, *first 0,
  // *second 1 and *remaining the displacement.
  double ResolveStrutLoad(const double point[3], const double force[3], double displacement, double speed,
                          double* first, double* second, double* remaining = nullptr);
  // Resets the motion of the object and of every descendant that moves on
  // its own.
  void ResetMotionTree(int);
  // Tree marks.
  void MarkTree();
  bool GetTreeMark();
  // Every descendant named nameId (the object alone when its own name
  // matches).
  std::vector<SmHandle> FindSubObjects(int nameId) const;

  // ---- what a rigid body asks of its owner ----
  SmHandle InertiaHandle() const override { return GetHandle(); }
  CInertia* InertiaBody() const override { return m_inertia; }
  void InertiaActivate() override;
  bool InertiaWeightPending() const override { return (m_obFlags & kNoWeightSharing) != 0; }
  bool InertiaGetDOFPosition(float* position) const override;
  void InertiaSetDOFPosition(float position) override;
  void InertiaResetDOF() override;

  // Bits of m_obFlags (the scene object has flags of its own).
  enum : uint32_t {
    kDeleted = 0x1,           // queued for deferred deletion: no more updates or damage
    kActive = 0x2,            // in the engine's active set (per-tick Update)
    kDrawHook = 0x4,          // in the engine's draw set (per-frame PreDraw)
    kInDOFSet = 0x8,          // in the engine's DOF set (ApplyDOFs after the frame)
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

 protected:
  // Helpers of ProcessCommands (objprops.cpp).
  void SetBodyPoints(const CSmPropNode* list);
  void RandomChoice(const CSmPropNode* list);
  void ExecNamedLists(const CSmPropNode* list);
  void PlaySoundList(const CSmPropNode* list);
  void SetShadow(const CSmPropNode* node);
  void Explode(const CSmPropNode* node);
  void AddSmokeTrail(const CSmPropNode* list);
  void RegisterSmokePoints(const CSmPropNode* list);
  void ToggleSmokePoints();
  void Unhide(const CSmPropNode* node);
  void DetachNow();
  void ForwardCommand(const CSmPropNode* node);

 private:
  SmHandle m_handle = 0;
  CInertia* m_inertia = nullptr;
  std::vector<CDOF*> m_dofs;  // newest first
  float m_damageTotal = 0;
  CSmPropNode* m_attackerRecord = nullptr;
  void* m_netRecord = nullptr;
  uint16_t m_damageLevel = 0;
  std::multimap<int32_t, CCommandProcessor*> m_listeners;
};

// One property of the scene object a handle names, the first of that name:
// answers its type and writes the node itself (a nested list) or its value
// word to out; 0, out untouched, when the handle does not resolve, the
// object has no property list or the list has no such property.
KORVEL_API uint32_t GetObjectProp(SmHandle handle, int32_t name, SmPropValue* out);
// The height (z, in the object's own axes) of the wheels' reference point of
// the scene object a handle names: its obWheelVec, else the middle of the
// two corners of its obWheels box (its first two points), else 0.
KORVEL_API double WheelReferenceZ(SmHandle handle);
