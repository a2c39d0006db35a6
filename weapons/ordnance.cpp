// Stores, pylons and bays (see ordnance.h).
#include "weapons/ordnance.h"

#include <cmath>
#include <deque>
#include <string>

#include "engine/inertia.h"
#include "environment/dof.h"
#include "flight/vehicle.h"
#include "foundation/alarms.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "scene/smcollrec.h"
#include "weapons/weapons_internal.h"

SM_IMPLEMENT_PERSIST(COrdnance, CGameObject)
SM_IMPLEMENT_PERSIST(COrdPylon, CGameObject)
SM_IMPLEMENT_PERSIST(COrdBay, COrdPylon)

namespace {

using namespace weapons;

// The one property list that Create hands to the engine, and three nodes inside it. The nodes die
// with the list, so StaticTerm clears all four together.
CSmPropList* g_ordTemplate = nullptr;
CSmPropNode* g_ordProto = nullptr;
CSmPropNode* g_ordPounds = nullptr;
CSmPropNode* g_ordWarhead = nullptr;
// One hidden store for each pair of store class and warhead, shared by the stations. It holds
// handles, so an entry can outlive its object; PrepareStorePrototype checks that before use.
std::map<std::pair<int32_t, float>, SmHandle> g_prototypes;

CSmStrID strid_obInitialize("obInitialize");
CSmStrID strid_obProto("obProto");
CSmStrID strid_phyPounds("phyPounds");
CSmStrID strid_ordWarhead("ordWarhead");
CSmStrID strid_ordMax("ordMax");
CSmStrID strid_ordMin("ordMin");
CSmStrID strid_ordDry("ordDry");
CSmStrID strid_obOrdPt("obOrdPt");
CSmStrID strid_ordHardpoint("ordHardpoint");
CSmStrID strid_obSounds("obSounds");
CSmStrID strid_obNoHide("obNoHide");
CSmStrID strid_ordName("ordName");
CSmStrID strid_ordClass("ordClass");
CSmStrID strid_ordModel("ordModel");
CSmStrID strid_ordWeight("ordWeight");
CSmStrID strid_ordNumber("ordNumber");
CSmStrID strid_ordRippleDelay("ordRippleDelay");
CSmStrID strid_ordReloadTime("ordReloadTime");
CSmStrID strid_sndWeaponsRelease("sndWeaponsRelease");
CSmStrID strid_sndBombDoorsOpen("sndBombDoorsOpen");
CSmStrID strid_sndBombDoorsClose("sndBombDoorsClose");
CSmStrID strid_bayDoor("bayDoor");

ClassStaticsEntry s_ordStatics("COrdnance", &COrdnance::StaticInit, &COrdnance::StaticTerm);
ClassStaticsEntry s_pylonStatics("COrdPylon", nullptr, &COrdPylon::StaticTerm);

const char* NameOf(const CGameObject* g) {
  CSmObject* o = g ? g->GetSceneObject() : nullptr;
  return o ? o->GetName() : "";
}

COrdnance* StoreOf(SmHandle h) { return dynamic_cast<COrdnance*>(Live(h)); }

// The station's root vehicle's player id; 0 when the root is no vehicle.
int32_t RootPlayer(CGameObject* station) {
  auto* vehicle = dynamic_cast<CVehicle*>(station ? station->GetRootObject() : nullptr);
  return vehicle ? vehicle->GetPlayerID() : 0;
}

// A world matrix: m with its position moved to the point p of its axes.
SmMatrix AtPoint(const SmMatrix& m, double x, double y, double z) {
  SmMatrix out = m;
  // The rows of L are the object's axes in the world: with m at (100, 0, 50) and unturned, the
  // point (2, -1, 0) lands at (102, -1, 50).
  for (int j = 0; j < 3; ++j) out.t[j] = m.t[j] + x * m.L[0][j] + y * m.L[1][j] + z * m.L[2][j];
  return out;
}

// Hides and takes out of collision an object and all its parts, and takes
// them out of the engine's active and draw sets.
void HideTree(SmHandle h) {
  CSmObject* o = smResolve(h);
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!o) return;
  // Marks the scene object itself first, which works even while it has no game object yet;
  // FinishMadeStores calls this again once there is one.
  SetSceneBits(o, SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS, true);
  std::vector<CGameObject*> tree = PartObjects(o);
  if (o->userData) tree.insert(tree.begin(), static_cast<CGameObject*>(o->userData));
  for (CGameObject* g : tree) {
    SetSceneBits(g->GetSceneObject(), SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS, true);
    if (!engine) continue;
    if (g->m_obFlags & CGameObject::kActive) engine->DeactivateObject(g);
    if (CInertia* body = g->GetOwnInertia()) body->SetFrozen(true);
    if (g->m_obFlags & CGameObject::kDrawHook) engine->RemoveFromDrawSet(g);
  }
}

}  // namespace

// ---- COrdnance ----

void COrdnance::StaticInit() {}

void COrdnance::StaticTerm() {
  if (g_ordTemplate) SM_DeletePropList(g_ordTemplate);
  g_ordTemplate = nullptr;
  g_ordProto = g_ordPounds = g_ordWarhead = nullptr;
}

// Makes a store by rewriting the shared template and passing it to the engine with the closet
// name; a class name of Bomb gives the obProto CBomb. Returns 0, and sets *out to 0, when there is
// no engine, the class name is empty or the closet name is 0.
SmHandle COrdnance::Create(SmHandle* out, const SmMatrix& placement, double pounds, float warhead,
                           int32_t className, int32_t closetName) {
  if (out) *out = 0;
  CGameEngine* engine = CGameEngine::m_geDefault;
  const char* cls = SM_IDToStr(className);
  if (!engine || !cls || !*cls || !closetName) return 0;
  if (!g_ordTemplate) {
    g_ordTemplate = CSmPropList::Parse("(obProto 'CRocket phyPounds 100 ordWarhead 200 )");
    if (!g_ordTemplate) return 0;
    g_ordProto = g_ordTemplate->Find(strid_obProto.GetID());
    g_ordPounds = g_ordTemplate->Find(strid_phyPounds.GetID());
    g_ordWarhead = g_ordTemplate->Find(strid_ordWarhead.GetID());
  }
  const std::string full = std::string("C") + cls;  // the pool's texts move when it grows
  if (g_ordProto) g_ordProto->SetValue(SM_PROP_STRING, SmPropValue::Id(SM_StrToID(full.c_str())));
  if (g_ordPounds) g_ordPounds->SetValue(SM_PROP_FLOAT, SmPropValue::Float(float(pounds)));
  if (g_ordWarhead) g_ordWarhead->SetValue(SM_PROP_FLOAT, SmPropValue::Float(warhead));
  SmMatrix m = placement;
  const SmHandle h = engine->CreateFromCloset(closetName, &m, g_ordTemplate);
  if (out) *out = h;
  return h;
}

void COrdnance::ProcessCommands(CSmPropList* list) { CGameObject::ProcessCommands(list); }

void COrdnance::OnCollision(const SmHitData* record) {
  CGameObject::OnCollision(record);
  // Stops the store where it hit. Gravity goes too, or the body would start to fall again from
  // rest.
  if (CInertia* body = GetOwnInertia()) {
    const double zero[3] = {0, 0, 0};
    body->SetVelocity(zero);
    body->SetAngularVelocity(zero);
    body->SetGravity(0);
  }
}

bool COrdnance::ReleasedThisTick() const { return m_releaseTick == Now(); }

void COrdnance::CollideAfter(float seconds) {
  if (CGameEngine* engine = CGameEngine::m_geDefault) m_alarm = engine->SetObjectAlarm(seconds, GetHandle(), 0);
}

// ---- COrdPylon ----

COrdPylon::COrdPylon() = default;

COrdPylon::~COrdPylon() {
  for (OrdAttachPoint* p : m_points) delete p;
}

// Drops the handles only; the hidden stores themselves are not deleted here.
void COrdPylon::StaticTerm() { g_prototypes.clear(); }

const std::map<std::pair<int32_t, float>, SmHandle>& COrdPylon::PrototypeCache() { return g_prototypes; }

// Works through the list in order, and ordHardpoint loads the stores at once, so obOrdPt must come
// before it: with no attach points LoadStores sets the number of stores to 0.
void COrdPylon::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    float f = 0;
    if (name == strid_obInitialize.GetID()) {
      if (m_storeNumber == 0 && !m_neverHide) SetSceneBits(GetSceneObject(), SMOBJ_HIDDEN, true);
      PrepareStorePrototype();
    } else if (name == strid_ordMax.GetID()) {
      if (FloatOf(n, &f)) m_upperLimit = f;
    } else if (name == strid_ordMin.GetID()) {
      if (FloatOf(n, &f)) m_lowerLimit = f;
    } else if (name == strid_ordDry.GetID()) {
      m_dry = 1;
    } else if (name == strid_obOrdPt.GetID()) {
      AddAttachPoints(n);
    } else if (name == strid_ordHardpoint.GetID()) {
      if (n->Type() == SM_PROP_LIST)
        SetHardpoint(n);
      else
        debug_message("COrdPylon [%s]: ordHardpoint is no list; it is ignored", NameOf(this));
    } else if (name == strid_obSounds.GetID()) {
      if (n->Type() == SM_PROP_LIST) SetupSounds(n);
    } else if (name == strid_obNoHide.GetID()) {
      m_neverHide = 1;
      SetSceneBits(GetSceneObject(), SMOBJ_HIDDEN, false);
    }
  }
}

void COrdPylon::AddAttachPoints(const CSmPropNode* node) {
  const SmPropArray* a = node->Type() == SM_PROP_FLOATARRAY ? node->Value().array : nullptr;
  if (!a) {
    if (node->Type() != SM_PROP_FLOAT)
      debug_message("COrdPylon [%s]: obOrdPt holds no numbers; no attach points", NameOf(this));
    return;
  }
  // The first number is the stated count; it is skipped, and the length of the array decides.
  // Seven numbers give (7 - 1) / 3 = 2 points; nine also give 2, with a message and two numbers
  // left over.
  const int count = (a->count - 1) / 3;
  if ((a->count - 1) % 3 != 0)
    debug_message("COrdPylon [%s]: obOrdPt holds %d numbers, not a count and whole triples; %d points are read",
                  NameOf(this), int(a->count), count);
  const float* v = a->floats() + 1;
  for (int i = 0; i < count; ++i) {
    auto* p = new OrdAttachPoint;
    p->x = v[3 * i];
    p->y = v[3 * i + 1];
    p->z = v[3 * i + 2];
    m_points.push_back(p);
  }
}

void COrdPylon::SetHardpoint(const CSmPropNode* record) {
  CSmObject* own = GetSceneObject();
  const CSmPropNode* nameNode = record->Find(strid_ordName.GetID());
  int32_t station = 0;
  if (!own || !IdOf(nameNode, &station) || station != int32_t(own->GetNameID())) return;
  SetSceneBits(own, SMOBJ_HIDDEN, false);
  for (const CSmPropNode* n = record->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    float f = 0;
    int32_t id = 0;
    const bool isFloat = FloatOf(n, &f) && std::isfinite(f);
    if (name == strid_ordClass.GetID() || name == strid_ordModel.GetID()) {
      if (!IdOf(n, &id)) {
        debug_message("COrdPylon [%s]: %s is no name; it is ignored", NameOf(this), SM_IDToStr(name));
        continue;
      }
      (name == strid_ordClass.GetID() ? m_storeClass : m_model) = id;
    } else if (name == strid_ordName.GetID()) {
      continue;
    } else if (!isFloat) {
      if (name == strid_ordWeight.GetID() || name == strid_ordWarhead.GetID() || name == strid_ordNumber.GetID() ||
          name == strid_ordRippleDelay.GetID() || name == strid_ordReloadTime.GetID())
        debug_message("COrdPylon [%s]: %s is no number; it is ignored", NameOf(this), SM_IDToStr(name));
    } else if (name == strid_ordWeight.GetID()) {
      m_storeWeight = f;
    } else if (name == strid_ordWarhead.GetID()) {
      m_storeWarhead = f;
    } else if (name == strid_ordNumber.GetID()) {
      // The upper bound keeps the cast to int32_t in range. The cast drops fractions, so 4.9 gives
      // 4.
      if (f < 0 || f > 1e6f) {
        debug_message("COrdPylon [%s]: ordNumber %g is refused; the station carries none", NameOf(this), double(f));
        f = 0;
      }
      m_storeNumber = m_loaded = int32_t(f);
    } else if (name == strid_ordRippleDelay.GetID()) {
      m_rippleDelay = f;
    } else if (name == strid_ordReloadTime.GetID()) {
      m_reloadTime = f;
    }
  }
  // Done after the whole record is read, as its fields may come in any order and both calls need
  // the class, model, weight and warhead.
  PrepareStorePrototype();
  LoadStores();
}

void COrdPylon::SetupSounds(CSmPropNode* list) {
  if (!m_releaseSound) m_releaseSound = MakeSound(GetHandle(), list, strid_sndWeaponsRelease.GetID(), false);
  MarkSoundsInitialised(this);
}

void COrdPylon::PrepareStorePrototype() {
  if (!m_storeClass) return;
  const std::pair<int32_t, float> key(m_storeClass, m_storeWarhead);
  auto it = g_prototypes.find(key);
  // A cached handle is used only while it still resolves; once the object is gone a new one is
  // made and replaces the entry.
  if (it != g_prototypes.end() && smResolve(it->second)) {
    m_prototype = it->second;
    return;
  }
  SmMatrix m;
  smTranslate(1e9, 1e9, 1e9, &m);
  const SmHandle h = COrdnance::Create(nullptr, m, m_storeWeight, m_storeWarhead, m_storeClass, m_model);
  if (!h) {
    ReportNoStore();
    return;
  }
  HideTree(h);
  g_prototypes[key] = h;
  m_prototype = h;
}

void COrdPylon::ReportNoStore() const {
  debug_message("COrdPylon [%s]: no store of class %s can be made from [%s]", NameOf(this),
                SM_IDToStr(m_storeClass) ? SM_IDToStr(m_storeClass) : "", SM_IDToStr(m_model) ? SM_IDToStr(m_model) : "");
}

// Answers with the shared hidden prototype, not with a store hung on the station, and forgets it
// once it is gone.
COrdnance* COrdPylon::GetLoadedOrdnance() {
  COrdnance* p = StoreOf(m_prototype);
  if (!p) m_prototype = 0;
  return p;
}

void COrdPylon::LoadStores() {
  CSmObject* own = GetSceneObject();
  if (m_storeNumber <= 0 || !own) return;
  // A station without attach points holds no stores.
  if (m_points.empty()) {
    debug_message("COrdPylon [%s]: no attach points for %d stores; the station carries none", NameOf(this),
                  m_storeNumber);
    m_storeNumber = m_loaded = 0;
    return;
  }
  const SmMatrix M = *own->GetPrevMatrix();
  m_loaded = 0;
  for (int i = 0; i < m_storeNumber; ++i) {
    ++m_loaded;
    OrdAttachPoint* p = m_points[size_t(i)];
    const SmMatrix at = AtPoint(M, p->x, p->y, p->z);
    const SmHandle h = COrdnance::Create(nullptr, at, m_storeWeight, m_storeWarhead, m_storeClass, m_model);
    if (!h) ReportNoStore();
    CSmObject* so = smResolve(h);
    if (so && so->userData) {
      p->store = h;
      HangStore(p);
    } else if (so) {
      // Made while the scene manager is still making other objects (the
      // station's own tree): its game object comes later, and the store is
      // hung on the station then.
      p->store = h;
      p->released = 0;
      m_unhung.push_back(h);
    }
    // Cuts the store number at the last attach point, which also ends the loop before m_points is
    // read past its end. With six stores on four points, m_loaded is 4 at i = 3, so m_storeNumber
    // becomes 4.
    if (i + 1 == int(m_points.size()) && m_loaded < m_storeNumber) m_storeNumber = m_loaded;
  }
}

void COrdPylon::HangStore(OrdAttachPoint* p) {
  CSmObject* own = GetSceneObject();
  if (CSmAttachedObject* a = own ? smMakeObjAttachable(p->store) : nullptr) {
    own = GetSceneObject();
    if (own) own->AttachChild(a, false);
  }
  p->released = 0;
}

void COrdPylon::HangWaitingStores() {
  std::vector<SmHandle> waiting;
  // Empties m_unhung before the walk, so stores that still have no game object can be put back
  // into it for the next tick.
  waiting.swap(m_unhung);
  for (SmHandle h : waiting) {
    OrdAttachPoint* point = nullptr;
    for (OrdAttachPoint* p : m_points)
      if (p->store == h) point = p;
    if (!point) continue;
    CSmObject* so = smResolve(h);
    if (!so) {
      point->store = 0;
    } else if (so->userData) {
      HangStore(point);
    } else {
      m_unhung.push_back(h);
    }
  }
}

void COrdPylon::FinishMadeStores() {
  if (!m_unhung.empty()) HangWaitingStores();
  // A prototype made while the station's own tree was being made got its
  // game object (and its place in the active set) only afterwards.
  if (CGameObject* proto = Live(m_prototype))
    if (proto->m_obFlags & (kActive | kDrawHook)) HideTree(m_prototype);
}

// Only opens a release; Update lets the stores go one by one. It is refused while the station is
// empty, while a release runs, or during the reload time: with Rate() 20, a reload time of 3 and a
// last release at tick 1000, the next can start at tick 1060.
void COrdPylon::StartRelease(int32_t) {
  if (m_loaded == 0 || m_releasing) return;
  // The reload time runs from the last release; a station that has let
  // nothing go (tick 0) waits for none.
  if (m_lastRelease != 0 && double(m_lastRelease) + Rate() * m_reloadTime > double(Now())) return;
  m_releasing = 1;
  // After a reload the cursor is -1 and the release starts at the first point; otherwise it goes
  // on where the last one stopped.
  if (m_cursor < 0) m_cursor = 0;
  if (m_prototype && !smResolve(m_prototype)) m_prototype = 0;
  m_lastRelease = 0;
}

// The factor 0.001 scales the ripple delay: with Rate() 20 and a delay of 250 it comes to 5 ticks,
// and after a release at tick 1000 the next falls at 1006, as the comparison is strict.
bool COrdPylon::ReleaseDue() const {
  // Tick 0: the first store of a release leaves at once, also in the
  // flight's first ripple spacing.
  return m_lastRelease == 0 || double(Now()) > double(m_lastRelease) + Rate() * m_rippleDelay * 0.001;
}

// Pylons and bays both release through here. The player id is read through the station, whose root
// is still the vehicle, since the store is already detached.
void COrdPylon::LetGo(COrdnance* store, uint32_t now) {
  store->m_releaseTick = now;
  CGameObject::DetachSceneObject(store->GetHandle());
  store->m_playerId = RootPlayer(this);
  PlaySound(m_releaseSound, GetHandle());
}

// Asks for a reload only when the last store is gone and ammunition is unlimited. The alarm id
// doubles as a pending mark, so later calls ask for no second alarm until OnAlarm clears it.
void COrdPylon::ScheduleReload(float seconds) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (m_loaded == 0 && UnlimitedAmmo() && !m_reloadAlarm && engine)
    m_reloadAlarm = engine->SetObjectAlarm(seconds, GetHandle(), 0);
}

// Handles one attach point per due tick. An empty point does not set m_lastRelease, so the next
// point is tried on the very next tick without a new ripple delay.
void COrdPylon::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  CGameObject::Update(wantsPostUpdate, staysActive);
  *staysActive = 1;
  FinishMadeStores();
  if (!m_releasing || !ReleaseDue()) return;
  const uint32_t now = Now();
  if (m_cursor < 0 || m_cursor >= int(m_points.size())) {
    m_releasing = 0;
  } else {
    OrdAttachPoint* p = m_points[size_t(m_cursor)];
    COrdnance* store = StoreOf(p->store);
    if (!store) p->store = 0;
    if (store && !p->released) {
      --m_loaded;
      m_lastRelease = now;
      p->released = 1;
      LetGo(store, now);
    }
    if (++m_cursor >= int(m_points.size())) m_releasing = 0;
    // The cursor has moved on already, so the next StartRelease takes the next point.
    if (m_singleRelease) m_releasing = 0;
  }
  ScheduleReload(10.0f);
}

bool COrdPylon::OnAlarm(CAlarm* alarm) {
  CGameObject::OnAlarm(alarm);
  if (!alarm || !m_reloadAlarm || alarm->GetID() != m_reloadAlarm) return false;
  // Goes back to before the first point, as LoadStores fills the points from 0 again. Arming
  // follows the load because Arm works on the stores at the points, and clearing the alarm id
  // allows another reload.
  m_cursor = -1;
  LoadStores();
  if (m_armOnReload) Arm(true);
  m_reloadAlarm = 0;
  return false;
}

// Reaches only stores still on the station; one that was let go keeps the state it left with. The
// setting is kept for the stores a reload brings.
void COrdPylon::Arm(bool armed) {
  for (OrdAttachPoint* p : m_points) {
    COrdnance* s = StoreOf(p->store);
    if (!s) p->store = 0;
    if (s && !p->released) s->m_armed = armed ? 1 : 0;
  }
  m_armOnReload = armed ? 1 : 0;
}

// Disarms first, so the stores fall unarmed. The release then runs under the same limits as any
// other, the reload time and single release among them.
void COrdPylon::Jettison() {
  Arm(false);
  StartRelease(0);
}

// Unlike Arm, also reaches stores already let go, as long as the point's handle still finds them.
void COrdPylon::SetStoresLinkValue(int32_t value) {
  for (OrdAttachPoint* p : m_points) {
    COrdnance* s = StoreOf(p->store);
    if (!s) p->store = 0;
    if (s) s->SetLinkValue(value);
  }
}

COrdnance* COrdPylon::GetStore(int index) {
  if (index < 0 || index >= m_storeNumber || index >= int(m_points.size())) return nullptr;
  OrdAttachPoint* p = m_points[size_t(index)];
  COrdnance* s = StoreOf(p->store);
  if (!s) p->store = 0;
  return s;
}

// Counts the stores really present, which can be fewer than m_loaded when one was destroyed on the
// station.
int32_t COrdPylon::CountStores() {
  int32_t n = 0;
  for (OrdAttachPoint* p : m_points) {
    COrdnance* s = StoreOf(p->store);
    if (!s) p->store = 0;
    if (s && !p->released) ++n;
  }
  return n;
}

// ---- COrdBay ----

void COrdBay::ProcessCommands(CSmPropList* list) {
  COrdPylon::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    if (n->Name() == strid_obInitialize.GetID()) {
      // The pylon's code hides a station that has no stores; this pass runs after it and shows the
      // bay again.
      SetSceneBits(GetSceneObject(), SMOBJ_HIDDEN, false);
    } else if (n->Name() == strid_obSounds.GetID() && n->Type() == SM_PROP_LIST) {
      if (!m_openSound) m_openSound = MakeSound(GetHandle(), n, strid_sndBombDoorsOpen.GetID(), false, true);
      if (!m_closeSound) m_closeSound = MakeSound(GetHandle(), n, strid_sndBombDoorsClose.GetID(), false, true);
      MarkSoundsInitialised(this);
    }
  }
}

// Takes the first bayDoor DOF of each part and keeps the pointers. Once doors are found the search
// is not repeated; with none found, each call looks again.
void COrdBay::FindDoors() {
  if (!m_doors.empty()) return;
  for (CGameObject* g : PartObjects(GetSceneObject())) {
    for (CDOF* dof = g->GetDOFHead(); dof; dof = dof->GetNext())
      if (dof->GetNameID() == strid_bayDoor.GetID()) {
        m_doors.push_back(dof);
        break;
      }
  }
}

// A bay hangs no stores: it keeps only a number, and Update makes each store at the moment of its
// release.
void COrdBay::LoadStores() {
  if (m_storeNumber <= 0) return;
  FindDoors();
  m_loaded = m_storeNumber;
}

void COrdBay::StartRelease(int32_t playerId) {
  const uint8_t was = m_releasing;
  COrdPylon::StartRelease(playerId);
  if (m_releasing && !was) m_bayCursor = 0;
}

// There are no store objects to arm yet, so the setting is kept and Update applies it to each
// store it makes.
void COrdBay::Arm(bool armed) { m_armOnRelease = m_armOnReload = armed ? 1 : 0; }

void COrdBay::Jettison() { StartRelease(0); }

// During a move, a call turns the doors round where they are. From rest they travel between 0
// (shut) and 1 (open) by 0.05 a tick, about 20 ticks in all.
void COrdBay::ToggleDoors(bool) {
  FindDoors();
  if (m_doorsMoving) {
    m_doorSpeed = -m_doorSpeed;
    return;
  }
  m_doorsMoving = 1;
  if (m_doorsOpen) {
    m_doorSpeed = -0.05;
    PlaySound(m_closeSound, GetHandle());
  } else {
    m_doorSpeed = 0.05;
    PlaySound(m_openSound, GetHandle());
  }
}

void COrdBay::SetDoors(bool wantedOpen) {
  // Where the doors will end up: by the sign of the speed while they move, else by their state.
  // Asking for open while they are opening does nothing; asking for shut turns them round.
  const bool heading = m_doorsMoving ? m_doorSpeed > 0 : m_doorsOpen != 0;
  if (heading == wantedOpen) return;
  ToggleDoors(wantedOpen);
}

void COrdBay::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  // Calls the game object's Update and not the pylon's, which would try to release stores hung on
  // the points.
  CGameObject::Update(wantsPostUpdate, staysActive);
  *staysActive = 1;
  FinishMadeStores();
  if (m_doorsMoving) {
    m_doorPosition += m_doorSpeed;
    if (m_doorPosition < 0) {
      m_doorPosition = 0;
      m_doorsMoving = 0;
      m_doorsOpen = 0;
    } else if (m_doorPosition > 1) {
      m_doorPosition = 1;
      m_doorsMoving = 0;
      m_doorsOpen = 1;
    }
    if (!m_doorsMoving) {
      StopSound(m_openSound);
      StopSound(m_closeSound);
    }
    for (CDOF* d : m_doors) d->SetPosition(m_doorPosition, false);
  }
  if (!m_releasing || !ReleaseDue()) return;
  const uint32_t now = Now();
  CSmObject* own = GetSceneObject();
  if (m_loaded > 0 && !m_points.empty() && own) {
    // Points are reused in turn: five stores on two points leave from points 0, 1, 0, 1, 0.
    if (m_bayCursor < 0 || m_bayCursor >= int(m_points.size())) m_bayCursor = 0;
    const OrdAttachPoint* p = m_points[size_t(m_bayCursor)];
    const SmMatrix at = AtPoint(*own->GetPrevMatrix(), p->x, p->y, p->z);
    const SmHandle h = COrdnance::Create(nullptr, at, m_storeWeight, m_storeWarhead, m_storeClass, m_model);
    if (!h) ReportNoStore();
    COrdnance* store = StoreOf(h);
    CGameObject* root = GetRootObject();
    CSmObject* ro = root ? root->GetSceneObject() : nullptr;
    if (store && ro) {
      if (CSmAttachedObject* a = smMakeObjAttachable(h)) ro->AttachChild(a, false);
      LetGo(store, now);
      if (m_armOnRelease) store->m_armed = 1;
    }
    if (++m_bayCursor >= int(m_points.size())) m_bayCursor = 0;
    // Counts down even when no store could be made; otherwise such a release would go on without
    // end.
    --m_loaded;
    if (m_loaded == 0 || m_singleRelease) m_releasing = 0;
    m_lastRelease = now;
  } else {
    if (m_points.empty() && m_loaded > 0)
      debug_message("COrdBay [%s]: no attach points; nothing is released", NameOf(this));
    m_releasing = 0;
  }
  ScheduleReload(3.0f);
}

bool COrdBay::OnAlarm(CAlarm* alarm) {
  CGameObject::OnAlarm(alarm);
  if (!alarm || !m_reloadAlarm || alarm->GetID() != m_reloadAlarm) return false;
  m_cursor = -1;
  LoadStores();
  if (m_armOnRelease) Arm(true);
  m_reloadAlarm = 0;
  return false;
}
