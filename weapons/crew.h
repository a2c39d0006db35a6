// The crew member in a station's seat (CCrew) and the parachute packed in
// its model (CChute). A bail-out pushes the crew member out of the vehicle;
// two seconds later its parachute comes loose, opens and sinks under air
// drag until it touches the terrain.
#pragma once

#include <cstdint>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

class CSmModel;

class KORVEL_API CCrew : public CGameObject {
  SM_DECLARE_PERSIST(CCrew)

 public:
  CCrew();
  ~CCrew() override;

  // The base's names, then "obInitialize": the crew member is drawn within
  // 200 ft and finds its "Parachute" part.
  void ProcessCommands(CSmPropList* list) override;
  // Damage to a seated crew member also reaches its station.
  uint8_t Damage(float amount, int attackerId) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  // The parachute's release, two seconds after the jump.
  bool OnAlarm(CAlarm* alarm) override;

  // Leaves the vehicle: out of collision for the moment, seen from 2000 ft,
  // pushed right, back and up.
  void Jump();
  SmHandle GetParachute() const { return m_parachute; }

 private:
  void Initialize();

  int32_t m_unused = 0;
  SmHandle m_parachute = 0;
};

class KORVEL_API CChute : public CGameObject {
  SM_DECLARE_PERSIST(CChute)

 public:
  CChute();
  ~CChute() override;

  void ProcessCommands(CSmPropList* list) override;
  // Falls under the canopy's drag; gone below -10 ft.
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  // The parachute comes loose: shown, colliding, with its sounds.
  uint8_t Detach() override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  // The canopy, scaled by how far it has opened.
  void Draw(double frameFraction) override;
  // Gone when it touches the terrain.
  void OnCollision(const SmHitData* record) override;
  bool OnAlarm(CAlarm* alarm) override;

  float GetOpen() const { return m_open; }
  float GetLength() const { return m_length; }
  CSmModel* GetModel() const { return m_model; }

  static void InitStatics();
  static void FreeStatics();
  // The detail factor the canopy's model is drawn with: 1 / s² for the
  // local player's channel detail scale s (1 without a channel), so that a
  // zoomed view picks the model's nearer levels as it does for the scene.
  static float DrawDetail();

 private:
  void Initialize();
  void JoinEngineSets();

  CSmModel* m_model = nullptr;
  float m_open = 0.1f;
  float m_length = 0.1f;
  float m_radius = 0;
  int32_t m_dependent = 0;
  int32_t m_spare = 0;
};
