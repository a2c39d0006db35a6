// The windsock on the flying field: a physical object that the wind pushes.
// Every tick it applies a drag force from the local wind and the air
// density to its own rigid body; its hinge and mass come from the scene
// data, so the physics swings it into the wind.
#pragma once

#include "engine/gameobject.h"

class KORVEL_API CWindsock : public CGameObject {
  SM_DECLARE_PERSIST(CWindsock)

 public:
  CWindsock() = default;
  ~CWindsock() override;

  // The base handler; obInitialize activates it and takes it out of
  // collisions.
  void ProcessCommands(CSmPropList* list) override;
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  uint8_t Detach() override;
  void PreDraw(uint8_t*, uint8_t*) override {}
  void OnCollision(const SmHitData*) override {}

  // The drag force (world axes, pounds-force per tick step) and its world
  // point for a wind w (world axes, feet per tick); false when none.
  bool ComputeForce(const double wind[3], double force[3], double point[3]);
};
