#include "flight/propeller.h"

#include <cmath>
#include <string>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "flight/sectiontable.h"
#include "flight/tickrate_internal.h"
#include "foundation/datatable.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "g3/g3.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CPropeller, CEngineTarget)

namespace {

// The neutral table of the section, from the section cache the airfoil
// elements share.
const CDataTable* DefaultSection(int32_t name) {
  const AirfoilSection* s = airfoil_sections::Get(airfoil_sections::Load(name));
  return s ? s->tables[AirfoilSection::kNeutral] : nullptr;
}
PropSectionLookup g_sectionLookup = &DefaultSection;

SM_DECLARE_STRID(propMM);
SM_DECLARE_STRID(propIN);
SM_DECLARE_STRID(propBackwards);
SM_DECLARE_STRID(propRadius);
SM_DECLARE_STRID(propBlades);
SM_DECLARE_STRID(propElements);
SM_DECLARE_STRID(propStandard);
SM_DECLARE_STRID(propMinPitch);
SM_DECLARE_STRID(propMaxPitch);
SM_DECLARE_STRID(airK);
SM_DECLARE_STRID(airAR);
SM_DECLARE_STRID(airSection);
SM_DECLARE_STRID(propFast);
SM_DECLARE_STRID(propFastSoft);
SM_DECLARE_STRID(propBent);
SM_DECLARE_STRID(propConstant);
SM_DECLARE_STRID(propVariable);
SM_DECLARE_STRID(propFolding);
SM_DECLARE_STRID(propDucted);
SM_DECLARE_STRID(obInitialize);
SM_DEFINE_STRID(propMM);
SM_DEFINE_STRID(propIN);
SM_DEFINE_STRID(propBackwards);
SM_DEFINE_STRID(propRadius);
SM_DEFINE_STRID(propBlades);
SM_DEFINE_STRID(propElements);
SM_DEFINE_STRID(propStandard);
SM_DEFINE_STRID(propMinPitch);
SM_DEFINE_STRID(propMaxPitch);
SM_DEFINE_STRID(airK);
SM_DEFINE_STRID(airAR);
SM_DEFINE_STRID(airSection);
SM_DEFINE_STRID(propFast);
SM_DEFINE_STRID(propFastSoft);
SM_DEFINE_STRID(propBent);
SM_DEFINE_STRID(propConstant);
SM_DEFINE_STRID(propVariable);
SM_DEFINE_STRID(propFolding);
SM_DEFINE_STRID(propDucted);
SM_DEFINE_STRID(obInitialize);

}  // namespace

void SetPropSectionLookup(PropSectionLookup lookup) {
  g_sectionLookup = lookup ? lookup : &DefaultSection;
}

CPropeller::CPropeller() {
  m_governor.governedSpeed = float(3000.0 / TickRate() * 0.10471975511966666);
  m_governor.minPitch = 0.0f;
  m_governor.maxPitch = 30.0f;
}

bool CPropeller::SetBlade(const float* pairs, int n, float s) {
  return m_blades.SetBlade(pairs, n, m_radius, s, (m_flags & kBackwards) != 0);
}

void CPropeller::LoadSections(const int32_t* names, int count) {
  if (!names || count <= 0) return;
  if (count == 1) {
    m_blades.SetAllTables(g_sectionLookup(names[0]));
    return;
  }
  for (int i = 0; i < PropellerBlades::kMaxStations; ++i)
    m_blades.table[i] = i < count ? g_sectionLookup(names[i]) : nullptr;
}

void CPropeller::ProcessCommands(CSmPropList* list) {
  CEngineTarget::ProcessCommands(list);
  if (!list) return;
  bool initialise = false;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    const uint32_t type = n->Type();
    const SmPropValue v = n->Value();
    const bool isFloat = type == SM_PROP_FLOAT;
    if (name == strid_propMM) {
      m_unit = 0.0032808398950131233f;
    } else if (name == strid_propIN) {
      m_unit = 0.08333333333333333f;
    } else if (name == strid_propBackwards) {
      m_flags |= kBackwards;
    } else if (name == strid_propRadius && isFloat) {
      m_radius = v.f * m_unit;
    } else if (name == strid_propBlades && isFloat) {
      m_bladeCount = int(v.f);
    } else if ((name == strid_propElements || name == strid_propStandard) &&
               type == SM_PROP_FLOATARRAY && v.array) {
      const float s = name == strid_propElements ? m_unit : m_radius * 0.08333333333333333f;
      SetBlade(v.array->floats(), v.array->count / 2, s);
    } else if (name == strid_propMinPitch && isFloat) {
      m_governor.minPitch = v.f;
    } else if (name == strid_propMaxPitch && isFloat) {
      m_governor.maxPitch = v.f;
    } else if (name == strid_airK && isFloat) {
      m_spanEfficiency = v.f;
    } else if (name == strid_airAR && isFloat) {
      m_aspectRatio = v.f;
    } else if (name == strid_airSection && type == SM_PROP_STRING) {
      LoadSections(&v.id, 1);
    } else if (name == strid_airSection && type == SM_PROP_STRINGARRAY && v.array) {
      LoadSections(v.array->ids(), std::min(v.array->count, int32_t(PropellerBlades::kMaxStations)));
    } else if (name == strid_propFast && type == SM_PROP_STRING) {
      m_fastModel = v.id;
    } else if (name == strid_propFastSoft && type == SM_PROP_STRING) {
      m_fastSoftModel = v.id;
    } else if (name == strid_propBent && type == SM_PROP_STRING) {
      m_bentModel = v.id;
    } else if (name == strid_propConstant) {
      m_flags |= kConstantSpeed;
    } else if (name == strid_propVariable) {
      m_flags &= ~kConstantSpeed;
    } else if (name == strid_propFolding) {
      m_flags |= kFolding;
    } else if (name == strid_propDucted) {
      m_flags |= kDucted;
    } else if (name == strid_obInitialize) {
      initialise = true;
    }
  }
  if (initialise) {
    // Its own body for the spin, which is not damped.
    CInertia* body = GetOwnInertia();
    if (!body && !PowerBody(GetHandle())) {
      body = CreateInertia();
      if (m_obFlags & kAttached) body->MergeIntoParent();
    }
    if (!body) body = PowerBody(GetHandle());
    if (body) {
      body->SetAngularDamping(1.0);
      body->MakeDynamic();
      body->UpdateIfDirty();
    }
    if (CSmObject* object = smResolve(GetHandle())) m_normalModel = object->model;
  }
}

void CPropeller::SetFastModel(float spin) {
  if (!m_fastModel) return;
  CSmObject* object = smResolve(GetHandle());
  auto model = [](int32_t name) -> CSmModel* {
    const char* text = name ? SM_IDToStr(name) : nullptr;
    return text ? smFindModel(std::string(text).c_str()) : nullptr;
  };
  if (std::fabs(spin) > 0.25f && !(m_flags & kFastShown)) {
    CSmModel* fast = model(g3issoftwaredevice() && m_fastSoftModel ? m_fastSoftModel : m_fastModel);
    if (object && fast) object->SetModel(fast);
    m_flags |= kFastShown;
  } else if (std::fabs(spin) <= 0.25f && (m_flags & kFastShown)) {
    CSmModel* bent = (m_flags & kBent) ? model(m_bentModel) : nullptr;
    CSmModel* back = bent ? bent : m_normalModel;
    if (object && back) object->SetModel(back);
    m_flags &= ~kFastShown;
  }
}

void CPropeller::Bend() {
  if (!(m_flags & kFastShown) && m_bentModel) {
    const char* text = SM_IDToStr(m_bentModel);
    CSmModel* bent = text ? smFindModel(std::string(text).c_str()) : nullptr;
    CSmObject* object = smResolve(GetHandle());
    if (object && bent) object->SetModel(bent);
  }
  m_flags |= kBent;
}

uint8_t CPropeller::Detach() {
  const uint8_t answer = CEngineTarget::Detach();
  OnDetached();
  return answer;
}

bool CPropeller::GetWashSpeed(double* meanSlipstream) const {
  if (!(m_governor.lastSpin > 0.0f)) return false;
  *meanSlipstream = 0.5 * (double(m_slipstream) + m_previousSlipstream);
  return true;
}

void CPropeller::OnDetached() {
  if (CInertia* body = PowerBody(GetHandle())) {
    body->SetAngularDamping(0.8);
    body->SetLinearDamping(0.9);
  }
}

void CPropeller::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CEngineTarget::Update(wantsPostUpdate, staysActive);
  const SmHandle self = GetHandle();
  CSmObject* object = smResolve(self);
  CInertia* body = PowerBody(self);
  if (!object || !body || !body->GetState()) return;
  CInertiaOwner* owner = InertiaOwnerOf(object);
  float position = 0.0f;
  if (!owner || !owner->InertiaGetDOFPosition(&position)) {
    SetFastModel(float(PowerSpin(self)));
    return;
  }
  float D, F;
  bool overcome;
  GetDriveShare(&D, &F, &overcome);
  ConsumeShare(1.0f);

  // The blade frame: the object's frame turned by the chain's position,
  // half a turn further on odd ticks (the second blade).
  const uint32_t tick =
      CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetTickCounter() : m_ownTick++;
  const double p = position + ((tick & 1) ? 0.5 : 0.0);
  SmMatrix turn, frame;
  smRotZ(-360.0 * p, &turn);
  smCompose(&turn, object->GetMatrix(), &frame);
  const double hub[3] = {frame.t[0], frame.t[1], frame.t[2]};

  double v[3];
  body->GetPointVelocity(hub, v);
  CInertia* vehicle = PowerBody(PowerRoot(self));
  if (vehicle && !(vehicle->GetFlags() & CInertia::kFrozen) && CGameEngine::m_geDefault &&
      CGameEngine::m_geDefault->GetWorld()) {
    double wind[3];
    CGameEngine::m_geDefault->GetWorld()->GetWind(self, wind, 0, false);
    for (int j = 0; j < 3; ++j) v[j] -= wind[j];
  }
  PropStepInput in;
  in.vx = v[0] * frame.L[0][0] + v[1] * frame.L[0][1] + v[2] * frame.L[0][2];
  in.vy = v[0] * frame.L[1][0] + v[1] * frame.L[1][1] + v[2] * frame.L[1][2];
  in.vz = v[0] * frame.L[2][0] + v[1] * frame.L[2][1] + v[2] * frame.L[2][2];
  in.density = CGameWorld::GetAirDensity(hub[2]);
  const double w = PowerSpin(self);
  in.w = w;
  in.Q = w != 0.0 ? (w >= 0.0 ? D - F : D + F) : D;
  in.F = F;
  SetFastModel(float(w));
  in.pitchOffset = m_governor.Update(float(w), (m_flags & kConstantSpeed) != 0,
                                     (m_flags & kFeathered) != 0, m_blades.angle75);
  const InertiaState* s = body->GetState();
  in.invInertiaSpinY = s->invBodyTensor[2][1];
  in.invInertiaSpin = s->invBodyTensor[2][2];
  in.inertiaSpin = s->composite.tensor[2][2];
  {
    // 600 radians a second squared, at every rate.
    const double t = 20.0 / TickRate();
    in.spinChangeLimit = 1.5 * t * t;
  }
  in.starterSpeed = StarterSpeed();
  in.blades = m_bladeCount;
  in.aspectRatio = m_aspectRatio;
  in.spanEfficiency = m_spanEfficiency;
  in.ducted = (m_flags & kDucted) != 0;
  in.folding = (m_flags & kFolding) != 0;
  in.frozen = vehicle && (vehicle->GetFlags() & CInertia::kFrozen);

  const PropStepResult r = PropStep(m_blades, in);
  if (r.held) return;  // static friction holds the blades this tick
  const double z[3] = {frame.L[2][0], frame.L[2][1], frame.L[2][2]};
  const double zero[3] = {0, 0, 0};
  const double h[3] = {r.dw * z[0], r.dw * z[1], r.dw * z[2]};
  const bool reversed = body->ApplyImpulse(zero, h);
  if (reversed && std::fabs(r.dw) <= F) {
    body->StopRotation();
    m_slipstream = m_previousSlipstream = 0.0f;
    m_thrust = 0.0;
    return;
  }
  m_thrust = r.thrust;
  m_previousSlipstream = m_slipstream;
  m_slipstream = float(PropSlipstream(r.thrust, in.vz, m_blades.LastRadius(), in.density));
  double half[3], force[3];
  for (int j = 0; j < 3; ++j) {
    half[j] = 0.5 * r.thrust * z[j];
    force[j] = half[j] + m_previousHalfThrust[j];
    m_previousHalfThrust[j] = half[j];
  }
  if (vehicle) vehicle->ApplyForceAtPoint(force, hub);
}
