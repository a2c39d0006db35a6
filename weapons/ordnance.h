// Stores and store stations. A store (COrdnance: bombs and rockets) is made
// from a model of the engine's closet. A pylon (COrdPylon) hangs its stores
// visibly on attach points and lets them go one by one; a bay (COrdBay), a
// pylon with doors, keeps only a count and makes each store as it lets it
// go. Stations learn what they carry from a hardpoint record
// ("ordHardpoint"), release on the vehicle's command, one store (single
// release) or all of them one per ripple delay, and with "UnlimitedAmmo"
// reload themselves after 10 (pylon) or 3 (bay) seconds. A hidden prototype
// store per kind of store answers what a station carries.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

class CDOF;

class KORVEL_API COrdnance : public CGameObject {
  SM_DECLARE_PERSIST(COrdnance)

 public:
  enum : uint32_t { kBomb = 0x10, kRocket = 0x20 };

  // A store of class "C" + className from the closet object closetName at
  // a copy of the placement; answers its handle (also in *out), 0 when the
  // closet has no such object.
  static SmHandle Create(SmHandle* out, const SmMatrix& placement, double pounds, float warhead, int32_t className,
                         int32_t closetName);
  static void StaticInit();
  static void StaticTerm();

  void ProcessCommands(CSmPropList* list) override;
  void OnCollision(const SmHitData* record) override;
  virtual double GetZeroValue() { return 0.0; }
  virtual double GetNoValue(int, int) { return -1.0; }
  virtual void SetLinkValue(int32_t value) { m_linkValue = value; }
  // How well a guided store would do if let go now (the AI lets it go once
  // the value stops rising above 0.5). Free-falling and forward-firing
  // stores have no guidance: 0.
  virtual double GetReleaseQuality() { return 0.0; }

  // The station let the store go in this tick.
  bool ReleasedThisTick() const;
  // Sets the store's arming alarm: when it rings, a store that was kept
  // out of collisions (a rocket, until it is let go) meets the ground and
  // other objects. Release calls it, and so does the slew camera, which
  // makes its stores free in the air.
  void CollideAfter(float seconds);

  int32_t m_playerId = 0;
  uint8_t m_armed = 0;
  uint32_t m_kind = 0;
  int32_t m_linkValue = 0;
  int32_t m_minRange = 1000;
  int32_t m_maxRange = 31680;
  // Stores an AI lets go in one attack. No store data carries a salvo
  // size, so each kind defaults to one store a release.
  int32_t m_salvo = 1;
  int32_t m_parameterA = 1;
  int32_t m_parameterB = 500;
  uint32_t m_releaseTick = 0;
  int m_alarm = 0;
};

// An attach point of a station (station axes, feet).
struct OrdAttachPoint {
  double x = 0, y = 0, z = 0;
  SmHandle store = 0;
  uint8_t released = 0;
};

class KORVEL_API COrdPylon : public CGameObject {
  SM_DECLARE_PERSIST(COrdPylon)

 public:
  COrdPylon();
  ~COrdPylon() override;

  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  bool OnAlarm(CAlarm* alarm) override;

  virtual void StartRelease(int32_t playerId);
  virtual void Arm(bool armed);
  virtual void Jettison();
  virtual void SetStoresLinkValue(int32_t value);
  virtual void LoadStores();
  // The store of attach point i (null past the store number or when gone).
  virtual COrdnance* GetStore(int index);
  // Live stores not yet released.
  virtual int32_t CountStores();

  // The hidden prototype store: what kind of store the station carries.
  COrdnance* GetLoadedOrdnance();
  const std::vector<OrdAttachPoint*>& GetAttachPoints() const { return m_points; }
  static void StaticTerm();
  static const std::map<std::pair<int32_t, float>, SmHandle>& PrototypeCache();

  uint8_t m_dry = 0;
  double m_upperLimit = 60000;
  double m_lowerLimit = 50;
  std::vector<OrdAttachPoint*> m_points;
  int m_cursor = -1;  // next point to release; -1 none
  int32_t m_loaded = 0;
  uint32_t m_lastRelease = 0;
  uint8_t m_releasing = 0;
  double m_rippleDelay = 500;
  uint8_t m_singleRelease = 1;
  // The AI's weight of the station's stores in its weapon choice (0: the
  // AI never chooses them). The hardpoint records carry none, so every
  // station weighs its stores alike.
  float m_weightFactor = 1.0f;
  int32_t m_model = 0;
  int32_t m_storeClass = 0;
  float m_storeWeight = 0;
  float m_storeWarhead = 0;
  int32_t m_storeNumber = 0;
  SmHandle m_prototype = 0;
  uint8_t m_neverHide = 0;
  uint8_t m_armOnReload = 1;
  double m_reloadTime = 0;
  int m_reloadAlarm = 0;
  int32_t m_releaseSound = 0;

 protected:
  void AddAttachPoints(const CSmPropNode* node);
  void SetHardpoint(const CSmPropNode* record);
  void SetupSounds(CSmPropNode* list);
  void PrepareStorePrototype();
  // Whether the ripple spacing since the last release has passed.
  bool ReleaseDue() const;
  // Detaches a store from the station with the engine's detach handling
  // and gives it its release tick and player.
  void LetGo(COrdnance* store, uint32_t now);
  void ScheduleReload(float seconds);
  // Attaches the point's store to the station.
  void HangStore(OrdAttachPoint* point);
  void HangWaitingStores();
  void ReportNoStore() const;
  // Hangs the stores and hides the prototype that were made before their
  // game objects existed.
  void FinishMadeStores();

  // Stores made before their game objects existed, still to be hung.
  std::vector<SmHandle> m_unhung;
};

class KORVEL_API COrdBay : public COrdPylon {
  SM_DECLARE_PERSIST(COrdBay)

 public:
  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  bool OnAlarm(CAlarm* alarm) override;
  void StartRelease(int32_t playerId) override;
  void Arm(bool armed) override;
  void Jettison() override;
  void SetStoresLinkValue(int32_t value) override { m_bayLinkValue = value; }
  void LoadStores() override;
  COrdnance* GetStore(int) override { return nullptr; }
  int32_t CountStores() override { return m_loaded; }

  // Starts the doors moving (or turns them round while they move).
  void ToggleDoors(bool wantedOpen);
  // The set form: leaves doors alone that are at, or moving to, the wanted
  // state; otherwise as ToggleDoors.
  void SetDoors(bool wantedOpen);
  void FindDoors();

  std::vector<CDOF*> m_doors;
  uint8_t m_doorsMoving = 0;
  uint8_t m_doorsOpen = 0;
  double m_doorSpeed = 0.05;
  double m_doorPosition = 0;
  int32_t m_armOnRelease = 1;
  int m_bayCursor = 0;
  int32_t m_bayLinkValue = 0;
  int32_t m_openSound = 0;
  int32_t m_closeSound = 0;
};
