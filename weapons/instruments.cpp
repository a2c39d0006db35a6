/*
 * Makes a vehicle's dials, gyro horizons and gun sights follow the vehicle. ProcessCommands stores
 * the settings it reads, and obInitialize then looks up the named objects under the vehicle's
 * root, keeps their handles and enters the instrument in the engine's draw set. From then on a
 * dial's or horizon's PreDraw puts each channel's query to its source, clamps and scales the
 * answer, and moves a DOF or builds a texture matrix; a sight only links itself to its crew
 * station. Names and rates must therefore stand before obInitialize in the list. Handles are
 * checked on each use.
 */
#include "weapons/instruments.h"

#include <algorithm>
#include <cmath>

#include "engine/gameengine.h"
#include "environment/dof.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "weapons/crewpos.h"

SM_IMPLEMENT_PERSIST(CDial, CGameObject)
SM_IMPLEMENT_PERSIST(CGyroHorizon, CGameObject)
SM_IMPLEMENT_PERSIST(CGunSight, CGameObject)

namespace {

CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_dataSource("dataSource");
CSmStrID strid_dataQuery("dataQuery");
CSmStrID strid_Min("Min");
CSmStrID strid_Max("Max");
CSmStrID strid_ROC("ROC");
CSmStrID strid_Delay("Delay");
CSmStrID strid_Loop("Loop");
CSmStrID strid_obDependent("obDependent");
CSmStrID strid_YTranslate("YTranslate");
CSmStrID strid_ZRotate("ZRotate");
CSmStrID strid_Scale("Scale");
CSmStrID strid_XScale("XScale");
CSmStrID strid_YScale("YScale");

// The identifiers of a string or string-array node (none for other types).
std::vector<int32_t> IdsOf(const CSmPropNode* n) {
  if (n->Type() == SM_PROP_STRING) return {n->Value().id};
  if (n->Type() == SM_PROP_STRINGARRAY && n->Value().array)
    return std::vector<int32_t>(n->Value().array->ids(), n->Value().array->ids() + n->Value().array->count);
  return {};
}
// The values of a float or float-array node.
std::vector<float> FloatsOf(const CSmPropNode* n) {
  if (n->Type() == SM_PROP_FLOAT) return {n->Value().f};
  if (n->Type() == SM_PROP_FLOATARRAY && n->Value().array)
    return std::vector<float>(n->Value().array->floats(), n->Value().array->floats() + n->Value().array->count);
  return {};
}

// The game object at the root of an instrument's scene tree (the
// instrument itself when it has none).
CGameObject* InstrumentRoot(CGameObject* self) {
  CGameObject* root = self->GetRootObject();
  return root ? root : self;
}

// A source (or dependent) that left the vehicle is forgotten.
CGameObject* SourceOf(SmHandle* handle, CGameObject* root) {
  if (!*handle) return nullptr;
  CGameObject* source = CGameObject::FromHandle(*handle);
  // Checks the root as well as the handle, because a part that broke off can still be a live
  // object. Once cleared, the handle stays 0 even if the object returns to the vehicle.
  if (!source || source->GetRootObject() != root) {
    *handle = 0;
    return nullptr;
  }
  return source;
}

void JoinDrawSet(CGameObject* self) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && !(self->m_obFlags & CGameObject::kDrawHook)) engine->AddDrawHookObject(self);
}

uint32_t Now() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine ? engine->GetTickCounter() : 0;
}

}  // namespace

// ---- dials ----

CDial::CDial() = default;
CDial::~CDial() {
  for (DialChannel& c : m_channels) SM_DeletePropList(c.query);
}

// The first property that carries values fixes the number of channels, so the order in the list
// matters. If Min holds two numbers and dataSource, read later, holds three names, the dial keeps
// two channels and the third name is dropped.
void CDial::SetChannelCount(size_t count) {
  if (m_channels.empty()) m_channels.resize(count);
}

// A shorter list leaves the later channels as they were, and a value that is not finite leaves its
// channel's old setting. The pointer to member lets one routine serve Min, Max, ROC and Delay.
void CDial::SetFloats(const CSmPropNode* n, float DialChannel::*field) {
  const std::vector<float> values = FloatsOf(n);
  if (values.empty()) return;
  SetChannelCount(values.size());
  for (size_t i = 0; i < values.size() && i < m_channels.size(); ++i)
    if (std::isfinite(values[i])) m_channels[i].*field = values[i];
}

void CDial::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    const int32_t name = n->Name();
    if (name == strid_obInitialize.GetID() && n->Type() == SM_PROP_FLAG) {
      Initialize();
    } else if (name == strid_dataSource.GetID()) {
      const std::vector<int32_t> ids = IdsOf(n);
      if (ids.empty()) continue;
      SetChannelCount(ids.size());
      for (size_t i = 0; i < ids.size() && i < m_channels.size(); ++i) m_channels[i].sourceName = ids[i];
    } else if (name == strid_dataQuery.GetID() && n->Type() == SM_PROP_LIST) {
      SetChannelCount(1);
      // The channel owns its query, so a second dataQuery frees the first; the copy outlives the
      // list being read.
      SM_DeletePropList(m_channels[0].query);
      m_channels[0].query = CSmPropList::Copy(n);
    } else if (name == strid_Min.GetID()) {
      SetFloats(n, &DialChannel::minimum);
    } else if (name == strid_Max.GetID()) {
      SetFloats(n, &DialChannel::maximum);
    } else if (name == strid_ROC.GetID()) {
      SetFloats(n, &DialChannel::rateOfChange);
    } else if (name == strid_Delay.GetID()) {
      SetFloats(n, &DialChannel::delay);
    } else if (name == strid_Loop.GetID()) {
      const std::vector<float> values = FloatsOf(n);
      if (values.empty()) continue;
      SetChannelCount(values.size());
      for (size_t i = 0; i < values.size() && i < m_channels.size(); ++i)
        m_channels[i].loop = std::isfinite(values[i]) && std::trunc(values[i]) != 0;
    } else if (name == strid_obDependent.GetID()) {
      const std::vector<int32_t> ids = IdsOf(n);
      if (ids.empty()) continue;
      SetChannelCount(ids.size());
      for (size_t i = 0; i < ids.size() && i < m_channels.size(); ++i) {
        // The flag outlasts a failed lookup: a channel that names a dependent stands still when
        // that object is missing or has left the vehicle.
        m_channels[i].dependentName = ids[i];
        m_channels[i].dependent = true;
      }
    }
  }
}

void CDial::Initialize() {
  JoinDrawSet(this);
  CGameObject* root = InstrumentRoot(this);
  // The dial's own DOFs in chain order: channel n moves the n-th.
  std::vector<CDOF*> dofs;
  for (CDOF* d = GetDOFHead(); d; d = d->GetNext()) dofs.push_back(d);
  const double rate = std::max(1, smGetFrameRate());
  for (size_t n = 0; n < m_channels.size(); ++n) {
    DialChannel& c = m_channels[n];
    CGameObject* source = c.sourceName ? root->FindSubObject(c.sourceName) : nullptr;
    c.source = source ? source->GetHandle() : 0;
    CGameObject* dependent = c.dependentName ? root->FindSubObject(c.dependentName) : nullptr;
    c.dependentHandle = dependent ? dependent->GetHandle() : 0;
    c.dof = n < dofs.size() ? dofs[n] : nullptr;
    // Converts in place from seconds per sweep to a share of the scale per tick: 3 seconds at 20
    // ticks a second give 1 / 60, about 0.017. The field must hold seconds when this runs. 0 stays
    // 0, which makes the pointer jump.
    c.rateOfChange = c.rateOfChange != 0 ? float(1.0 / (rate * double(c.rateOfChange))) : 0.0f;
  }
}

void CDial::MoveChannel(DialChannel& c, CGameObject* root, uint32_t now) {
  CGameObject* source = SourceOf(&c.source, root);
  if (!source) return;
  if (c.dependent && !SourceOf(&c.dependentHandle, root)) return;
  if (!c.query) return;
  float v = 0;
  if (!source->Query(c.query, &v) || !std::isfinite(v)) return;
  // A dial without a range shows nothing.
  if (!(c.maximum != c.minimum)) return;
  // A looping dial is held at its minimum but may pass its maximum. With a range of 0 to 400 and
  // an answer of 500, a plain dial gets T = 1; a looping one gets 1.25, which is then cut to 0.25.
  if (v < c.minimum) v = c.minimum;
  if (v > c.maximum && !c.loop) v = c.maximum;
  float T = (v - c.minimum) / (c.maximum - c.minimum);
  if (c.loop) T -= std::floor(T);  // a full turn shows as none
  if (!c.dof) return;
  const float P = c.dof->m_position;
  if (P == T) return;
  const uint32_t elapsed = now - c.lastTick;
  const float r = c.rateOfChange;
  // The way to go: straight for a plain scale, the shorter way round the
  // face for one that loops.
  float d = T - P;
  if (c.loop) {
    // Takes off whole turns: from 0.9 to 0.1 the difference of -0.8 becomes 0.2, so the pointer
    // goes on past the end of the scale instead of back round the face.
    d -= std::round(d);
  }
  float next = T;
  // Jumps straight to T on the first move, after more than 10 ticks without a move, with no rate,
  // or when one tick's step would reach it. Otherwise it steps by the rate for each elapsed tick,
  // never past T: at a rate of 0.05, 2 ticks take 0.2 to 0.3 on the way to 0.6.
  if (!(elapsed > 10 || c.lastTick == 0 || r == 0 || std::fabs(d) <= r)) {
    const float s = std::min(r * float(elapsed), std::fabs(d));
    next = P + (d > 0 ? s : -s);
    if (c.loop) next -= std::floor(next);
  }
  c.dof->SetPosition(double(next), false);
  if (!(m_obFlags & kInDOFSet))
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->AddToDOFSet(this);
  c.lastTick = now;
}

void CDial::PreDraw(uint8_t*, uint8_t* staysInDrawSet) {
  *staysInDrawSet = 1;
  CGameObject* root = InstrumentRoot(this);
  const uint32_t now = Now();
  for (DialChannel& c : m_channels) MoveChannel(c, root, now);
}

// ---- gyro horizons ----

CGyroHorizon::CGyroHorizon() = default;
CGyroHorizon::~CGyroHorizon() {
  for (GyroChannel& c : m_channels) SM_DeletePropList(c.query);
}

void CGyroHorizon::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    if (n->Name() == strid_obInitialize.GetID() && n->Type() == SM_PROP_FLAG) {
      Initialize();
    } else if ((n->Name() == strid_YTranslate.GetID() || n->Name() == strid_ZRotate.GetID()) &&
               n->Type() == SM_PROP_LIST) {
      // Keeps the settings in the object's own scene properties, where Initialize reads them. If
      // the list being walked is that very list they are there already, and adding them would
      // change it during the walk.
      if (CSmPropList* props = GetSceneProps())
        if (props != list) props->AddProperty(n->Name(), SM_PROP_LIST, SmPropValue::List(n));
    }
  }
}

void CGyroHorizon::Initialize() {
  JoinDrawSet(this);
  CGameObject* root = InstrumentRoot(this);
  CSmPropList* props = GetSceneProps(false);
  if (!props) return;
  CSmPropList* copy = CSmPropList::Copy(props);
  if (!copy) return;
  for (CSmPropNode* n = SM_FirstPropRef(copy); n; n = SM_NextPropRef(n)) {
    const bool shift = n->Name() == strid_YTranslate.GetID();
    if ((!shift && n->Name() != strid_ZRotate.GetID()) || n->Type() != SM_PROP_LIST) continue;
    GyroChannel c;
    c.kind = shift ? 2 : 6;
    CSmPropList* fields = CSmPropList::Copy(n);
    for (CSmPropNode* f = fields ? SM_FirstPropRef(fields) : nullptr; f; f = SM_NextPropRef(f)) {
      const int32_t name = f->Name();
      if (name == strid_dataSource.GetID() && f->Type() == SM_PROP_STRING) {
        CGameObject* source = root->FindSubObject(f->Value().id);
        c.source = source ? source->GetHandle() : 0;
      } else if (name == strid_dataQuery.GetID() && f->Type() == SM_PROP_LIST) {
        SM_DeletePropList(c.query);
        c.query = CSmPropList::Copy(f);
      } else if (f->Type() == SM_PROP_FLOAT && std::isfinite(f->Value().f)) {
        if (name == strid_Min.GetID()) c.minimum = f->Value().f;
        if (name == strid_Max.GetID()) c.maximum = f->Value().f;
        if (name == strid_Scale.GetID()) c.scale = f->Value().f;
      }
    }
    SM_DeletePropList(fields);
    // The plain struct copy hands the query pointer to m_channels; c has no destructor that would
    // free it, so the horizon's destructor does.
    m_channels.push_back(c);
  }
  SM_DeletePropList(copy);
  // Channels are only appended, so the settings used are taken out; a second obInitialize would
  // otherwise make the same channels again.
  while (props->RemoveProperty(strid_YTranslate.GetID())) {
  }
  while (props->RemoveProperty(strid_ZRotate.GetID())) {
  }
}

void CGyroHorizon::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  // Set before the draw, like a dial's parts: after it, the face would show
  // the attitude of the frame before (none at all on the first frame).
  SmMatrix M;
  BuildTextureMatrix(&M);
  if (const SmHandle h = GetHandle()) smSetObjTextureMatrix(h, &M);
  *wantsDraw = 0;
  *staysInDrawSet = 1;
}

// Starts from identity, so with no working channel the texture stays unmoved. A channel whose
// source or query fails is left out and the others still count.
void CGyroHorizon::BuildTextureMatrix(SmMatrix* M) {
  smSetIdentity(M);
  CGameObject* root = InstrumentRoot(this);
  // Each transform acts on a point before those already in M.
  auto append = [M](const SmMatrix& T) {
    const SmMatrix before = *M;
    smCompose(&T, &before, M);
  };
  for (GyroChannel& c : m_channels) {
    CGameObject* source = SourceOf(&c.source, root);
    float v = 0;
    if (!source || !c.query || !source->Query(c.query, &v) || !std::isfinite(v)) continue;
    // Limits apply before the scale: an answer of 20 with limits -15 and 15 and a scale of 0.01
    // gives 0.15. With neither limit set both are 0, and the channel has no effect.
    v = std::min(std::max(v, c.minimum), c.maximum);
    const double t = double(v) * double(c.scale);
    SmMatrix T;
    if (c.kind == 2) {
      smSetIdentity(&T);
      T.t[1] = t;
      smSetMatrixKind(&T);
      append(T);
    } else if (c.kind == 6) {
      // The last matrix appended meets a point first, so a point is moved by -0.5, turned about
      // the origin and moved back by 0.5. The point (0.5, 0) goes to (0, 0), stays there in the
      // turn and returns, which makes it the centre.
      smSetIdentity(&T);
      T.t[0] = 0.5;
      smSetMatrixKind(&T);
      append(T);
      smRotZ(t, &T);
      append(T);
      smSetIdentity(&T);
      T.t[0] = -0.5;
      smSetMatrixKind(&T);
      append(T);
    }
  }
}

// ---- gun sights ----

CGunSight::CGunSight() = default;
CGunSight::~CGunSight() = default;

void CGunSight::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    const int32_t name = n->Name();
    const std::vector<float> values = FloatsOf(n);
    if (name == strid_obInitialize.GetID() && n->Type() == SM_PROP_FLAG) {
      Initialize();
    } else if (name == strid_XScale.GetID() && n->Type() == SM_PROP_FLOAT) {
      m_xScale = n->Value().f;
    } else if (name == strid_YScale.GetID() && n->Type() == SM_PROP_FLOAT) {
      m_yScale = n->Value().f;
    } else if ((name == strid_Min.GetID() || name == strid_Max.GetID()) && !values.empty()) {
      // (x, y); a single value sets x alone.
      float& x = name == strid_Min.GetID() ? m_minX : m_maxX;
      float& y = name == strid_Min.GetID() ? m_minY : m_maxY;
      x = values[0];
      if (values.size() > 1 && n->Type() == SM_PROP_FLOATARRAY) y = values[1];
    } else if (name == strid_obDependent.GetID() && n->Type() == SM_PROP_STRING) {
      m_dependentName = n->Value().id;
    }
  }
}

void CGunSight::Initialize() {
  JoinDrawSet(this);
  CGameObject* root = InstrumentRoot(this);
  CGameObject* dependent = m_dependentName ? root->FindSubObject(m_dependentName) : nullptr;
  // Cleared first, so that a name that is missing or belongs to something other than a crew
  // station leaves no old link. When the station is found, each side gets the other's handle.
  m_dependent = 0;
  if (auto* station = dynamic_cast<CCrewPos*>(dependent)) {
    m_dependent = station->GetHandle();
    station->SetGunSight(GetHandle());
  }
}

void CGunSight::Adjust(float) {}
