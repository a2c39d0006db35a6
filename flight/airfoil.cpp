// Airfoils: the element list, its properties and the per-tick update.
#include "flight/airfoil.h"

#include <cmath>
#include <cstring>

#include "engine/gameengine.h"
#include "engine/gameworld.h"
#include "engine/inertia.h"
#include "engine/inertiaowner.h"
#include "flight/airfoilelement.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"

// Builds a lifting surface from properties and runs its elements every tick. ProcessCommands makes
// an element from each obAirfoil list, and an obInitialize entry then turns the elements' scene
// names into handles, so it has to follow the elements it should cover. Update works out density,
// ground effect, vehicle, body and wind once, lets every element apply its force and keeps the
// least stall margin. Control, trim and flap calls write values into the elements, which act on
// them in their next force pass.
SM_IMPLEMENT_PERSIST(CAirfoil, CGameObject)

namespace {

SM_DECLARE_STRID_CLASS(obAirfoil);
SM_DECLARE_STRID_CLASS(obInitialize);
SM_DECLARE_STRID_CLASS(obSounds);
SM_DECLARE_STRID_CLASS(obSoundsInit);
SM_DECLARE_STRID_CLASS(sndFlapsUp);
SM_DECLARE_STRID_CLASS(sndFlapsDown);
CSmStrID_obAirfoil strid_obAirfoil;
CSmStrID_obInitialize strid_obInitialize;
CSmStrID_obSounds strid_obSounds;
CSmStrID_obSoundsInit strid_obSoundsInit;
CSmStrID_sndFlapsUp strid_sndFlapsUp;
CSmStrID_sndFlapsDown strid_sndFlapsDown;

// Shared by all airfoils; while it is null, ComputeGroundEffect answers 1.
CAirfoil::GroundInfo g_groundInfo = nullptr;

// Whether a property's value is worth copying (arrays and lists that hold
// nothing are left out).
bool HasValue(const CSmPropNode* n) {
  switch (n->Type()) {
    case SM_PROP_FLOATARRAY:
    case SM_PROP_STRINGARRAY:
      return n->Value().array != nullptr;
    case SM_PROP_LIST:
      return n->Value().list != nullptr;
    default:
      return true;
  }
}

// Goes by the first three letters, case included: airArea matches, obAirfoil does not. A name
// without text is no match.
bool IsAirProperty(int32_t name) {
  const char* text = SM_IDToStr(name);
  return text && std::strncmp(text, "air", 3) == 0;
}

}  // namespace

CAirfoil::CAirfoil() = default;

// The airfoil owns its elements, so one handed to AddElement must not be deleted elsewhere or
// added to a second airfoil.
CAirfoil::~CAirfoil() {
  for (CAirfoilElement* e : m_elements) delete e;
}

void CAirfoil::SetGroundInfo(GroundInfo info) { g_groundInfo = info; }

void CAirfoil::AddElement(CAirfoilElement* element) { m_elements.push_back(element); }

// The order of entries counts: a loose air* property reaches only elements made after it in the
// list.
void CAirfoil::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  // The air* properties met so far, in order; they stay in `list`.
  std::vector<const CSmPropNode*> collected;
  bool madeElement = false;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
    const int32_t name = n->Name();
    if (name == strid_obAirfoil.GetID()) {
      if (n->Type() != SM_PROP_LIST) continue;
      // Set before the element exists, so even a skipped entry keeps the loose properties from the
      // existing elements at the end.
      madeElement = true;
      const char* className = "CAirfoilElement";
      // A string entry with the same name inside the list picks the element class; the last
      // non-empty one wins.
      for (CSmPropNode* item = SM_FirstPropRef(n); item; item = SM_NextPropRef(item))
        if (item->Name() == strid_obAirfoil.GetID() && item->Type() == SM_PROP_STRING) {
          const char* text = SM_IDToStr(item->Value().id);
          if (text && *text) className = text;
        }
      CPersistObject* made = CPersistInfo::CreateInstanceOf(className);
      if (!made || !made->IsKindOf(&CAirfoilElement::s_persistInfo)) {
        debug_message("Airfoil: obAirfoil names the class [%s], which is not an airfoil element; the entry is skipped",
                      className);
        delete made;
        continue;
      }
      auto* element = static_cast<CAirfoilElement*>(made);
      element->ProcessProperties(n);
      // Applied after the entry's own properties, so the loose ones win: airArea 20 ahead of an
      // entry with airArea 12 gives 20.
      for (const CSmPropNode* c : collected) element->ProcessProperty(c);
      AddElement(element);
    } else if (name == strid_obInitialize.GetID()) {
      ResolveElementObjects();
    } else if (name == strid_obSounds.GetID()) {
      if (n->Type() == SM_PROP_LIST) LoadSounds(n);
    } else if (IsAirProperty(name)) {
      if (HasValue(n)) collected.push_back(n);
    }
  }
  // Without an obAirfoil entry the list is a change to the elements already there: a lone airScale
  // of 0.5 rescales every one of them.
  if (!madeElement)
    for (CAirfoilElement* e : m_elements)
      for (const CSmPropNode* c : collected) e->ProcessProperty(c);
}

// Searches the whole tree from its root. A name that is not found stores handle 0, replacing any
// earlier handle, and the element then goes without that part or slipstream.
void CAirfoil::ResolveElementObjects() {
  CSmObject* object = GetObject();
  CSmObject* root = object ? object->GetRoot() : nullptr;
  for (CAirfoilElement* e : m_elements) {
    SmHandle part = 0, wash = 0;
    if (root) {
      if (e->GetObjectName())
        if (CSmObject* found = root->FindDescendantByName(uint32_t(e->GetObjectName()))) part = found->handle;
      if (e->GetWashName())
        if (CSmObject* found = root->FindDescendantByName(uint32_t(e->GetWashName()))) wash = found->handle;
    }
    e->SetObjectHandle(part);
    e->SetWashHandle(wash);
  }
}

void CAirfoil::LoadSounds(CSmPropNode* list) {
  CSoundProcessor* processor = CSoundProcessor::GetInstance();
  if (processor) {
    struct {
      int32_t* handle;
      int32_t token;
    } sounds[2] = {{&m_flapsUpSound, strid_sndFlapsUp.GetID()}, {&m_flapsDownSound, strid_sndFlapsDown.GetID()}};
    for (auto& s : sounds) {
      // A handle is made only while it is still 0, so a second obSounds list loads into the same
      // handles.
      if (*s.handle == 0) processor->CreateHandle(s.handle, GetHandle());
      if (CSoundHandle* h = processor->FindHandle(*s.handle)) h->LoadDefinition(list, s.token, false);
    }
  }
  if (CSmObject* object = GetObject()) {
    if (!object->properties) object->properties = SM_NewPropList();
    object->properties->AddProperty(strid_obSoundsInit.GetID(), SM_PROP_FLOAT, SmPropValue::Float(0));
  }
}

void CAirfoil::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CSmObject* object = GetObject();
  if (object) {
    const SmMatrix* m = object->GetMatrix();
    const double density = CGameWorld::GetAirDensity(m->t[2]);
    // Restarts the minimum each tick; 100 is also what an element without airflow answers, so such
    // an element never lowers it.
    m_leastStallMargin = 100.0f;
    // Has to precede the element loop, because elements read the stored factor through
    // GetGroundEffect.
    m_groundEffect = ComputeGroundEffect();
    m_passVehicle = GetVehicleObject();
    m_passBody = GetBody();
    // Asked only when an element will use it: the first question of a tick
    // may run the wind's random draws.
    if (!m_elements.empty()) GetWind(m_passWind);
    // While this is set, elements get the vehicle, body and wind found above. It is cleared right
    // after the loop so that later questions do not use pointers from a past tick.
    m_inPass = true;
    for (CAirfoilElement* e : m_elements) {
      const double margin = e->ComputeForces(density, m, this);
      if (margin < m_leastStallMargin) m_leastStallMargin = static_cast<float>(margin);
    }
    m_inPass = false;
  }
  *wantsPostUpdate = 1;
  if (!m_elements.empty()) *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
}

uint8_t CAirfoil::Damage(float amount, int attackerId) {
  // The level is read before and after the base call, so one hit that raises it from 1 to 3 counts
  // as two steps.
  const int before = GetDamageLevel();
  if (!CGameObject::Damage(amount, attackerId)) return 0;
  ApplyDamageSteps(int(GetDamageLevel()) - before);
  return 1;
}

uint8_t CAirfoil::Detach() {
  const uint8_t answer = CGameObject::Detach();
  OnDetached();
  return answer;
}

// A step count of zero or less does nothing.
void CAirfoil::ApplyDamageSteps(int steps) {
  for (int i = 0; i < steps; ++i) {
    if (smRandom16() >= 0x4000) continue;
    const int r = smRandom16();
    // The factor is 0.4 / 65536 per unit of r: r = 32768 leaves 0.8 of the area. One r serves all
    // elements, which keeps their proportions, and losses multiply, so two such steps leave 0.64.
    for (CAirfoilElement* e : m_elements) e->m_area *= static_cast<float>(1 - r * 0.000006103515625);
  }
}

void CAirfoil::OnDetached() {
  // Any limit other than 0 switches on the lift damping in ComputeForces.
  for (CAirfoilElement* e : m_elements) e->m_liftChangeLimit = 0.00005f;
}

bool CAirfoil::HasControls() const {
  for (const CAirfoilElement* e : m_elements)
    if (e->m_flags & CAirfoilElement::kControl) return true;
  return false;
}

// Uses the hinge loads left by the last force pass. An element with an inverse advantage of 0 adds
// nothing.
double CAirfoil::GetControlLoad() const {
  double load = 0;
  for (const CAirfoilElement* e : m_elements)
    if (e->m_flags & CAirfoilElement::kControl) load += e->m_hingeLoad * e->m_inverseAdvantage;
  return load;
}

// Stores the command unclamped; ComputeForces moves the deflection towards it and limits the sum
// with the trim to -1..1.
int CAirfoil::SetControl(float command) {
  for (CAirfoilElement* e : m_elements)
    if (e->m_flags & CAirfoilElement::kControl) e->m_command = command;
  return GetElementCount();
}

// Being a control surface is not required: brakes and plain wing elements take the trim too.
int CAirfoil::SetTrim(float trim) {
  for (CAirfoilElement* e : m_elements)
    if (!(e->m_flags & CAirfoilElement::kFlap)) e->m_trim = trim;
  return GetElementCount();
}

void CAirfoil::SetFlaps(float command) {
  bool fell = false, rose = false;
  for (CAirfoilElement* e : m_elements) {
    if (!(e->m_flags & CAirfoilElement::kFlap)) continue;
    // Compared with the previous command, not with the deflection reached so far. A step of
    // exactly 0.25 stays silent, and several moving flaps start each sound once.
    const float change = command - e->m_command;
    if (change < -0.25f)
      fell = true;
    else if (change > 0.25f)
      rose = true;
    e->m_command = command;
  }
  CSoundProcessor* processor = CSoundProcessor::GetInstance();
  if (!processor) return;
  if (fell && m_flapsDownSound) processor->StartSound(m_flapsDownSound, GetHandle());
  if (rose && m_flapsUpSound) processor->StartSound(m_flapsUpSound, GetHandle());
}

// An airfoil that is the root of its own tree has no vehicle, and so gets neither ground effect
// nor slipstream.
CSmObject* CAirfoil::GetVehicleObject() const {
  CSmObject* object = GetObject();
  if (!object) return nullptr;
  CSmObject* root = object->GetRoot();
  return root == object ? nullptr : root;
}

CInertia* CAirfoil::GetBody() const {
  CSmObject* object = GetObject();
  if (!object) return nullptr;
  // An owner may exist without a body, so the search goes on to the root in that case as well.
  if (CInertiaOwner* owner = InertiaOwnerOf(object))
    if (CInertia* body = owner->InertiaBody()) return body;
  if (CInertiaOwner* owner = InertiaOwnerOf(object->GetRoot())) return owner->InertiaBody();
  return nullptr;
}

void CAirfoil::GetWind(double out[3]) const {
  // Cleared first, so that a missing engine or world means still air.
  out[0] = out[1] = out[2] = 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CGameWorld* world = engine ? engine->GetWorld() : nullptr;
  if (world) world->GetWind(GetHandle(), out, 0, true);
}

void CAirfoil::ElementWind(double out[3]) const {
  if (!m_inPass) {
    GetWind(out);
    return;
  }
  for (int i = 0; i < 3; ++i) out[i] = m_passWind[i];
}

double CAirfoil::ComputeGroundEffect() const {
  double h = 0, b = 0;
  CSmObject* vehicle = GetVehicleObject();
  if (!vehicle || !g_groundInfo || !g_groundInfo(vehicle, &h, &b)) return 1.0;
  // Rises linearly to 1 at half the span: with b = 40, h = 10 gives 0.5 and h = 20 gives 1. A span
  // of 0 fails the test, so the division is not reached.
  if (h > 0 && h < 0.5 * b) return (2.0 / b) * h;
  return 1.0;
}
