// Helpers that the effect objects share (effects_internal.h).
#include <cmath>
#include <string>
#include <unordered_map>

#include "engine/gameworld.h"
#include "environment/effects_internal.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

namespace fx {

namespace {
int g_liveEffects = 0;
}  // namespace

int32_t Id(const char* text) { return SM_StrToID(text); }

CGameEngine* Engine() { return CGameEngine::m_geDefault; }

uint32_t Now() { return Engine() ? Engine()->GetTickCounter() : 0; }

double Rate() { return double(smTickRate(30)); }

int Random16() { return smRandom16() & 0xFFFF; }

void GrowRadius(CSmObject* object, double r) {
  if (object && !(r > 1e30)) object->UpdateRadius(float(r));
}

void SetRange(CSmObject* object, double distance) {
  if (object && !(distance > 1e30)) object->SetRangeSquared(distance * distance);
}

void AddSceneFlags(CSmObject* object, uint32_t bits) {
  if (object) object->SetFlags((object->flags | bits) & SMOBJ_GAME_BITS);
}

void SetSceneName(CSmObject* object, const char* name) {
  if (object) object->name = uint32_t(SM_StrToID(name));
}

void JoinDrawSet(CGameObject* object) {
  if (Engine() && object && !(object->m_obFlags & CGameObject::kDrawHook)) Engine()->AddDrawHookObject(object);
}

void JoinActiveSet(CGameObject* object) {
  if (Engine() && object && !(object->m_obFlags & CGameObject::kActive)) Engine()->ActivateObject(object);
}

void DeleteLater(CGameObject* object) {
  if (Engine() && object) Engine()->DeleteObjectLater(object, false);
}

int AlarmAfterTicks(CGameObject* object, unsigned ticks) {
  const SmHandle handle = object ? object->GetHandle() : 0;
  return Engine() && handle ? Engine()->SetObjectAlarmTicks(ticks, handle, 0) : 0;
}

void WindAt(SmHandle handle, double out[3], bool steady) {
  out[0] = out[1] = out[2] = 0.0;
  CGameWorld* world = Engine() ? Engine()->GetWorld() : nullptr;
  if (world) world->GetWind(handle, out, steady ? 1 : 0, false);
}

void DrawMatrixOf(CSmObject* object, double fraction, SmMatrix* out) {
  if (object->IsMoving())
    static_cast<CSmMovingObject*>(object)->GetDrawMatrixAt(out, fraction);
  else
    object->GetDrawLocalMatrixAt(out, 1.0);
}

void EyePosition(double out[3]) {
  if (smDrawingChannel()) {
    const SmMatrix& eye = smCurrentViewMatrix();
    for (int i = 0; i < 3; ++i) out[i] = eye.t[i];
    return;
  }
  const double* e = Engine() ? Engine()->GetEyePoint() : nullptr;
  for (int i = 0; i < 3; ++i) out[i] = e ? e[i] : 0.0;
}

SmHandle NewObjectAt(const double position[3], CSmPropList* prototype) {
  SmMatrix m;
  smTranslate(position[0], position[1], position[2], &m);
  const SmHandle handle = smNewObj(&m, prototype);
  if (handle) smMakeObjLive(handle);
  return CSmObject::findAux(handle) ? handle : 0;
}

int NewTextureSlot() {
  const int slot = smAllocTextureID();
  return slot > 0 ? slot : 0;
}

void FreeTextureSlot(int* slot) {
  if (*slot > 0) smFreeTextureID(*slot);
  *slot = 0;
}

uint32_t DeviceFlags(uint32_t software, uint32_t hardware) { return g3issoftwaredevice() ? software : hardware; }

void Vertex(double x, double y, double z, double u, double v) {
  // The normal slots hold the current attributes: for a textured polygon
  // the first is the intensity that g3setintensity set.
  *g3.vtxptr++ = G3Vertex{float(x), float(y), float(z), g3.attrs[2], g3.attrs[3], g3.attrs[4], float(u), float(v)};
}

int LiveEffects() { return g_liveEffects; }
void CountEffect(int delta) { g_liveEffects += delta; }

}  // namespace fx

namespace fx {
void SetNormal(double nx, double ny, double nz) {
  g3.attrs[2] = float(nx);
  g3.attrs[3] = float(ny);
  g3.attrs[4] = float(nz);
}
}  // namespace fx
