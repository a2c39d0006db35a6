// The environment's entries of the game objects' services: degrees of
// freedom and their oscillators, and ground shadows. Installed when the
// library loads, beside the other layers' entries.
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/objectservices.h"
#include "environment/dof.h"
#include "environment/dofosc.h"
#include "environment/dofowner_internal.h"
#include "environment/shadowmanager.h"
#include "scene/smobject.h"

namespace {

CDOF* NewDOF(CGameObject* owner) { return new CDOF(owner); }
void DeleteDOF(CDOF* dof) { delete dof; }
void SetTranslation(CDOF* dof, int count, const float* values) { dof->SetTranslation(count, values); }
void SetRotation(CDOF* dof, int count, const float* values) { dof->SetRotation(count, values); }
void DofProcessCommands(CDOF* dof, CSmPropList* list) { dof->ProcessCommands(list); }
void DofUpdateFlags(CDOF* dof, uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  dof->GetUpdateFlags(wantsPostUpdate, staysActive);
}
void BindOscillator(CDOF* dof, CGameObject* owner) { dof->UpdateOscillator(owner); }
bool HasSpring(const CDOF* dof) { return dof->HasSpring(); }
bool IsStrut(const CDOF* dof) { return dof->HasSpring() && dof->GetKind() == CDOF::kTranslation; }
bool GetPosition(const CDOF* dof, float* position) {
  *position = dof->m_position;
  return true;
}
void SetPosition(CDOF* dof, float position) { dof->SetPosition(position, false); }
void ResetDOF(CDOF* dof) { dof->Reset(); }
bool UpdateDOFSpring(CDOF* dof) { return dof->UpdateSpring(); }
float DofRate(const CDOF* dof) { return dof->m_rate; }
void DofPointVelocity(const CDOF* dof, const double point[3], double out[3]) { dof->GetPointVelocity(point, out); }
bool DofOpposesMotion(const CDOF* dof, const double vector[3]) { return dof->OpposesMotion(vector); }
void DofTickMatrix(const CDOF* dof, SmMatrix* out) {
  // The position of this tick: the current one once the DOF moved in it.
  const bool updated = dof->m_lastTick == envowner::CurrentTick();
  dof->GetMatrixAt(updated ? dof->m_position : dof->m_prevPosition, out);
}
const SmMatrix* DofBaseMatrix(const CDOF* dof) { return dof->GetBaseMatrix(); }
bool DofTestBreak(CDOF* dof, const double force[3], const double point[3], float* scale) {
  return dof->HasSpring() && dof->AccumulateForce(force, point, true, scale);
}
double DofResolveLoad(CDOF* dof, const double point[3], const double direction[3], double displacement,
                      double speed, double* remaining, double* loadShare, double* rigidShare) {
  return dof->ResolveLoad(point, direction, displacement, speed, remaining, loadShare, rigidShare);
}
int32_t DofName(const CDOF* dof) { return dof->GetNameID(); }
void UnlinkListener(CCommandProcessor* listener, SmHandle gone) {
  auto* osc = dynamic_cast<CDOFosc*>(listener);
  if (!osc || !gone) return;
  const SmHandle owner = osc->GetOwner();
  for (CSmObject* o = CSmObject::findAux(owner); o; o = o->GetParent())
    if (o->handle == gone) {
      osc->EnableByParent(owner, false);
      return;
    }
}

CShadowManager* Shadows() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? static_cast<CShadowManager*>(engine->GetShadowManager()) : nullptr;
}
void AddShadow(SmHandle object, int32_t model, int count, const float* values) {
  if (CShadowManager* m = Shadows()) m->AddObject(object, model, count, values);
}
void ForgetShadow(SmHandle object) {
  if (CShadowManager* m = Shadows()) m->RemoveObject(object);
}
void ShadowAttached(SmHandle object) {
  if (CShadowManager* m = Shadows()) m->ObjectAttached(object);
}
void ShadowDetached(SmHandle object) {
  if (CShadowManager* m = Shadows()) m->ObjectDetached(object);
}

struct Install {
  Install() {
    GameObjectServices s = GetGameObjectServices();
    s.newDOF = NewDOF;
    s.deleteDOF = DeleteDOF;
    s.setTranslation = SetTranslation;
    s.setRotation = SetRotation;
    s.dofProcessCommands = DofProcessCommands;
    s.dofUpdateFlags = DofUpdateFlags;
    s.bindOscillator = BindOscillator;
    s.hasSpring = HasSpring;
    s.dofIsStrut = IsStrut;
    s.getPosition = GetPosition;
    s.setPosition = SetPosition;
    s.resetDOF = ResetDOF;
    s.adoptDOFChain = envowner::AdoptChain;
    s.updateDOFSpring = UpdateDOFSpring;
    s.composeDOFs = envowner::ComposeChain;
    s.dofRate = DofRate;
    s.dofPointVelocity = DofPointVelocity;
    s.dofOpposesMotion = DofOpposesMotion;
    s.dofTickMatrix = DofTickMatrix;
    s.dofBaseMatrix = DofBaseMatrix;
    s.dofTestBreak = DofTestBreak;
    s.dofResolveLoad = DofResolveLoad;
    s.dofName = DofName;
    s.unlinkListener = UnlinkListener;
    s.addShadow = AddShadow;
    s.forgetShadow = ForgetShadow;
    s.shadowAttached = ShadowAttached;
    s.shadowDetached = ShadowDetached;
    SetGameObjectServices(&s);
  }
} g_install;

}  // namespace
