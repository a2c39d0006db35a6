// An airfoil: a lifting body of a vehicle (a wing half, a stabiliser, a
// fin), the game object of one scene object of the model. It owns an
// ordered list of airfoil elements built from its obAirfoil entries; every
// tick each element computes and applies its force and the airfoil keeps
// the least stall margin they reported. The aircraft drives its control
// surfaces, trims and flaps through the operations below.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gameobject.h"

class CAirfoilElement;
class CInertia;
class CSmObject;
class CSmPropList;
class CSmPropNode;

class CAirfoil : public CGameObject {
  SM_DECLARE_PERSIST(CAirfoil)

 public:
  CAirfoil();
  ~CAirfoil() override;

  void ProcessCommands(CSmPropList* list) override;
  // Every element computes its force; the airfoil always asks for the
  // post-update, and stays active while it has elements (a wing merged into
  // its vehicle's body has no motion of its own that would keep it there).
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override;
  // The base's damage; every damage level gained has a one-in-four chance of
  // shrinking every element's area by up to 0.4.
  uint8_t Damage(float amount, int attackerId) override;
  // The base's detach; from then on the elements damp sudden changes of
  // lift.
  uint8_t Detach() override;
  void PreDraw(uint8_t*, uint8_t*) override {}
  void Draw(double) override {}

  // The damage steps of Damage and the damping of Detach.
  void ApplyDamageSteps(int steps);
  void OnDetached();

  bool HasControls() const;
  // Sum of hinge load x inverse mechanical advantage over the control
  // surfaces.
  double GetControlLoad() const;
  // Commanded deflection of every control surface; answers the element
  // count.
  int SetControl(float command);
  // Trim of every element that is not a flap; answers the element count.
  int SetTrim(float trim);
  // New flap command; plays the flaps-down or flaps-up sound when a flap
  // moves by more than 0.25.
  void SetFlaps(float command);

  void ResolveElementObjects();
  void LoadSounds(CSmPropNode* list);
  void AddElement(CAirfoilElement* element);

  int GetElementCount() const { return static_cast<int>(m_elements.size()); }
  CAirfoilElement* GetElement(int i) const { return m_elements[static_cast<size_t>(i)]; }
  float GetLeastStallMargin() const { return m_leastStallMargin; }
  int32_t GetFlapsUpSound() const { return m_flapsUpSound; }
  int32_t GetFlapsDownSound() const { return m_flapsDownSound; }

  // ---- what the elements ask of their airfoil ----
  CSmObject* GetObject() const { return GetSceneObject(); }
  // The scene root of the airfoil's tree when it is not the airfoil itself
  // (the vehicle), else null.
  CSmObject* GetVehicleObject() const;
  // The rigid body the airfoil's forces go into: its own, else its tree's.
  CInertia* GetBody() const;
  // The world's wind at the airfoil (world axes, feet per tick); zero
  // without a world. Every question in a tick gets the same answer (the
  // world keeps the wind of the tick for each object).
  void GetWind(double out[3]) const;
  // The factor on induced drag near the ground (1 away from it), worked out
  // from the vehicle's height above ground; GetGroundEffect answers the one
  // of the current tick (set at the start of Update).
  double ComputeGroundEffect() const;
  double GetGroundEffect() const { return m_groundEffect; }
  // What an element asks while Update runs the elements, found once per
  // pass: the vehicle and body (as GetVehicleObject and GetBody answer) and
  // the wind (as GetWind answers: the world gives one wind per object and
  // tick, so one question serves the whole pass). Outside Update these ask
  // afresh every time.
  CSmObject* ElementVehicle() const { return m_inPass ? m_passVehicle : GetVehicleObject(); }
  CInertia* ElementBody() const { return m_inPass ? m_passBody : GetBody(); }
  void ElementWind(double out[3]) const;

  // How a vehicle's height above ground and wingspan are found for ground
  // effect: installed by the aircraft (null: no ground effect).
  typedef bool (*GroundInfo)(CSmObject* vehicle, double* height, double* wingspan);
  static void SetGroundInfo(GroundInfo info);

 private:
  int32_t m_flapsUpSound = 0;
  int32_t m_flapsDownSound = 0;
  std::vector<CAirfoilElement*> m_elements;
  float m_leastStallMargin = 100.0f;
  double m_groundEffect = 1.0;
  bool m_inPass = false;
  double m_passWind[3] = {0, 0, 0};
  CSmObject* m_passVehicle = nullptr;
  CInertia* m_passBody = nullptr;
};
