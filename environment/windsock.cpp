#include "environment/windsock.h"

#include <cmath>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CWindsock, CGameObject)

namespace {

SM_DECLARE_STRID(obInitialize);
SM_DEFINE_STRID(obInitialize);

void Activate(CGameObject* object) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && !(object->m_obFlags & CGameObject::kActive)) engine->ActivateObject(object);
}

}  // namespace

CWindsock::~CWindsock() = default;

void CWindsock::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = SM_FirstPropRef(list); node; node = node->Next()) {
    if (node->Type() != SM_PROP_FLAG || node->Name() != strid_obInitialize.GetID()) continue;
    Activate(this);
    if (CSmObject* object = GetSceneObject())
      object->SetFlags((object->flags | SMOBJ_NO_COLLIDE_PASS) & SMOBJ_GAME_BITS);
  }
}

uint8_t CWindsock::Detach() {
  Activate(this);
  return CGameObject::Detach();
}

bool CWindsock::ComputeForce(const double wind[3], double force[3], double point[3]) {
  CSmObject* object = GetSceneObject();
  if (!object) return false;
  const SmMatrix* m = object->GetPrevMatrix();
  if (!m) m = object->GetMatrix();
  const double rho = CGameWorld::GetAirDensity(m->t[2]);
  const double r = object->GetRadius();
  // The wind turned by 20 degrees about Y, then in the object's axes.
  SmMatrix turn;
  smRotY(20.0, &turn);
  double w[3];
  for (int j = 0; j < 3; ++j)
    w[j] = wind[0] * turn.L[0][j] + wind[1] * turn.L[1][j] + wind[2] * turn.L[2][j];
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = w[0] * m->L[i][0] + w[1] * m->L[i][1] + w[2] * m->L[i][2];
  const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (v2 == 0.0) return false;
  const double speed = std::sqrt(v2);
  double F = 0.65 * rho * (3.14159265359 * r * r) * v2;
  CInertia* body = GetOwnInertia();
  if (!body) return false;
  if (body->GetFlags() & CInertia::kDirty) body->Build();
  const double mass = body->GetState() ? body->GetState()->composite.mass : body->GetHeadElement()->mass;
  // No more than the force that would stop the wind's speed in one tick (a
  // body without mass takes none).
  if (mass <= 0 || F / mass > speed) F = mass > 0 ? mass * speed : 0.0;
  const double k = F / speed * 0.05;
  for (int j = 0; j < 3; ++j) {
    // Object axes to world: the rows of m are the object's axes.
    force[j] = k * (v[0] * m->L[0][j] + v[1] * m->L[1][j] + v[2] * m->L[2][j]);
    point[j] = m->t[j] + 0.2 * r * m->L[2][j];
  }
  return true;
}

void CWindsock::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CGameObject::Update(wantsPostUpdate, staysActive);
  *staysActive = 1;
  CSmObject* object = GetSceneObject();
  if (!object) return;
  if (object->IsAttached()) {
    if (CSmObject* parent = object->GetParent()) {
      const SmHandle handle = object->handle;
      const SmHandle parentHandle = parent->handle;
      if (parent->DetachChild(static_cast<CSmAttachedObject*>(object), true)) {
        smMakeObjStatic(handle);
        if (sm.hooks.releaseObj) sm.hooks.releaseObj(handle, parentHandle);
        smMakeObjDynamic(handle);
      }
      return;
    }
  }
  CGameEngine* engine = CGameEngine::m_geDefault;
  CGameWorld* world = engine ? engine->GetWorld() : nullptr;
  if (!world) return;
  double wind[3];
  world->GetWind(GetHandle(), wind, 1, false);
  double force[3], point[3];
  if (!ComputeForce(wind, force, point)) return;
  if (CInertia* body = GetOwnInertia()) body->ApplyForceAtPoint(force, point);
}
