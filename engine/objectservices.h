// What a game object needs of the layers above the engine: animated degrees
// of freedom, effects (explosions, smoke trails), shadows, sounds, body
// point probes and thermal lift. The engine declares the services; the
// environment, flight and views layers install their implementations at
// start-up (SetGameObjectServices). A service left null does nothing: the
// property that asks for it is skipped, as for a class that is not there.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

class CCommandProcessor;
class CDOF;
class CGameObject;
class CSmPropList;
struct SmMatrix;

struct GameObjectServices {
  // Degrees of freedom. newDOF makes one for the owner (null: none).
  CDOF* (*newDOF)(CGameObject* owner);
  void (*deleteDOF)(CDOF* dof);
  void (*setTranslation)(CDOF* dof, int count, const float* values);
  void (*setRotation)(CDOF* dof, int count, const float* values);
  // A one-entry list of a "dof" property.
  void (*dofProcessCommands)(CDOF* dof, CSmPropList* list);
  // May set either byte of the update protocol.
  void (*dofUpdateFlags)(CDOF* dof, uint8_t* wantsPostUpdate, uint8_t* staysActive);
  // Binds the DOF's oscillator (if any) to the owner; the oscillator
  // registers itself with AddCommandListener.
  void (*bindOscillator)(CDOF* dof, CGameObject* owner);
  bool (*hasSpring)(const CDOF* dof);
  // A translating spring: the kind that takes a strut's load (a rotating
  // spring carries the strut's load on through its turn but takes none).
  bool (*dofIsStrut)(const CDOF* dof);
  bool (*getPosition)(const CDOF* dof, float* position);
  void (*setPosition)(CDOF* dof, float position);
  void (*resetDOF)(CDOF* dof);
  // A new head of a chain takes over the base matrix of the old head (null
  // for the first DOF: a copy of `local`, the part's local matrix at rest)
  // and links to the old head.
  void (*adoptDOFChain)(CDOF* head, CDOF* oldHead, const SmMatrix* local);
  // The spring step of a DOF after the physics step; true when it broke.
  bool (*updateDOFSpring)(CDOF* dof);
  // Composes this tick's motion of a chain (head first) from the head's
  // base matrix into out. False when no DOF moved in this tick (out is
  // left alone); *moved says whether a DOF moved in the tick before.
  bool (*composeDOFs)(CDOF* const* chain, int count, SmMatrix* out, bool* moved);

  // DOF motion and loads (the owner's chain composes them).
  // The DOF's change of position in this tick (0: at rest).
  float (*dofRate)(const CDOF* dof);
  // The velocity this tick's motion gives a point of the part (part axes).
  void (*dofPointVelocity)(const CDOF* dof, const double point[3], double out[3]);
  // False only for a translation that does not move against the vector.
  bool (*dofOpposesMotion)(const CDOF* dof, const double vector[3]);
  // The DOF's transform at its position of this tick (its current position
  // when it was updated in this tick, else its previous one).
  void (*dofTickMatrix)(const CDOF* dof, SmMatrix* out);
  // The chain's base matrix (the head's), or null.
  const SmMatrix* (*dofBaseMatrix)(const CDOF* dof);
  // With a spring: whether the force at the point would break the part,
  // lowering *scale.
  bool (*dofTestBreak)(CDOF* dof, const double force[3], const double point[3], float* scale);
  // With a translating spring: its share of a strut load.
  double (*dofResolveLoad)(CDOF* dof, const double point[3], const double direction[3], double displacement,
                           double speed, double* remaining, double* loadShare, double* rigidShare);
  // The DOF's name.
  int32_t (*dofName)(const CDOF* dof);
  // A command listener (an oscillator) stops when the part that carries it
  // is the gone object or lies below it.
  void (*unlinkListener)(CCommandProcessor* listener, SmHandle gone);

  // An explosion at a world position; its blast's damage is booked to
  // playerId (0: nobody).
  void (*explode)(const double position[3], float pounds, float visibility, int playerId);
  // Whether a smoke trail is attached to the object.
  bool (*hasSmokeTrail)(SmHandle object);
  // A smoke trail at the object-axes point `at` of the parent; answers the
  // trail (its ProcessCommands takes the trail's own properties) or null.
  CCommandProcessor* (*createSmokeTrail)(CGameObject* parent, const double at[3], float diameter,
                                         float lifetime, bool fire);
  // The style of a smoke point's trail: convection modifier, colour
  // (0..255 each) and density.
  void (*styleSmokeTrail)(CCommandProcessor* trail, float convection, const float rgb[3], float density);
  // Stops every smoke trail attached to the object.
  void (*stopSmokeTrails)(SmHandle object);

  // A shadow of the object with a shadow model and a matrix (count values,
  // none when count is 0).
  void (*addShadow)(SmHandle object, int32_t model, int count, const float* values);
  void (*forgetShadow)(SmHandle object);

  // Plays a sound definition on the object: level in decibels, looping.
  void (*playSound)(CGameObject* object, int32_t soundName, int level, bool loop);

  // Body points: the probes of a point object made for an "obBodyPts"
  // vertex. The reach probes answer the reach to use from this point on.
  float (*probeAbove)(CCommandProcessor* point, CGameObject* owner, const float xyz[3], float reach);
  float (*probeBelow)(CCommandProcessor* point, CGameObject* owner, const float xyz[3], float reach);
  bool (*faceProbe)(CCommandProcessor* point, CGameObject* owner, const float xyz[3]);

  // Adds the lift of a thermal that contains the world position to out;
  // false when none does.
  bool (*thermalLift)(const double position[3], double out[3]);

  // The local time of day (hours 0..23, minutes 0..59); null reads the
  // system's local clock.
  void (*localClock)(int* hour, int* minute);

  // A splash of a size at a world position (water and swamp contacts).
  void (*splash)(const double position[3], float size);

  // The shadows of an object that joins or leaves its parent's tree.
  void (*shadowAttached)(SmHandle object);
  void (*shadowDetached)(SmHandle object);
};

// Installs the services (copied; null clears them all). Each layer fills
// only its own entries: copy the installed table, set them, install the
// copy:
//   GameObjectServices s = GetGameObjectServices();
//   s.newDOF = ...;
//   SetGameObjectServices(&s);
KORVEL_API void SetGameObjectServices(const GameObjectServices* services);
// The installed services (every entry null until installed).
KORVEL_API const GameObjectServices& GetGameObjectServices();
