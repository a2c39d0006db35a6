#include "flight/proppoint.h"

#include <cmath>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "flight/engine.h"
#include "flight/propeller.h"
#include "flight/tickrate_internal.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CPropPt, CSurfacePt)

namespace {

SM_DECLARE_STRID(obDamage);
SM_DEFINE_STRID(obDamage);

SmHandle AbsHandle(SmHandle h) {
  const int32_t v = int32_t(h);
  return v < 0 ? SmHandle(0u - h) : h;
}

}  // namespace

bool CPropPt::FaceProbe() { return false; }

void CPropPt::HandleContacts(CInertia* IA, SmHitData* entries) {
  if (!IA || !entries) return;
  CGameObject* A = nullptr;
  for (int i = 0; i < 3 && !A; ++i) {
    SmHitData& e = entries[i];
    if (e.own == 0 || e.other == 0) continue;
    CGameObject* a = CGameObject::FromHandle(AbsHandle(e.own));
    if (!a || !CGameObject::FromHandle(e.other)) continue;
    // The probe reaches further than the point while the vehicle moves
    // fast; only a tip that touches strikes.
    const float top = m_topKnown ? m_top : e.entry ? e.entry->point.low : 0.0f;
    if (!(e.distance > top)) continue;
    a->OnSurfaceContact(&e);
    A = CGameObject::FromHandle(AbsHandle(e.own));
  }
  if (!A) {
    // Nothing touches yet: the surface response still meets a tip that
    // would reach the ground within the tick.
    CSurfacePt::HandleContacts(IA, entries);
    return;
  }
  CInertia* own = IA;
  bool attached = false;
  if (auto* prop = dynamic_cast<CPropeller*>(A)) {
    const SmHandle self = prop->GetHandle();
    CSmObject* object = prop->GetSceneObject();
    if (object && object->properties && object->properties->Find(strid_obDamage)) prop->Bend();
    attached = object && object->GetParent() != nullptr;
    const double spin = PowerSpin(self);
    if (attached && PowerHasChain(self) && spin != 0) {
      if (auto* engine = dynamic_cast<CEngineBase*>(PowerGameObject(prop->GetDrivingEngine())))
        engine->Seize(float(spin));
    }
    const float amount = float(std::fabs(TickRate() * spin));
    if (amount > 0) prop->DamageScaled(amount, 0, false);
    // The propeller's own rigid body (its spin) takes the contact first.
    if (CInertia* body = prop->GetOwnInertia(); body && body->GetState()) own = body;
  }
  CSurfacePt::HandleContacts(own, entries);
  if (attached && own != IA) {
    own->StopRotation();
    CSurfacePt::HandleContacts(IA, entries);
  }
}
