// Used only inside environment/: small helpers that the effect objects
// (explosions, splashes, puffs, smoke trails, clouds) share.
#pragma once

#include <cstdint>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "scene/smtypes.h"

class CSmObject;
class CSmPropList;

namespace fx {

// Texts that the effects cache as string identifiers.
int32_t Id(const char* text);

CGameEngine* Engine();
// The engine's current tick (0 without an engine).
uint32_t Now();
// Simulation ticks per second.
double Rate();
// A fresh value 0..65535 of the scene manager's random stream.
int Random16();

// The object's bounding radius grows to at least r (nothing above 1e30).
void GrowRadius(CSmObject* object, double r);
// The squared draw range of a distance (nothing above 1e30).
void SetRange(CSmObject* object, double distance);
// Sets bits of the scene object's game flags.
void AddSceneFlags(CSmObject* object, uint32_t bits);
// The scene object's name.
void SetSceneName(CSmObject* object, const char* name);

// The engine's draw set and active set (each only when not in it).
void JoinDrawSet(CGameObject* object);
void JoinActiveSet(CGameObject* object);
// Deletes the object after the tick.
void DeleteLater(CGameObject* object);
// An alarm on the object after a number of ticks; its ID.
int AlarmAfterTicks(CGameObject* object, unsigned ticks);

// The wind at an object (handle 0: the world's), feet per tick; zero
// without an engine world.
void WindAt(SmHandle handle, double out[3], bool steady);

// The drawing matrix of a scene object at the frame's fraction.
void DrawMatrixOf(CSmObject* object, double fraction, SmMatrix* out);
// The eye position of the frame being drawn (the current view's eye).
void EyePosition(double out[3]);

// A scene object from a prototype list at a position (identity rotation),
// made live; 0 when none was made.
SmHandle NewObjectAt(const double position[3], CSmPropList* prototype);

// Texture slots: a new slot (0 when none is free) and its release.
int NewTextureSlot();
void FreeTextureSlot(int* slot);
// Load flags by device kind.
uint32_t DeviceFlags(uint32_t software, uint32_t hardware);

// One vertex of the 3D library's immediate polygon with the current
// colour and intensity.
void Vertex(double x, double y, double z, double u, double v);

// Live effect objects: made and destroyed counts, so that tests and traces
// can see that every effect leaves.
int LiveEffects();
void CountEffect(int delta);

}  // namespace fx

namespace fx {
// The normal of the vertices that follow (lit polygons).
void SetNormal(double nx, double ny, double nz);
}  // namespace fx
