// Aircraft: control surfaces, servo and gear sounds, the stall ring, the
// ground probe, the first tick and the airframe check.
#include "flight/aircraft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "environment/dof.h"
#include "environment/dofosc.h"
#include "flight/airfoil.h"
#include "flight/airfoilelement.h"
#include "flight/tickrate_internal.h"
#include "foundation/alarms.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "missions/mission.h"
#include "scene/smcollide.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"

SM_IMPLEMENT_PERSIST(CAircraft, CVehicle)

namespace {

ClassStaticsEntry s_statics("CAircraft", &CAircraft::InitStatics, &CAircraft::FreeStatics);

#define AIRC_STRID(n) \
  SM_DECLARE_STRID_CLASS(n); \
  CSmStrID_##n strid_##n
AIRC_STRID(aircLeftWing);
AIRC_STRID(aircRightWing);
AIRC_STRID(aircVStab);
AIRC_STRID(aircHStab);
AIRC_STRID(aircEngine);
AIRC_STRID(aircVa);
AIRC_STRID(aircVmin);
AIRC_STRID(aircVNE);
AIRC_STRID(aircLandingSpeed);
AIRC_STRID(aircSteerSpdLo);
AIRC_STRID(aircSteerSpdHi);
AIRC_STRID(aircGmin);
AIRC_STRID(aircGmax);
AIRC_STRID(aircTurnDist);
AIRC_STRID(aircAilRudSwap);
AIRC_STRID(aircPullup);
AIRC_STRID(aircAutoPilotSpd);
AIRC_STRID(aircWingspan);
AIRC_STRID(aircCGRange);
AIRC_STRID(obInitialize);
AIRC_STRID(cmdGearUp);
AIRC_STRID(cmdGearDown);
AIRC_STRID(cmdGearToggle);
AIRC_STRID(obSounds);
AIRC_STRID(obSoundsInit);
AIRC_STRID(obClass);
AIRC_STRID(bomber);
AIRC_STRID(qryFlaps);
AIRC_STRID(qryRudder);
AIRC_STRID(qryPropFeather);
#undef AIRC_STRID

const char* const kSoundNames[9] = {"sndGearMove",       "sndGearLock",       "sndGearUnlock",
                                    "sndAileronFastIn",  "sndAileronFastOut", "sndElevatorFastIn",
                                    "sndElevatorFastOut", "sndRudderFastIn",  "sndRudderFastOut"};

GenericTunable g_servoThreshold("servothreshold", 0.015f);
GenericTunable g_servoSlope("servoslope", 3.0f);
GenericTunable g_servoBase("servobase", -0.3f);

bool g_integrateOwnBody = false;
CSmPropList* g_gearUpCommands = nullptr;
CSmPropList* g_gearDownCommands = nullptr;

double Rate() { return TickRate(); }
double Knots(double k) { return k * 1.6878098599999998 / Rate(); }
double Gees(double g) { return g * CInertia::GetWorldGravity() / (Rate() * Rate()); }

CGameObject* GameObjectOf(SmHandle h) {
  CSmObject* o = smResolve(h);
  return o ? static_cast<CGameObject*>(o->userData) : nullptr;
}

CInertia* BodyOf(CSmObject* object) {
  CInertiaOwner* owner = object ? InertiaOwnerOf(object) : nullptr;
  return owner ? owner->InertiaBody() : nullptr;
}

// The first element of an airfoil with the flag, or null.
CAirfoilElement* FirstElement(CAirfoil* a, uint32_t flag) {
  if (!a) return nullptr;
  for (int i = 0; i < a->GetElementCount(); ++i)
    if (a->GetElement(i)->m_flags & flag) return a->GetElement(i);
  return nullptr;
}

// Ground effect of the airfoils: the aircraft's height above ground and
// wingspan.
bool AircraftGroundInfo(CSmObject* vehicle, double* height, double* wingspan) {
  auto* aircraft = dynamic_cast<CAircraft*>(static_cast<CGameObject*>(vehicle->userData));
  if (!aircraft || aircraft->GetWingspan() <= 0) return false;
  *height = aircraft->GetHeightAboveGround();
  *wingspan = aircraft->GetWingspan();
  return true;
}

// Element 9 of the object's wind state, the wind's scale near the ground;
// null without one.
float* WindScaleOf(SmHandle handle) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CGameWorld* world = engine ? engine->GetWorld() : nullptr;
  CSmPropNode* state = world ? world->GetWindState(handle) : nullptr;
  if (!state || !state->Value().array || state->Value().array->count <= 9) return nullptr;
  return &state->Value().array->floats()[9];
}

CSoundProcessor* Sounds() { return CSoundProcessor::GetInstance(); }

bool IsPlaying(int32_t id) {
  CSoundProcessor* p = Sounds();
  CSoundHandle* h = p ? p->FindHandle(id) : nullptr;
  return h && h->IsPlaying();
}
void Play(int32_t id, SmHandle source) {
  if (CSoundProcessor* p = Sounds())
    if (id) p->StartSound(id, source);
}

}  // namespace

void CAircraft::Ring::Push(float v) {
  if (capacity <= 0) return;
  sum -= samples[next];
  samples[next] = v;
  sum += v;
  next = (next + 1) % capacity;
  if (count < capacity) ++count;
}

void CAircraft::SetIntegratesOwnBody(bool on) { g_integrateOwnBody = on; }
bool CAircraft::IntegratesOwnBody() { return g_integrateOwnBody; }

void CAircraft::InitStatics() {
  FreeStatics();
  g_gearUpCommands = CSmPropList::Parse("(cmdGearUp)");
  g_gearDownCommands = CSmPropList::Parse("(cmdGearDown)");
  CAirfoil::SetGroundInfo(&AircraftGroundInfo);
}

void CAircraft::FreeStatics() {
  SM_DeletePropList(g_gearUpCommands);
  SM_DeletePropList(g_gearDownCommands);
  g_gearUpCommands = g_gearDownCommands = nullptr;
}

CSmPropList* CAircraft::GearUpCommands() { return g_gearUpCommands; }
CSmPropList* CAircraft::GearDownCommands() { return g_gearDownCommands; }

CAircraft::CAircraft() {
  for (Ring& r : m_servoRings) {
    r.capacity = 4;
    r.count = 4;
  }
  m_stallRing.capacity = 12;
  m_limiterStallRing.capacity = 12;
  m_va = float(30.380577479999996 / Rate());
  m_vmin = float(18.565908459999996 / Rate());
  m_gmin = float(Gees(-2));
  m_gmax = float(Gees(3));
  m_landingSpeed = float(16.878098599999998 / Rate());
  m_steerSpeedLow = float(Knots(5));
  m_steerSpeedHigh = float(Knots(10));
  CreateInertia();
  m_probe = smNewSegment();
  CAirfoil::SetGroundInfo(&AircraftGroundInfo);
}

CAircraft::~CAircraft() {
  if (CGameEngine* engine = CGameEngine::m_geDefault) engine->RemoveVehicle(GetRawHandle());
  if (m_aircraftAlarm) CAlarm::Cancel(m_aircraftAlarm);
  if (m_probe) smDeleteSegment(m_probe);
}

CAirfoil* CAircraft::GetAirfoil(const Group& group, int i) { return dynamic_cast<CAirfoil*>(GetPartObject(group, i)); }

// ---- properties ----

void CAircraft::ProcessCommands(CSmPropList* list) {
  CVehicle::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    const int32_t name = n->Name();
    const bool isFloat = n->Type() == SM_PROP_FLOAT;
    const float f = isFloat ? n->Value().f : 0.0f;
    if (name == strid_aircLeftWing.GetID()) {
      AppendGroup(&m_leftWing, n);
    } else if (name == strid_aircRightWing.GetID()) {
      AppendGroup(&m_rightWing, n);
    } else if (name == strid_aircVStab.GetID()) {
      AppendGroup(&m_vStab, n);
    } else if (name == strid_aircHStab.GetID()) {
      AppendGroup(&m_hStab, n);
    } else if (name == strid_aircEngine.GetID()) {
      AppendGroup(&m_engines, n);
    } else if (isFloat && name == strid_aircVa.GetID()) {
      m_va = float(Knots(f));
    } else if (isFloat && name == strid_aircVmin.GetID()) {
      m_vmin = float(Knots(f));
    } else if (isFloat && name == strid_aircVNE.GetID()) {
      m_vne = float(Knots(f));
    } else if (isFloat && name == strid_aircLandingSpeed.GetID()) {
      m_landingSpeed = float(Knots(f));
    } else if (isFloat && name == strid_aircSteerSpdLo.GetID()) {
      m_steerSpeedLow = float(Knots(f));
    } else if (isFloat && name == strid_aircSteerSpdHi.GetID()) {
      m_steerSpeedHigh = float(Knots(f));
    } else if (isFloat && name == strid_aircGmin.GetID()) {
      m_gmin = float(Gees(f));
    } else if (isFloat && name == strid_aircGmax.GetID()) {
      m_gmax = float(Gees(f));
    } else if (isFloat && name == strid_aircTurnDist.GetID()) {
      m_turnDistance = f;
    } else if (name == strid_aircAilRudSwap.GetID()) {
      m_swapFlags |= 1;
    } else if (isFloat && name == strid_aircPullup.GetID()) {
      m_controller.m_pullupHeight = float(Knots(f));
    } else if (isFloat && name == strid_aircAutoPilotSpd.GetID()) {
      m_controller.m_autopilotSpeed = f;
    } else if (isFloat && name == strid_aircWingspan.GetID()) {
      m_wingspan = f;
      m_inverseHalfSpan = f != 0 ? 1.0f / (0.5f * f) : 1.0f;
    } else if (name == strid_aircCGRange.GetID()) {
      // One number sets the minimum only; the maximum keeps its value.
      if (isFloat) {
        m_cgMin = f;
      } else if (n->Type() == SM_PROP_FLOATARRAY && n->Value().array) {
        const int count = n->Value().array->count;
        if (count > 0) m_cgMin = n->Value().array->floats()[0];
        if (count > 1) m_cgMax = n->Value().array->floats()[1];
      }
    } else if (name == strid_obInitialize.GetID()) {
      if (smResolve(GetHandle())) {
        CAlarm alarm(GetHandle(), 1.0f, nullptr);
        m_aircraftAlarm = alarm.GetID();
        if (CGameEngine* engine = CGameEngine::m_geDefault) engine->AddVehicle(GetHandle());
      }
      // The model is complete now: its centre of gravity against its range.
      CheckCG();
    } else if (name == strid_cmdGearUp.GetID()) {
      if (!m_gearUp) {
        m_gearUp = 1;
        if (!IsPlaying(m_sounds[kGearMove])) Play(m_sounds[kGearMove], GetHandle());
      }
    } else if (name == strid_cmdGearDown.GetID()) {
      if (m_gearUp) {
        m_gearUp = 0;
        if (!IsPlaying(m_sounds[kGearMove])) Play(m_sounds[kGearMove], GetHandle());
        SetBrake(0, 0);
      }
    } else if (name == strid_cmdGearToggle.GetID()) {
      m_gearUp = m_gearUp ? 0 : 1;
      if (!IsPlaying(m_sounds[kGearMove])) Play(m_sounds[kGearMove], GetHandle());
      SetBrake(0, 0);
    } else if (name == strid_obSounds.GetID() && n->Type() == SM_PROP_LIST) {
      if (CSoundProcessor* p = Sounds()) {
        for (int i = 0; i < 9; ++i) {
          if (m_sounds[i] == 0) p->CreateHandle(&m_sounds[i], GetHandle());
          CSoundHandle* h = p->FindHandle(m_sounds[i]);
          if (!h) continue;
          h->LoadDefinition(n, SM_StrToID(kSoundNames[i]), false);
          if (i >= kAileronIn) h->m_flags |= CSoundHandle::kLoop;
        }
      }
      if (CSmObject* object = smResolve(GetHandle())) {
        if (!object->properties) object->properties = SM_NewPropList();
        object->properties->SetProperty(strid_obSoundsInit.GetID(), SM_PROP_FLAG,
                                        SmPropValue::Id(strid_obSoundsInit.GetID()));
      }
    }
  }
}

// ---- control surfaces ----

void CAircraft::SetAileron(float x) {
  double L = 0, R = 0;
  bool left = false, right = false;
  CSmObject* own = smResolve(GetHandle());
  CSmObject* root = own ? own->GetRoot() : nullptr;
  for (int i = 0; i < m_leftWing.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_leftWing, i))
      if (a->GetObject()->GetRoot() == root && a->HasControls()) {
        L += a->GetControlLoad();
        left = true;
      }
  for (int i = 0; i < m_rightWing.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_rightWing, i))
      if (a->GetObject()->GetRoot() == root && a->HasControls()) {
        R += a->GetControlLoad();
        right = true;
      }
  const double r2 = Rate() * Rate();
  m_rollLoad = float((left && right) ? (L - R) / (30 / r2) : (L - R) / (5 / r2));
  for (int i = 0; i < m_leftWing.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_leftWing, i)) a->SetControl(x);
  for (int i = 0; i < m_rightWing.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_rightWing, i)) a->SetControl(-x);
}

void CAircraft::SetElevator(float x) {
  double sum = 0;
  for (int i = 0; i < m_hStab.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_hStab, i)) sum += a->GetControlLoad();
  m_pitchLoad = float(-sum / (60 / (Rate() * Rate())));
  for (int i = 0; i < m_hStab.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_hStab, i)) a->SetControl(-x);
}

void CAircraft::SetRudder(float x) {
  double sum = 0;
  for (int i = 0; i < m_vStab.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_vStab, i)) sum += a->GetControlLoad();
  m_yawLoad = float(sum / (30 / (Rate() * Rate())));
  for (int i = 0; i < m_vStab.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_vStab, i)) a->SetControl(x);
}

float CAircraft::GetAileron() {
  for (const Group* g : {&m_leftWing, &m_rightWing})
    for (int i = 0; i < g->count; ++i)
      if (CAirfoilElement* e = FirstElement(GetAirfoil(*g, i), CAirfoilElement::kControl)) return e->m_command;
  return 0;
}

float CAircraft::GetElevator() {
  for (int i = 0; i < m_hStab.count; ++i)
    if (CAirfoilElement* e = FirstElement(GetAirfoil(m_hStab, i), CAirfoilElement::kControl)) return e->m_command;
  return 0;
}

float CAircraft::GetRudder() {
  for (int i = 0; i < m_vStab.count; ++i)
    if (CAirfoilElement* e = FirstElement(GetAirfoil(m_vStab, i), CAirfoilElement::kControl)) return e->m_command;
  return 0;
}

float CAircraft::GetRudderPosition() {
  for (int i = 0; i < m_vStab.count; ++i)
    if (CAirfoilElement* e = FirstElement(GetAirfoil(m_vStab, i), CAirfoilElement::kControl))
      return e->m_deflection;
  return 0;
}

void CAircraft::SetAileronTrim(float x) {
  for (int i = 0; i < m_leftWing.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_leftWing, i)) a->SetTrim(x);
  for (int i = 0; i < m_rightWing.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_rightWing, i)) a->SetTrim(-x);
}

void CAircraft::SetElevatorTrim(float x) {
  for (int i = 0; i < m_hStab.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_hStab, i)) a->SetTrim(x);
}

void CAircraft::SetRudderTrim(float x) {
  for (int i = 0; i < m_vStab.count; ++i)
    if (CAirfoil* a = GetAirfoil(m_vStab, i)) a->SetTrim(x);
}

float CAircraft::GetAileronTrim() {
  for (int i = 0; i < m_leftWing.count; ++i)
    if (CAirfoilElement* e = FirstElement(GetAirfoil(m_leftWing, i), CAirfoilElement::kControl)) return e->m_trim;
  return 0;
}

float CAircraft::GetElevatorTrim() {
  CAirfoilElement* e = FirstElement(GetAirfoil(m_hStab, 0), CAirfoilElement::kControl);
  return e ? e->m_trim : 0.0f;
}

float CAircraft::GetRudderTrim() {
  CAirfoilElement* e = FirstElement(GetAirfoil(m_vStab, 0), CAirfoilElement::kControl);
  return e ? e->m_trim : 0.0f;
}

void CAircraft::SetFlaps(float x) {
  m_flapSetting = x;
  for (const Group* g : {&m_leftWing, &m_rightWing})
    for (int i = 0; i < g->count; ++i)
      if (CAirfoil* a = GetAirfoil(*g, i)) a->SetFlaps(x);
}

float CAircraft::GetFlapCommand() {
  for (const Group* g : {&m_leftWing, &m_rightWing})
    for (int i = 0; i < g->count; ++i)
      if (CAirfoilElement* e = FirstElement(GetAirfoil(*g, i), CAirfoilElement::kFlap)) return e->m_command;
  return 0;
}

void CAircraft::StepFlaps(float direction) {
  const float step = direction > 0 ? 0.5f : -0.5f;
  float c = GetFlapCommand() + step;
  c = c < 0 ? 0 : (c > 1 ? 1 : c);
  for (const Group* g : {&m_leftWing, &m_rightWing})
    for (int i = 0; i < g->count; ++i)
      if (CAirfoil* a = GetAirfoil(*g, i)) a->SetFlaps(c);
}

void CAircraft::SetPropFeather(int engine, int mode) {
  if (engine > m_engines.count) return;
  const int first = engine == 0 ? 0 : engine - 1;
  const int last = engine == 0 ? m_engines.count - 1 : engine - 1;
  for (int i = first; i <= last; ++i) {
    CVehicleEngine* e = GetEngine(i);
    auto* prop = e ? dynamic_cast<CVehiclePropeller*>(GameObjectOf(e->GetTargetHandle())) : nullptr;
    if (!prop) continue;
    prop->SetFeathered(mode == 1 || (mode == 2 && !prop->IsFeathered()));
  }
}

// ---- per tick ----

void CAircraft::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  if (m_controller.IsEngaged()) m_controller.Hold();
  if (!(m_controller.m_flags & kControllerReady)) FirstTick();
  CVehicle::Update(wantsPostUpdate, staysActive);
  *wantsPostUpdate = 1;
  *staysActive = 1;
  const uint32_t tick = CurrentTick();

  const uint32_t limiterStep = uint32_t(std::max(1L, std::lround(Rate() / 20)));
  const uint32_t stallStep = StallSampleTicks();
  if (tick % stallStep == 0 || tick % limiterStep == 0) {
    float m = 100;
    for (const Group* g : {&m_leftWing, &m_rightWing})
      for (int i = 0; i < g->count; ++i)
        if (CAirfoil* a = GetAirfoil(*g, i)) m = std::min(m, a->GetLeastStallMargin());
    if (tick % stallStep == 0) m_stallRing.Push(m);
    if (tick % limiterStep == 0) m_limiterStallRing.Push(m);
  }

  // Servo sounds: aileron, elevator, rudder.
  double left = 0, right = 0, h = 0, v = 0;
  int nl = 0, nr = 0, nh = 0, nv = 0;
  SumDeflections(m_leftWing, &left, &nl);
  SumDeflections(m_rightWing, &right, &nr);
  SumDeflections(m_hStab, &h, &nh);
  SumDeflections(m_vStab, &v, &nv);
  const double means[3] = {nl + nr ? (left - right) / (nl + nr) : 0, nh ? -h / nh : 0, nv ? v / nv : 0};
  for (int k = 0; k < 3; ++k) {
    double d = means[k] - m_previousMean[k];
    m_previousMean[k] = float(means[k]);
    if (means[k] < 0) d = -d;
    UpdateServoSound(m_servoRings[k], m_sounds[kAileronIn + 2 * k], m_sounds[kAileronOut + 2 * k], d);
  }

  if (tick % 2 == 1) ProbeGround();
}

void CAircraft::PostUpdate() {
  // The body advances in the game object's post-update, after the world's
  // physics step resolved its contacts.
  CVehicle::PostUpdate();
}

void CAircraft::SumDeflections(const Group& group, double* sum, int* count) {
  double last = 0;
  for (int i = 0; i < group.count; ++i) {
    CAirfoil* a = GetAirfoil(group, i);
    if (!a) continue;
    if (CAirfoilElement* e = FirstElement(a, CAirfoilElement::kControl)) last = e->m_deflection;
    *sum += last;
    ++*count;
  }
}

void CAircraft::UpdateServoSound(Ring& ring, int32_t fastIn, int32_t fastOut, double d) {
  const float threshold = g_servoThreshold.Get();
  const float slope = g_servoSlope.Get();
  const float base = g_servoBase.Get();
  ring.Push(float(std::fabs(d)));
  const float m = ring.Mean();
  CSoundProcessor* p = Sounds();
  if (!p) return;
  // Each handle is looked up once: starting or stopping a sound keeps its
  // handle.
  CSoundHandle* in = p->FindHandle(fastIn);
  CSoundHandle* out = p->FindHandle(fastOut);
  auto playing = [](CSoundHandle* h) { return h && h->IsPlaying(); };
  if (m <= threshold) {
    if (playing(in)) in->Stop();
    if (playing(out)) out->Stop();
    return;
  }
  if (d > 0) {
    if (playing(in)) in->Stop();
    if (!playing(out)) Play(fastOut, GetHandle());
    if (out) out->m_pitch = base + m * slope;
  } else {
    if (playing(in)) return;
    if (playing(out)) out->Stop();
    Play(fastIn, GetHandle());
    if (in) in->m_pitch = base + m * slope;
  }
}

void CAircraft::ProbeGround() {
  CSmObject* own = smResolve(GetHandle());
  if (!own || !m_probe) return;
  const double* P = own->GetMatrix()->t;
  double s[3] = {P[0], P[1], P[2] + 2}, e[3] = {P[0], P[1], -50000};
  SmHitData* hit = smSetSegment(m_probe, s, e);
  if (!hit) {
    s[2] = 10000;
    e[2] = -30000;
    hit = smSetSegment(m_probe, s, e);
  }
  if (!hit) return;
  const double Hz = hit->point[2];
  const char* material = hit->face ? SM_IDToStr(int32_t(smGetMaterial(hit->face->material))) : nullptr;
  if (m_heightAboveGround != 0 && material &&
      (!std::strcmp(material, "water") || !std::strcmp(material, "mud") || !std::strcmp(material, "swamp")) &&
      Hz - 10 > P[2]) {
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->DeleteObjectLater(this, false);
  }
  double h = P[2] - Hz;
  CSmObject* other = smResolve(hit->other);
  if (h < 0 && other && other->GetRoot() == own->GetRoot()) h = m_heightAboveGround;
  m_heightAboveGround = float(h);
  if (IsAIControlled()) {
    const double L = 0.1 * m_controller.m_pullupHeight;
    if (h <= 25)
      m_windScale = 0;
    else if (h > L)
      m_windScale = 1;
    else
      m_windScale = float((h - 25) / (L - 25));
  } else {
    m_windScale = h >= 25 ? 1.0f : float(std::max(0.5, 1 - (25 - h) * 0.04));
  }
  // The wind near the ground is scaled through element 9 of the aircraft's
  // wind state.
  if (float* slot = WindScaleOf(GetHandle())) *slot = m_windScale;
}

void CAircraft::JettisonPylonStores() {
  if (m_controller.m_flags & kJettisoned) return;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  if (player && player->GetObjectID(true) == GetHandle()) return;
  m_controller.m_flags |= kJettisoned;
  for (int i = 0; i < m_pylons.count; ++i)
    if (COrdPylon* pylon = GetPylon(i)) pylon->Jettison();
}

void CAircraft::FirstTick() {
  double v[3] = {0, 0, 0};
  if (CInertia* body = BodyOf(smResolve(GetHandle()))) {
    body->GetVelocity(v);
    // The rigid body's default damping stands in for the air of a body that
    // nothing else drags. An aircraft's surfaces give it its drag and its
    // damping of pitch, roll and yaw: damped a second time, a glider would
    // lose a third of its glide to a drag that does not exist.
    if (m_leftWing.count + m_rightWing.count + m_hStab.count + m_vStab.count > 0) {
      body->SetLinearDamping(1.0);
      body->SetAngularDamping(1.0);
    }
  }
  if (smLength3(v) > Knots(5)) {
    SetGear(true);
    SetEngineState(0, 1);
    SetThrottle(0, 0.5f);
    SetFlaps(0);
    const double spin = 3000 * 0.10471975511966666 / Rate();
    for (int i = 0; i < m_engines.count; ++i) {
      CVehicleEngine* e = GetEngine(i);
      CSmObject* target = e ? smResolve(e->GetTargetHandle()) : nullptr;
      auto* prop = target ? dynamic_cast<CVehiclePropeller*>(static_cast<CGameObject*>(target->userData)) : nullptr;
      CInertia* body = prop ? BodyOf(target) : nullptr;
      if (!body) continue;
      const double w[3] = {0, 0, prop->IsBackwards() ? -spin : spin};
      body->SetAngularVelocityBody(w);
    }
  } else {
    SetFlaps(0);
    SetThrottle(0, 0);
    SetGear(false);
  }
  CSmObject* own = smResolve(GetHandle());
  SmPropValue role;
  if (own && own->properties && own->properties->GetProperty(strid_obClass.GetID(), &role) == SM_PROP_STRING &&
      role.id == strid_bomber.GetID())
    m_controller.m_flags |= kCruise;
  m_controller.m_flags |= kControllerReady;
}

bool CAircraft::IsSquadronLeader() const {
  int squadron = -1, position = -1;
  return MissionFindAircraft(this, &squadron, &position) && position == 0;
}

void CAircraft::SetGear(bool up) {
  m_gearUp = up ? 1 : 0;
  // The legs are put where the start state wants them at once: every
  // oscillator that moves on the gear command is set to its end.
  CSmObject* own = GetSceneObject();
  if (!own) return;
  std::deque<SmHandle> parts;
  own->GetDescendants(parts);
  parts.push_front(GetHandle());
  const int32_t command = strid_cmdGearUp.GetID();
  for (SmHandle h : parts) {
    CGameObject* part = CGameObject::FromHandle(h);
    if (!part) continue;
    for (CDOF* dof : part->GetDOFs())
      for (CDOFosc* osc = dof ? dof->GetOscillators() : nullptr; osc; osc = osc->GetNext())
        if (osc->MappedAction(command)) osc->SetDirection(up ? 1.0f : 0.0f);
  }
}

// ---- alarms and checks ----

bool CAircraft::IsLost(SmHandle h) {
  CSmObject* part = smResolve(h);
  CSmObject* own = smResolve(GetHandle());
  return !part || !own || part->GetRoot() != own->GetRoot();
}

void CAircraft::CheckAirframe() {
  auto lostCount = [&](const Group& g) {
    int lost = 0;
    for (int i = 0; i < g.count; ++i) {
      const size_t k = size_t(g.start) + size_t(i);
      if (k >= m_parts.size() || IsLost(m_parts[k])) ++lost;
    }
    return lost;
  };
  bool crippled = false;
  // A wing of several airfoils is crippled once no more than half of them
  // (rounded down) are left: one of two lost cripples, one of three does not.
  for (const Group* g : {&m_leftWing, &m_rightWing})
    if (g->count > 1 && g->count - lostCount(*g) <= g->count / 2) crippled = true;
  if (lostCount(m_vStab) == m_vStab.count) crippled = true;
  if (lostCount(m_hStab) == m_hStab.count) crippled = true;
  for (int i = 0; i < m_engines.count; ++i) {
    const size_t k = size_t(m_engines.start) + size_t(i);
    if (k >= m_parts.size() || IsLost(m_parts[k])) {
      crippled = true;
      continue;
    }
    CVehicleEngine* e = GetEngine(i);
    if (e && (e->GetEngineFlags() & (0x008 | 0x100 | 0x400))) crippled = true;
  }
  if (crippled) {
    m_obFlags |= kCrippled;
    AwardScoreIfPlaying();
  }
}

bool CAircraft::OnAlarm(CAlarm* alarm) {
  if (CVehicle::OnAlarm(alarm)) return true;
  if (!alarm || alarm->GetID() != m_aircraftAlarm) return false;
  CheckAirframe();
  const float* windScale = WindScaleOf(GetHandle());
  m_controller.UpdateNoise(windScale ? *windScale : m_windScale);
  m_steeringAuthority = 1.0f;
  if (m_controller.m_flags & kAutopilot) {
    const double s = GetSpeed();
    if (s > m_steerSpeedHigh)
      m_steeringAuthority = 0;
    else if (s <= m_steerSpeedLow)
      m_steeringAuthority = 1;
    else
      m_steeringAuthority = float((m_steerSpeedHigh - s) / (m_steerSpeedHigh - m_steerSpeedLow));
  }
  return true;
}

void CAircraft::CheckCG() {
  CSmObject* own = smResolve(GetHandle());
  CInertia* body = BodyOf(own);
  if (!body) return;
  if (body->GetFlags() & CInertia::kDirty) body->Build();
  const InertiaState* state = body->GetState();
  const double cgY = state ? state->composite.cg[1] : body->GetHeadElement()->cg[1];
  const double d = m_datum[1] - cgY;
  if (d < m_cgMin || d > m_cgMax)
    debug_message("INERTIA ERROR: CG out of range on [%s].  Min = %g, Max = %g, CG = %g", own ? own->GetName() : "",
                  double(m_cgMin), double(m_cgMax), d);
}

// The stall ring takes the wings' least margin every fifth of a second (12
// samples: a mean over 2.4 s) and the buffet shakes the model every two
// fifths; at 20 ticks a second those are every fourth and eighth tick.
uint32_t CAircraft::StallSampleTicks() { return uint32_t(std::max(1L, std::lround(Rate() / 5))); }

void CAircraft::GetStallBuffet(double out[3]) {
  if (CurrentTick() % (2 * StallSampleTicks()) != 0 || m_stallRing.count == 0) return;
  const double m = m_stallRing.Mean();
  CSmObject* own = smResolve(GetHandle());
  CInertia* body = BodyOf(own);
  if (!own || !body) return;
  // Forward airspeed in miles per hour.
  double v[3] = {0, 0, 0}, wind[3] = {0, 0, 0};
  body->GetVelocity(v);
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && engine->GetWorld()) engine->GetWorld()->GetWind(GetHandle(), wind, 0, true);
  const SmMatrix* M = own->GetMatrix();
  double forward = 0;
  for (int j = 0; j < 3; ++j) forward += (v[j] - wind[j]) * M->L[1][j];
  const double mph = forward * Rate() * 0.6818181818;
  if (!(mph > 60) || !(m_heightAboveGround > 25) || !(std::fabs(m) > 3 && std::fabs(m) < 5)) return;
  double f = (smRandom16() * 0.152587890625 + 5000) / (Rate() * Rate());
  if (smRandom16() < 0x8000) f = -f;
  const InertiaState* state = body->GetState();
  const double mass = state ? state->composite.mass : 0;
  if (mass == 0) return;
  f /= mass;
  for (int j = 0; j < 3; ++j) out[j] = f * M->L[2][j];
}

void CAircraft::SetController(int32_t player) {
  CVehicle::SetController(player);
  if (player != 0) {
    m_controller.Disengage();
    return;
  }
  CCrewPos* current = GetCurrentCrewPos();
  if (current && current->m_condition > 1) m_controller.Engage();
}

void CAircraft::SetAutopilot(bool engaged) {
  if (engaged)
    m_controller.Engage();
  else
    m_controller.Disengage();
}

uint8_t CAircraft::Query(CSmPropList* query, float* out) {
  if (CGameObject::Query(query, out)) return 1;
  return QueryAircraft(query, out) ? 1 : 0;
}

bool CAircraft::QueryAircraft(CSmPropList* query, float* out) {
  if (QueryVehicle(query, out)) return true;
  CSmPropNode* q = query ? SM_FirstPropRef(query) : nullptr;
  if (!q || !out) return false;
  const int32_t name = q->Name();
  if (name == strid_qryFlaps.GetID()) {
    *out = GetFlapCommand();
    return true;
  }
  if (name == strid_qryRudder.GetID()) {
    *out = GetRudder();
    return true;
  }
  if (name == strid_qryPropFeather.GetID() && q->Type() == SM_PROP_STRING) {
    CSmObject* own = smResolve(GetHandle());
    CSmObject* root = own ? own->GetRoot() : nullptr;
    CSmObject* part = root ? root->FindDescendantByName(uint32_t(q->Value().id)) : nullptr;
    auto* engine = part ? dynamic_cast<CVehicleEngine*>(static_cast<CGameObject*>(part->userData)) : nullptr;
    auto* prop = engine ? dynamic_cast<CVehiclePropeller*>(GameObjectOf(engine->GetTargetHandle())) : nullptr;
    if (!prop) return false;
    *out = prop->IsFeathered() ? 1.0f : 0.0f;
    return true;
  }
  return false;
}
