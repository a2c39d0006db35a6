// What a rigid body needs of the object that owns it.
//
// A CInertia belongs to one object of the simulation, whose scene object
// gives the body its pose and its place in an assembly. The body reaches
// the scene object by handle on every use and asks the owner only for what
// the scene manager does not know: its rigid body, the engine's active set,
// the catalogue's pending-weight mark and the owner's first animated degree
// of freedom (wheels and propellers spin through it).
//
// Which owner a scene object has is answered by the owner look-up, which
// the object layer installs (SetInertiaOwnerLookup); without one no scene
// object has an owner, so a body sees no parts and no root but its own.
#pragma once

#include "scene/smtypes.h"

class CInertia;
class CSmObject;

class CInertiaOwner {
 public:
  // The owner's scene object (0: none).
  virtual SmHandle InertiaHandle() const = 0;
  // The owner's rigid body, or null.
  virtual CInertia* InertiaBody() const = 0;
  // Puts the owner into the engine's set of objects updated every tick,
  // unless it is there already.
  virtual void InertiaActivate() = 0;
  // True while the model catalogue still has to supply this object's
  // weight: the object and everything below it are left out of weight
  // sharing.
  virtual bool InertiaWeightPending() const = 0;
  // The owner's first animated degree of freedom: its position (a full
  // turn is 1). False, leaving *position alone, when it has none.
  virtual bool InertiaGetDOFPosition(float* position) const = 0;
  // Sets that position (an ordinary, not forced, update); nothing without
  // one.
  virtual void InertiaSetDOFPosition(float position) = 0;
  // Its position, remembered previous position and rate become 0.
  virtual void InertiaResetDOF() = 0;

 protected:
  ~CInertiaOwner() = default;
};

// The owner of a scene object, or null.
typedef CInertiaOwner* (*InertiaOwnerLookup)(CSmObject* object);

// Installs the look-up (null: no scene object has an owner).
void SetInertiaOwnerLookup(InertiaOwnerLookup lookup);
// The look-up installed now (null when none is).
InertiaOwnerLookup GetInertiaOwnerLookup();
// The owner of a scene object through the installed look-up; null for a
// null object.
CInertiaOwner* InertiaOwnerOf(CSmObject* object);
