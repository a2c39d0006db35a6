// The shadow object of one casting object: a game object that the shadow
// manager creates at the ground point below the caster and draws the
// shadow model through, flattened onto the ground plane along the sun
// direction. The shadow objects of attached parts hang below it and are
// drawn with it.
#pragma once

#include <cstdint>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

class KORVEL_API CShadow : public CGameObject {
  SM_DECLARE_PERSIST(CShadow)

 public:
  CShadow() = default;

  // The game object's handling, then on "obInitialize": the scene object
  // leaves the collisions and its property list gets the bare name
  // obShadow.
  void ProcessCommands(CSmPropList* list) override;
  // Asks to be drawn and to stay in the draw set, unless the manager took
  // the object out of it.
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  // Called while the current 3D-library matrix is the object's drawing
  // matrix pushed over the view: draws the shadow model and those of the
  // descendants flattened onto the plane of the last probe hit, leaving the
  // matrix stack as deep as it found it.
  void Draw(double frameFraction) override;

  // The flattening onto the plane n . p + D = 0 along the direction L, as a
  // 4 x 4 matrix by rows for row vectors (p' = p M, then the division by
  // w): a point lands at p - L (n . p + D) / (n . L).
  static void FlatteningMatrix(const double n[3], double D, const double L[3], double out[16]);

  // The prototype list shadow objects are made from.
  static CSmPropList* Prototype();
  static void StaticInit();
  static void StaticTerm();

  CSmModel* m_model = nullptr;
  double m_planeNormal[3] = {0, 0, 1};
  double m_planePoint[3] = {0, 0, 0};
};
