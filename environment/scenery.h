// Scenery objects that scene or mission data places, or that effects make:
// the control tower (its crew positions, found by distance), the target
// selector (cycles a target through the objects around the pilot), the
// balloon (pops and vanishes with its parts when anything touches it) and
// the impact crater (left by explosions on suitable ground for two
// minutes).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gameobject.h"

class CSmSegment;

class KORVEL_API CTower : public CGameObject {
  SM_DECLARE_PERSIST(CTower)

 public:
  CTower() = default;
  ~CTower() override;
  void ProcessCommands(CSmPropList* list) override;
  // The nearest tower (damage level below 9) to a point; 0 when none.
  static void FindNearest(SmHandle* out, double x, double y, double z);
  CGameObject* GetFirstCrewPos();
  const std::vector<SmHandle>& CrewPositions() const { return m_crew; }

 private:
  std::vector<SmHandle> m_crew;
};

class KORVEL_API CTarget : public CGameObject {
  SM_DECLARE_PERSIST(CTarget)

 public:
  void ProcessCommands(CSmPropList* list) override;
  void SelectNext();
  SmHandle GetTarget() const { return m_target; }

 private:
  SmHandle m_target = 0;
};

class KORVEL_API CBalloon : public CGameObject {
  SM_DECLARE_PERSIST(CBalloon)

 public:
  void OnCollision(const SmHitData* record) override;
  void OnSurfaceContact(const SmHitData* record) override;
  void OnStruck(const SmHitData* record) override;
  void Pop(const SmHitData* record);
  bool IsPopped() const { return m_popped; }

 private:
  bool m_popped = false;
};

class KORVEL_API CCrater : public CGameObject {
  SM_DECLARE_PERSIST(CCrater)

 public:
  CCrater() = default;
  ~CCrater() override;
  // A crater of radius r at p with the surface normal n; probe may be null.
  // True when one was made.
  static bool Create(double r, const double p[3], const double n[3], CSmSegment* probe);
  static bool IsCraterMaterial(int32_t material);
  static void StaticInit();
  static void StaticTerm();
  static size_t Count();

  void ProcessCommands(CSmPropList* list) override;
  bool OnAlarm(CAlarm* alarm) override;

 private:
  bool m_indexed = false;
  double m_key = 0;
};
