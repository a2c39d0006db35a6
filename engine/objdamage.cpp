// Damage, destruction and scoring of game objects: the damage stages of an
// object's "obDamage" list, the per-attacker bookkeeping on the tree's top
// object, the points of a destruction, collision damage, the kill delay and
// the after-physics step of every object.
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/alarms.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "platform/netinfo.h"
#include "scene/sm.h"
#include "scene/smcollrec.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

namespace {

// Works out what blows do to game objects and who is paid for a destruction. Hits, impacts and
// collisions end in Damage, which tests whether the object can be harmed and hands the amount to
// ApplyDamage; that adds it up, turns the total into a level from 0 to 10 and runs the stages of
// the "obDamage" list lying between the old level and the new. Damage by attacker is booked as a
// property of the tree's top object, and AwardScore reads it when an object goes. An object can
// vanish in the middle of this, so handles are taken beforehand and compared afterwards. The kill
// delay and the step after physics share the same flags.
#define DMG_NAME(n) CSmStrID s_##n(#n)
DMG_NAME(obDamage);
DMG_NAME(obHits);
DMG_NAME(onDmg);
DMG_NAME(obModels);
DMG_NAME(obDetach);
DMG_NAME(obUnhide);
DMG_NAME(obExplodes);
DMG_NAME(obKillDelay);
DMG_NAME(obNoDamageChain);
DMG_NAME(obDamageID);
DMG_NAME(obScore);
DMG_NAME(obSide);
DMG_NAME(obName);
DMG_NAME(obKillDelayID);
#undef DMG_NAME

// The scale from collision energy to damage.
constexpr float kEnergyToDamage = 0.0045f;
// Face materials whose contact splashes.
constexpr int kWater = 2;
constexpr int kSwamp = 14;

// Without preferences damage is allowed, whereas the other two switches below then count as off.
bool AllowDamage() {
  const CPreferences* prefs = CPreferences::GetDefault();
  return prefs ? prefs->AllowDamage != 0 : true;
}

bool GodMode() {
  const CPreferences* prefs = CPreferences::GetDefault();
  return prefs && prefs->GodMode != 0;
}

bool AlternateScoring() {
  const CPreferences* prefs = CPreferences::GetDefault();
  return prefs && prefs->AlternateScoring != 0;
}

bool IsNetworkGame() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  return engine && engine->GetConfiguration().m_pNetHooks;
}

// The class is looked up once and kept. As long as the lookup fails it is tried again on the next
// call, so an early call does not fix a null for good.
bool IsVehicle(CGameObject* game) {
  static const CPersistInfo* info = nullptr;
  if (!info) info = CPersistInfo::Find("CVehicle");
  return game && info && game->IsKindOf(info);
}

CGameObject* GameOf(CSmObject* object) { return object ? static_cast<CGameObject*>(object->userData) : nullptr; }

// The local player's vehicle under "GodMode" takes no damage.
bool IsProtected(CGameObject* object) {
  if (!GodMode()) return false;
  // The top object decides, so the parts of the player's vehicle are covered along with it.
  CGameObject* top = object->GetRootObject();
  if (!IsVehicle(top)) return false;
  CGameEngine* engine = CGameEngine::m_geDefault;
  const int32_t local = engine ? engine->GetLocalPlayerID() : 0;
  // Id 0 means there is no local player, so a vehicle with player id 0 is not protected by
  // mistake.
  return local != 0 && top->GetPlayerID() == local;
}

const CSmPropNode* FindProp(const CGameObject* object, int32_t name) {
  CSmPropList* props = object->GetSceneProps(false);
  return props ? props->Find(name) : nullptr;
}

void SetSceneFlag(CSmObject* object, uint32_t bit) {
  if (object) object->SetFlags((object->flags | bit) & SMOBJ_GAME_BITS);
}

void ClearSceneFlag(CSmObject* object, uint32_t bit) {
  if (object) object->SetFlags((object->flags & ~bit) & SMOBJ_GAME_BITS);
}

// A stage crosses its threshold from below.
bool Crosses(int level, int oldLevel, float threshold) {
  // The fraction of the threshold is cut off: 7.5 counts as 7. Going from level 6 to 8 crosses it,
  // going from 7 to 9 does not, so a stage does not run again as the damage grows.
  const int t = int(threshold);
  return level >= t && oldLevel < t;
}

// A float-array property's pairs {attacker id as bits, damage}.
struct Booking {
  int32_t attacker;
  float damage;
};

std::vector<Booking> ReadBookings(const CSmPropNode* node) {
  std::vector<Booking> out;
  if (!node || node->Type() != SM_PROP_FLOATARRAY || !node->Value().array) return out;
  const SmPropArray* a = node->Value().array;
  // Reads whole pairs; an odd value left at the end is ignored.
  for (int32_t i = 0; i + 1 < a->count; i += 2)
    out.push_back({std::bit_cast<int32_t>(a->floats()[i]), a->floats()[i + 1]});
  return out;
}

void WriteBookings(CSmPropList* props, const std::vector<Booking>& bookings) {
  std::vector<float> values;
  for (const Booking& b : bookings) {
    // The id is stored as its bit pattern, not converted, because a float cannot hold every
    // integer above 16,777,216 exactly. ReadBookings reverses this.
    values.push_back(std::bit_cast<float>(b.attacker));
    values.push_back(b.damage);
  }
  SmPropArray* a = SmPropArray::Make(values.data(), int32_t(values.size()));
  props->SetProperty(s_obDamageID, SM_PROP_FLOATARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
}

// An integer property kept as a float or as a number.
bool ReadNumber(const CSmPropNode* node, int* out) {
  // On failure the output is left untouched, so callers set their default beforehand.
  if (!node) return false;
  if (node->Type() == SM_PROP_FLOAT) {
    *out = int(node->Value().f);
    return true;
  }
  if (node->Type() == SM_PROP_POINTER) {
    *out = int32_t(node->Value().u);
    return true;
  }
  return false;
}

void WorldPosition(CGameObject* object, double out[3]) {
  CSmObject* scene = object->GetSceneObject();
  const SmMatrix* m = scene ? scene->GetMatrix() : nullptr;
  // An object without a scene object or matrix is placed at the origin.
  for (int i = 0; i < 3; ++i) out[i] = m ? m->t[i] : 0.0;
}

// The mass (slugs) of an object's own body, or of the tree's when it is
// merged; a body that does not move on its own counts its own elements.
double BodyMass(CGameObject* game) {
  CInertia* body = game ? game->GetOwnInertia() : nullptr;
  if (!body) return 0;
  CInertia* holder = body->IsMerged() ? body->GetRootBody() : body;
  if (holder && holder->GetState()) {
    // Built first so that the composite mass takes in the latest changes to the body's elements.
    holder->Build();
    return double(holder->GetState()->composite.mass);
  }
  const float head = body->GetHeadElement()->mass;
  return head > 0 ? double(head) : 0.0;
}

// Pounds of an object's own rigid body (0 without one).
double OwnWeight(CGameObject* game) {
  CInertia* body = game ? game->GetOwnInertia() : nullptr;
  if (!body) return 0;
  // A merged part answers with the weight of the whole tree, because BodyMass goes to the root
  // body. 10 slugs give 322 pounds.
  return BodyMass(game) * 32.2;
}


}  // namespace

// ---- damage ----

bool CGameObject::IsDamageable() {
  // Three conditions: damage is switched on, the object has an "obDamage" property, and it is not
  // protected. Damage leaves the object untouched if one of them fails.
  if (!AllowDamage() || !FindProp(this, s_obDamage)) return false;
  return !IsProtected(this);
}

// Gives 0 for a tree whose top is no vehicle; RecordAttackerDamage books nothing for attacker 0.
int32_t CGameObject::GetTreePlayerID() {
  CGameObject* top = GetRootObject();
  return IsVehicle(top) ? top->GetPlayerID() : 0;
}

// Answers 1 when the damage was applied, even if it destroyed the object, and 0 when it was
// refused.
uint8_t CGameObject::Damage(float amount, int attackerId) {
  if (!IsDamageable()) return 0;
  bool passOn = true;
  if (!ApplyDamage(amount, &passOn, attackerId)) return 0;
  if (passOn && (m_obFlags & kImpactDamage) && !FindProp(this, s_obNoDamageChain)) {
    // A share of an impact reaches the part's parent, but no further: the
    // parent's damage is not an impact.
    CSmObject* object = GetSceneObject();
    CSmObject* parent = object && object->IsAttached() ? object->GetParent() : nullptr;
    CGameObject* up = GameOf(parent);
    // DamageScaled multiplies by kEnergyToDamage again, so the division makes the parent receive
    // 0.3 of the amount itself: a blow of 50 passes on 15.
    if (up && up != this) up->DamageScaled(0.3f * amount / kEnergyToDamage, attackerId, false);
  }
  return 1;
}

// Converts energy to damage: 1000 becomes 4.5. For an impact, kImpactDamage is raised around the
// call, which is how Damage knows to pass a share to the parent.
uint8_t CGameObject::DamageScaled(float energy, int attackerId, bool impact) {
  if (!impact) return Damage(energy * kEnergyToDamage, attackerId);
  m_obFlags |= kImpactDamage;
  const SmHandle handle = GetHandle();
  const uint8_t answer = Damage(energy * kEnergyToDamage, attackerId);
  // The object may have gone with the damage.
  if (handle && FromHandle(handle) == this) m_obFlags &= ~kImpactDamage;
  return answer;
}

void CGameObject::Hit(float amount, const double worldPoint[3], int attackerId) {
  CGameObject* top = GetRootObject();
  // When a part of a vehicle is hit, the crew near the point suffers first and the part
  // afterwards. A hit on the top object itself skips the crew step.
  if (top && top != this && IsVehicle(top)) top->DamageCrewNear(amount, worldPoint, attackerId);
  Damage(amount, attackerId);
}

void CGameObject::HitAt(float amount, const SmHitData* contact, int attackerId) {
  // Without a contact record the point is null, and it reaches DamageCrewNear like that.
  Hit(amount, contact ? contact->point : nullptr, attackerId);
}

void CGameObject::HitScaled(float energy, const SmHitData* contact, int attackerId) {
  HitAt(energy * kEnergyToDamage, contact, attackerId);
}

bool CGameObject::ApplyDamage(float amount, bool* passOn, int attackerId) {
  *passOn = true;
  // The one case that answers false: an object already marked for deletion. If it vanishes while
  // the stages run the answer is still true.
  if (m_obFlags & kDeleted) return false;
  const SmHandle handle = GetHandle();
  const float oldTotal = m_damageTotal;
  m_damageTotal += amount;
  // Booked before the stages run, so an object destroyed by this blow already has it on its
  // attacker's account.
  RecordAttackerDamage(attackerId, amount);

  const int oldLevel = m_damageLevel;
  // The level stays 0 until an "obHits" entry sets it, so that entry has to stand before the
  // stages that depend on it; stages ahead of it compare with 0.
  int level = 0;
  int32_t model = 0;
  float modelStage = -1e30f;
  bool detach = false;
  bool killDelayApplied = false;
  bool breakUp = false;
  // The stages are read from a copy: the commands they run may change the
  // object's properties.
  const CSmPropNode* found = FindProp(this, s_obDamage);
  CSmPropList* stages = found && found->Type() == SM_PROP_LIST ? new CSmPropList(*found) : nullptr;
  for (CSmPropNode* e = stages ? stages->First() : nullptr; e; e = e->Next()) {
    if (FromHandle(handle) != this) break;  // the object went away
    const int32_t name = e->Name();
    const uint32_t type = e->Type();
    if (name == s_obHits && type == SM_PROP_FLOAT) {
      // Example with H = 100 and 20 already taken: a blow of 30 makes 50, which is level 5. A blow
      // of 65 makes 85, still under 100, but exceeds 0.75 * 80 = 60 and gives level 10. A strength
      // of 0 is destroyed by the first blow.
      const float H = e->Value().f;
      // One blow of more than three quarters of the remaining strength
      // destroys.
      if (H != 0 && m_damageTotal <= H && 0.75f * (H - oldTotal) >= amount) {
        level = int(std::floor(m_damageTotal / H * 10.0f));
        // A negative total, possible when an amount is negative, counts as undamaged.
        if (level < 0) level = 0;
        if (level > 10) level = 10;
      } else {
        level = 10;
      }
      continue;
    }
    if (name == s_onDmg && type == SM_PROP_FLOAT) {
      CSmPropNode* next = e->Next();
      if (next && next->Type() == SM_PROP_LIST) {
        // The entry's number is the threshold and the list behind it holds the commands, run when
        // this blow crosses it.
        if (Crosses(level, oldLevel, e->Value().f)) {
          CSmPropList commands(*next);
          ProcessCommands(&commands);
        }
        // Moves past the list so that the loop does not treat it as an entry of its own.
        e = next;
      }
      continue;
    }
    if (name == s_obModels && type == SM_PROP_LIST) {
      for (const CSmPropNode* m = e->First(); m; m = m->Next()) {
        const CSmPropNode* stage = m->Next();
        if (m->Type() != SM_PROP_STRING || !stage || stage->Type() != SM_PROP_FLOAT) continue;
        const float S = stage->Value().f;
        // Picks the highest stage reached by this blow: with stages 3, 6 and 9, going from level 2
        // to 7 chooses 6. The model is set once, after the loop.
        if (float(level) >= S && S > float(oldLevel) && S > modelStage) {
          modelStage = S;
          model = m->Value().id;
        }
        m = stage;
      }
      continue;
    }
    if (name == s_obDetach && type == SM_PROP_FLOAT) {
      if (Crosses(level, oldLevel, e->Value().f)) {
        // Only noted here; the detachment follows when the remaining entries have been read. A
        // part that comes off also keeps its share of the impact from its parent.
        detach = true;
        *passOn = false;
      }
      continue;
    }
    if (name == s_obUnhide && type == SM_PROP_LIST) {
      CSmObject* object = GetSceneObject();
      CSmObject* top = object ? object->GetRoot() : nullptr;
      for (const CSmPropNode* p = e->First(); p; p = p->Next()) {
        const CSmPropNode* stage = p->Next();
        if (p->Type() != SM_PROP_STRING || !stage || stage->Type() != SM_PROP_FLOAT) continue;
        // The name is searched from the tree's root, so a damaged part can unhide one elsewhere in
        // the tree. Clearing bit 0x1 is what shows it.
        if (Crosses(level, oldLevel, stage->Value().f) && top)
          ClearSceneFlag(top->FindDescendantByName(uint32_t(p->Value().id)), 0x1);
        p = stage;
      }
      continue;
    }
    // True for the single blow that reaches level 10, so explosion and kill delay do not repeat on
    // later damage.
    const bool destroyedNow = level >= 10 && oldLevel < 10;
    if (name == s_obExplodes && (type == SM_PROP_FLOATARRAY || type == SM_PROP_FLOAT)) {
      if (!destroyedNow) continue;
      CSmObject* object = GetSceneObject();
      const float radius = object ? object->radius : 1.0f;
      float pounds = 1.0f, visibility = 1.0f;
      // A list gives pounds and visibility, a plain number pounds alone. For a radius of 12, a
      // list starting with 0 means 5 pounds and visibility 6, while a plain 0 means 12 pounds and
      // visibility 1. Negative pounds count as 1 in both forms.
      if (type == SM_PROP_FLOATARRAY) {
        const SmPropArray* a = e->Value().array;
        const float P = a && a->count > 0 ? a->floats()[0] : 0.0f;
        if (P == 0) {
          pounds = 5.0f;
          visibility = 0.5f * radius;
        } else {
          pounds = P < 0 ? 1.0f : P;
          visibility = a && a->count > 1 ? a->floats()[1] : 1.0f;
        }
      } else {
        const float P = e->Value().f;
        pounds = P == 0 ? radius : (P < 0 ? 1.0f : P);
      }
      double position[3];
      WorldPosition(this, position);
      // The blast of a destruction is the attacker's.
      if (GetGameObjectServices().explode)
        GetGameObjectServices().explode(position, pounds, visibility, attackerId);
      continue;
    }
    if (name == s_obKillDelay && type == SM_PROP_FLOAT) {
      if (!destroyedNow) continue;
      // The entry alone cancels the immediate deletion at the end. Its value then chooses: above 0
      // starts the timer, below 0 breaks the object up, and 0 leaves the wreck standing.
      killDelayApplied = true;
      const float D = e->Value().f;
      if (D > 0)
        SetKillDelay(D);
      else if (D < 0)
        breakUp = true;
      continue;
    }
    // Takes names not handled above and also known names with an unexpected value type; the level
    // passed is the one worked out so far.
    OnDamageEntry(unsigned(level), name, int(type), e->Value());
  }
  delete stages;
  // The commands or the explosion may have deleted the object; from here on its members must not
  // be touched.
  if (FromHandle(handle) != this) return true;

  CSmObject* object = GetSceneObject();
  if (model && object) {
    const char* text = SM_IDToStr(model);
    object->SetModel(smFindModel(text));
  }
  if (breakUp) {
    // Every part is marked broken; the parts with bodies of their own come
    // loose and the object itself stays.
    std::deque<SmHandle> descendants;
    if (object) object->GetDescendants(descendants);
    for (SmHandle h : descendants)
      if (CGameObject* part = FromHandle(h); part && h != handle) part->m_obFlags |= kBrokenApart;
    // Collected before any is detached, since detaching changes the sibling chain.
    std::vector<SmHandle> children;
    for (CSmAttachedObject* c = object ? object->GetFirstChild() : nullptr; c; c = c->nextSibling)
      children.push_back(c->handle);
    for (SmHandle h : children) {
      CGameObject* part = FromHandle(h);
      // Children without a body of their own, or marked kNoDetach, stay on the wreck.
      if (part && part->GetOwnInertia() && !(part->m_obFlags & kNoDetach)) DetachSceneObject(h);
    }
  }
  object = GetSceneObject();
  if (detach && object && object->IsAttached() && object->GetParent() && !(m_obFlags & kNoDetach))
    DetachSceneObject(handle);
  // Detaching can end in deletion as well, so the object is checked once more.
  if (FromHandle(handle) != this) return true;
  if (level >= 10 && oldLevel < 10 && !killDelayApplied) {
    if (CGameEngine* engine = CGameEngine::m_geDefault) {
      // Deleted without descendants: DeleteQueuedObjects then sets the remaining children free
      // instead of removing them.
      engine->DeleteObjectLater(this, false);
    } else {
      // With no engine to queue the deletion, the object at least gets the marks that
      // DeleteHandleLater would give it.
      m_obFlags |= kDeleted;
      object = GetSceneObject();
      SetSceneFlag(object, 0x1);
      SetSceneFlag(object, 0x2);
    }
  }
  // The next blow compares its stages with this level, which is what makes a stage run once.
  m_damageLevel = uint16_t(level);
  return true;
}

// ---- bookkeeping and scores ----

void CGameObject::RecordAttackerDamage(int attackerId, float amount) {
  // Nameless damage and amounts that are zero, negative or not a number are not booked.
  if (attackerId == 0 || !(amount > 0)) return;
  // Booked on the top object, so damage to different parts of a tree adds up for one attacker.
  CGameObject* top = GetRootObject();
  CSmPropList* props = top ? top->GetSceneProps() : nullptr;
  if (!props) return;
  std::vector<Booking> bookings = ReadBookings(props->Find(s_obDamageID));
  bool found = false;
  for (Booking& b : bookings)
    if (b.attacker == attackerId) {
      b.damage += amount;
      found = true;
      break;
    }
  if (!found) bookings.push_back({attackerId, amount});
  WriteBookings(props, bookings);
  // Fetched anew because writing the property may have replaced the node that the member pointed
  // to.
  top->m_attackerRecord = props->Find(s_obDamageID);
}

void CGameObject::ForgetAttacker(int attackerId) {
  CGameObject* top = GetRootObject();
  CSmPropList* props = top ? top->GetSceneProps(false) : nullptr;
  if (!props) return;
  std::vector<Booking> bookings = ReadBookings(props->Find(s_obDamageID));
  const size_t before = bookings.size();
  std::erase_if(bookings, [&](const Booking& b) { return b.attacker == attackerId; });
  // Nothing was booked for this attacker, so the property and the pointer to it are left alone.
  if (bookings.size() == before) return;
  if (bookings.empty()) {
    props->RemoveProperty(s_obDamageID);
    // The node goes with the property, so the pointer to it must go too.
    top->m_attackerRecord = nullptr;
  } else {
    WriteBookings(props, bookings);
    top->m_attackerRecord = props->Find(s_obDamageID);
  }
}

void CGameObject::AwardScore() {
  // An object is scored once, whether or not there were points to give.
  if (m_obFlags & kScoreAwarded) return;
  CGameEngine* engine = CGameEngine::m_geDefault;
  CSmPropList* props = GetSceneProps(false);
  int points = 0;
  const std::vector<Booking> bookings = props ? ReadBookings(props->Find(s_obDamageID)) : std::vector<Booking>{};
  // Points need both an "obScore" number and at least one booked attacker.
  if (props && ReadNumber(props->Find(s_obScore), &points) && !bookings.empty()) {
    const int32_t local = engine ? engine->GetLocalPlayerID() : 0;
    const Booking* scorer = &bookings.front();
    // The attacker with the most damage takes the points. On a tie the one booked first keeps
    // them, as a later one has to exceed him.
    for (const Booking& b : bookings)
      if (b.damage > scorer->damage) scorer = &b;
    // Outside network games this setting gives the local player the points if he has any damage
    // booked, however little.
    if (AlternateScoring() && !IsNetworkGame())
      for (const Booking& b : bookings)
        if (local && b.attacker == local) {
          scorer = &b;
          break;
        }
    if (scorer->damage > 0 && IsNetworkGame() && engine) {
      // Between players only aircraft score. Another player's side is the
      // allegiance of the squadron of the plane the session gave him.
      static const CPersistInfo* aircraft = CPersistInfo::Find("CAircraft");
      CFlightPlayer* player = engine->GetPlayer();
      CFlightMission* mission = engine->GetMission();
      if (aircraft && IsKindOf(aircraft)) {
        int32_t side = 0;
        if (const CSmPropNode* s = props->Find(s_obSide); s && s->Type() == SM_PROP_STRING) side = s->Value().id;
        int32_t scorerSide = 0;
        if (local && scorer->attacker == local) {
          scorerSide = player ? player->GetSide() : 0;
        } else {
          int squad = 0, plane = 0;
          CNetInfo::GetPlaneAssignment(CNetInfo::GetVNodeFromID(uint32_t(scorer->attacker)), &squad, &plane);
          scorerSide = mission ? mission->SideNameID(mission->GetSquadSide(squad)) : 0;
        }
        const CPreferences* prefs = CPreferences::GetDefault();
        // Destroying one's own side costs the points instead of earning them: 100 becomes -100. In
        // a free-for-all sides do not matter.
        if (!(prefs && prefs->NetFreeForAll) && side == scorerSide) points = -points;
        // Only a victim whose tree belongs to a player is scored.
        if (const int32_t victim = GetTreePlayerID()) engine->AddPlayerScore(scorer->attacker, victim, points);
      }
    } else if (scorer->damage > 0 && engine) {
      int32_t side = 0;
      if (const CSmPropNode* s = props->Find(s_obSide); s && s->Type() == SM_PROP_STRING) side = s->Value().id;
      CFlightPlayer* player = engine->GetPlayer();
      const int32_t localSide = player ? player->GetSide() : 0;
      if (side == localSide) points = -points;
      int32_t name = 0;
      if (const CSmPropNode* n = props->Find(s_obName); n && n->Type() == SM_PROP_STRING) name = n->Value().id;
      // Falls back on the scene object's name when the properties give none.
      if (!name)
        if (CSmObject* object = GetSceneObject()) name = int32_t(object->GetNameID());
      engine->AddPlayerScore(scorer->attacker, name, points);
    }
  }
  // Set even when nothing was scored, so a later call does not start over.
  m_obFlags |= kScoreAwarded;
  if (engine) engine->UpdatePlayerUnit();
  // Fetched again after the scoring calls. The bookings are dropped now that they have been
  // settled.
  if ((props = GetSceneProps(false))) props->RemoveProperty(s_obDamageID);
  m_attackerRecord = nullptr;
  // The mission hears of the destruction even if nobody earned points.
  if (engine && engine->GetMission())
    if (const SmHandle handle = GetHandle()) engine->GetMission()->OnObjectDestroyed(handle);
}

void CGameObject::AwardScoreIfPlaying() {
  // Deletions during shut-down are not kills; without this test the delete hook would score each
  // object being cleared away.
  if (GetGameState() != kGameShuttingDown) AwardScore();
}

// ---- collision damage ----

namespace {

void CollisionDamage(CGameObject* self, const SmHitData* record, double factor) {
  if (!record || !self->GetOwnInertia()) return;
  // The splash comes before any of the tests below, so a contact too gentle to harm still makes
  // one.
  if (record->face && (record->face->material == kWater || record->face->material == kSwamp)) {
    CSmObject* object = self->GetSceneObject();
    if (GetGameObjectServices().splash && object) GetGameObjectServices().splash(record->point, object->radius);
  }
  // The object's own handle can arrive with a sign, which is stripped before the lookup.
  CGameObject* A = CGameObject::FromHandle(SmHandle(std::abs(int32_t(record->own))));
  CGameObject* B = CGameObject::FromHandle(record->other);
  // A partner marked kDamageFree spares both sides.
  if (!A || !B || (B->m_obFlags & CGameObject::kDamageFree)) return;
  CInertia* bodyA = A->GetOwnInertia();
  CInertia* bodyB = B->GetOwnInertia();
  // The added 1 keeps the weight above zero when neither object has a body.
  const double m = 1.0 + OwnWeight(A) + OwnWeight(B);
  double va[3] = {0, 0, 0}, vb[3] = {0, 0, 0};
  if (bodyA) bodyA->GetVelocity(va);
  if (bodyB) bodyB->GetVelocity(vb);
  const double dv2 = (va[0] - vb[0]) * (va[0] - vb[0]) + (va[1] - vb[1]) * (va[1] - vb[1]) +
                     (va[2] - vb[2]) * (va[2] - vb[2]);
  const double rate = smTickRate();
  // Example: rate 10, squared speed difference 4, weights of 322 and 678 pounds, so m = 1001. Half
  // of 100 * 4 * 1001, times 0.4, gives E = 80080. A partner without a body, such as fixed
  // scenery, doubles the factor to 0.8.
  const double E = std::fabs(rate * rate * dv2 * m * 0.5) * (bodyB ? 0.4 : 0.8);
  // The threshold grows with A's mass: 10 slugs at rate 10 give 1288. The example above is far
  // over it and does 80080 * 0.0045, about 360, to both objects.
  const double T = rate * 1288.0 * BodyMass(A) / (rate * rate);
  if (!(E > T)) return;
  const float amount = float(E * factor * kEnergyToDamage);
  // Full collisions count as impacts, which Damage passes on to parents; surface contacts do not.
  const bool impact = factor == 1.0;
  const SmHandle hb = B->GetHandle();
  // Both players are read beforehand, because the damage to A may detach or delete objects. Each
  // side's damage is then booked to the other's player.
  const int32_t playerA = A->GetTreePlayerID(), playerB = B->GetTreePlayerID();
  const SmHandle ha = A->GetHandle();
  if (impact) A->m_obFlags |= CGameObject::kImpactDamage;
  A->Damage(amount, playerB);
  if (CGameObject::FromHandle(ha) == A) A->m_obFlags &= ~CGameObject::kImpactDamage;
  // B may have gone with A, for instance when A's end runs commands or an explosion.
  if (CGameObject::FromHandle(hb) != B) return;
  if (impact) B->m_obFlags |= CGameObject::kImpactDamage;
  B->Damage(amount, playerA);
  if (CGameObject::FromHandle(hb) == B) B->m_obFlags &= ~CGameObject::kImpactDamage;
}

}  // namespace

void CGameObject::OnCollision(const SmHitData* record) { CollisionDamage(this, record, 1.0); }

// The same reckoning at a ten-thousandth of the strength: the example that does about 360 in a
// collision does about 0.036 here, once for each contact reported.
void CGameObject::OnSurfaceContact(const SmHitData* record) { CollisionDamage(this, record, 0.0001); }

// ---- the kill delay ----

void CGameObject::SetKillDelay(float seconds) {
  // Delays are capped at 20 seconds, and a network game raises short ones to at least 1 second.
  float delay = seconds > 20.0f ? 20.0f : seconds;
  if (IsNetworkGame()) delay = delay < 1.0f ? 1.0f : (delay > 60.0f ? 60.0f : delay);
  const double left = GetKillDelayLeft();
  // A running timer that ends sooner is kept: with 12 seconds left, a request for 15 changes
  // nothing, while one for 5 starts a new alarm. Its id replaces the stored one, so OnAlarm
  // ignores the older alarm when it rings.
  if (left >= 0 && left <= double(delay)) return;
  const int id = SetAlarm(delay, 0);
  if (CSmPropList* props = GetSceneProps())
    props->SetProperty(s_obKillDelayID, SM_PROP_POINTER, SmPropValue::Number(uint32_t(id)));
}

// Gives -1 when no delay is running, so callers test for 0 or more.
double CGameObject::GetKillDelayLeft() {
  int id = 0;
  if (!ReadNumber(FindProp(this, s_obKillDelayID), &id) || !id) return -1;
  CAlarm alarm;
  if (!CAlarm::GetInfo(id, &alarm)) return -1;
  return alarm.GetTimeLeft();
}

void CGameObject::CancelKillDelay() {
  int id = 0;
  if (!ReadNumber(FindProp(this, s_obKillDelayID), &id)) return;
  CAlarm::Cancel(id);
  // Removing the id also makes GetKillDelayLeft report that no delay is running.
  if (CSmPropList* props = GetSceneProps(false)) props->RemoveProperty(s_obKillDelayID);
}

bool CGameObject::OnAlarm(CAlarm* alarm) {
  int id = 0;
  // Only the alarm whose id is stored deletes the object, this time together with its parts.
  if (alarm && ReadNumber(FindProp(this, s_obKillDelayID), &id) && id == alarm->GetID())
    if (CGameEngine* engine = CGameEngine::m_geDefault) engine->DeleteObjectLater(this, true);
  return false;
}

// ---- after the physics step ----

void CGameObject::PostUpdate() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (m_netRecord && !(m_obFlags & kNetDestroySent) && ((m_obFlags & kDeleted) || GetKillDelayLeft() >= 0)) {
    // Set before the hooks are looked for, so the notice is attempted once, either when the object
    // is marked deleted or as soon as a kill delay is running.
    m_obFlags |= kNetDestroySent;
    const uint8_t* record = static_cast<const uint8_t*>(m_netRecord);
    const uint8_t notice[3] = {21, record[0], record[8]};
    const CGameConfiguration* config = engine ? &engine->GetConfiguration() : nullptr;
    if (config && config->m_pNetHooks && config->m_pNetHooks->entries[1]) {
      typedef void (*NetSend)(uint32_t context, uint32_t to, int mode, const void* data, int extra);
      // The hook table's entry is cast to the function type declared above; the two must agree
      // exactly, since the compiler cannot check the call.
      reinterpret_cast<NetSend>(config->m_pNetHooks->entries[1])(config->m_pNetContext, record[0], 3, notice, 0);
    }
  }
  // The object's own body advances by one tick (a merged part's only in
  // its spin), after the physics step resolved its contacts.
  if (m_inertia && m_inertia->GetState()) {
    m_inertia->Integrate();
    // Cleared after the step has used them, so that forces do not pile up from tick to tick.
    m_inertia->ClearForces();
  }
  // The springs step in chain order; a broken one leaves the chain as it
  // stood for this tick, and the part may break off.
  const GameObjectServices& services = GetGameObjectServices();
  // Without a spring service the DOFs are just applied as they stand.
  if (services.updateDOFSpring)
    for (CDOF* dof : m_dofs)
      if (services.updateDOFSpring(dof)) {
        CSmObject* object = GetSceneObject();
        // A part breaks off under the same conditions that let it be damaged, and if it hangs on a
        // parent and is not marked kNoDetach. It is queued, not detached here, because the
        // post-updates of other objects are still running.
        if (AllowDamage() && FindProp(this, s_obDamage) && !IsProtected(this) && !(m_obFlags & kNoDetach) &&
            object && object->IsAttached() && object->GetParent() && engine)
          engine->QueueTickDetach(GetHandle());
        // The springs after the broken one are not stepped, and ApplyDOFs is left out for this
        // tick.
        return;
      }
  ApplyDOFs();
}
