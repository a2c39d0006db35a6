// The crew station's guns and store stations: its gun list, trigger groups,
// firing and the release of stores.
#include "weapons/crewpos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "engine/flightparts.h"
#include "engine/gameconfig.h"
#include "engine/gameengine.h"
#include "engine/inertia.h"
#include "environment/dof.h"
#include "foundation/classstatics.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "platform/input.h"
#include "foundation/stringid.h"
#include "flight/aircraft.h"
#include "g3/g3.h"
#include "missions/aipilot.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/overlayset.h"
#include "views/soundprocessor.h"
#include "views/viewprocessor.h"
#include "weapons/crew.h"
#include "weapons/crewvehicleops.h"
#include "weapons/gun.h"
#include "weapons/ordnance.h"
#include "weapons/crewpos_internal.h"
#include "weapons/weapons_internal.h"
#include "weapons/instruments.h"

using namespace crewpos;

// ---- guns ----

bool CCrewPos::ProcessGunProperty(const CSmPropNode* n) {
  // Returns true once the name is one of the three handled here, even if the value is malformed
  // and ignored; false leaves the property to the caller.
  const int32_t name = n->Name();
  const uint32_t type = n->Type();
  if (name == strid_gunList.GetID()) {
    if (type == SM_PROP_STRING)
      m_gunNames.push_back(n->Value().id);
    else if (type == SM_PROP_STRINGARRAY && n->Value().array)
      m_gunNames.insert(m_gunNames.end(), n->Value().array->ids(), n->Value().array->ids() + n->Value().array->count);
    return true;
  }
  if (name == strid_gunInit.GetID()) {
    if (type != SM_PROP_LIST) return true;
    // The copy belongs to this function and is deleted below, so no return may be added in
    // between.
    CSmPropList* inner = CSmPropList::Copy(n);
    if (!inner) return true;
    SmPropValue gunName;
    // The gun's name must already be in m_gunNames, so gunList has to be processed before the
    // gunInit that refers to it.
    if (inner->GetProperty(strid_gunName.GetID(), &gunName) == SM_PROP_STRING &&
        std::find(m_gunNames.begin(), m_gunNames.end(), gunName.id) != m_gunNames.end()) {
      CGameObject* root = GetRootObject();
      CGameObject* found = root ? root->FindSubObject(gunName.id) : nullptr;
      if (dynamic_cast<CGun*>(found))
        AddGun(found->GetHandle(), inner);
      else
        debug_message("CCrewPos: gun \"%s\" is no gun of this vehicle", SM_IDToStr(gunName.id));
    }
    SM_DeletePropList(inner);
    return true;
  }
  if (name == strid_gunChainInit.GetID()) {
    const float* values = nullptr;
    // Four values are needed: group index, trigger, mode and rate of fire. A shorter array or an
    // index outside m_groups is ignored.
    if (ArrayOf(n, &values) < 4) return true;
    const int g = Trunc(values[0]);
    if (g < 0 || g >= int(m_groups.size())) return true;
    CrewTriggerGroup& group = m_groups[size_t(g)];
    // Counted only the first time, so a second gunChainInit for the same group replaces its
    // settings without raising the count.
    if (!group.present) ++m_triggerGroupCount;
    group.present = true;
    group.trigger = Trunc(values[1]);
    group.mode = uint8_t(Trunc(values[2]));
    // Turns shots a minute into ticks between shots: 600 a minute at 60 ticks a second gives 60 *
    // 60 / 600 = 6. A rate of zero or less means no wait.
    group.interval = values[3] > 0 ? weapons::Rate() * 60.0 / values[3] : 0;
    // With -1 the search in FireGunChains starts at the first gun.
    group.cursor = -1;
    group.lastShotTick = -1;
    return true;
  }
  return false;
}

// Adding a handle that is already listed reuses its record and just applies the properties, so a
// gun isn't listed or counted twice.
void CCrewPos::AddGun(SmHandle handle, const CSmPropList* props) {
  CGun* gun = dynamic_cast<CGun*>(weapons::Live(handle));
  if (!gun) return;
  auto record = std::find_if(m_guns.begin(), m_guns.end(), [&](const CrewGunRecord& r) { return r.gun == handle; });
  const bool added = record == m_guns.end();
  if (added) {
    m_guns.push_back(CrewGunRecord{handle});
    // The push_back may have moved the vector's storage, so the iterator is taken afresh before
    // chain is written through it.
    record = m_guns.end() - 1;
    ++m_gunCount;
  }
  gun->Mount();
  if (props)
    for (CSmPropNode* n = SM_FirstPropRef(const_cast<CSmPropList*>(props)); n; n = SM_NextPropRef(n)) {
      const int32_t name = n->Name();
      float v = 0;
      if (name == strid_gunMV.GetID() && FloatOf(n, &v))
        gun->SetMuzzleVelocity(v);
      else if (name == strid_gunWeight.GetID() && FloatOf(n, &v))
        gun->SetRoundWeight(v);
      else if (name == strid_gunROF.GetID() && FloatOf(n, &v))
        gun->SetRateOfFire(v);
      else if (name == strid_gunAmmo.GetID() && FloatOf(n, &v))
        gun->SetAmmo(Trunc(v));
      else if (name == strid_gunWarhead.GetID() && FloatOf(n, &v))
        gun->m_warhead = v;
      else if (name == strid_gunFlak.GetID() && IsFlag(n))
        gun->SetFlak();
      else if (name == strid_gunChain.GetID() && weapons::FloatOf(n, &v))
        record->chain = Trunc(v);
      else if (name == strid_gunSound.GetID() && n->Type() == SM_PROP_STRING)
        gun->SetSound(n->Value().id);
      else if (name == strid_gunRange.GetID() && weapons::FloatOf(n, &v))
        gun->m_range = v;
    }
  // Done after the properties, so that a gunMV among them is the velocity that counts.
  if (added) m_muzzleVelocitySum += gun->m_muzzleVelocity;
}

// The fallback for a station with no gun names and no guns: it takes the unmounted guns found
// under the vehicle's root.
void CCrewPos::ClaimVehicleGuns() {
  if (m_gunsClaimed || !m_gunNames.empty() || !m_guns.empty()) return;
  CGameObject* vehicle = Vehicle();
  CSmObject* root = vehicle ? vehicle->GetSceneObject() : nullptr;
  if (!root) return;
  // Set only after the root is found, so a call made too early can be repeated, while a finished
  // search isn't run again.
  m_gunsClaimed = 1;
  std::deque<SmHandle> parts;
  root->GetDescendants(parts);
  for (SmHandle h : parts) {
    CGun* gun = dynamic_cast<CGun*>(CGameObject::FromHandle(h));
    // Guns that are already mounted are passed over, so this station doesn't take them from
    // another.
    if (!gun || !gun->m_unmounted) continue;
    AddGun(h, nullptr);
    if (gun->m_ammo <= 0) gun->SetAmmo(kDefaultRounds);
  }
}

// The first call with guns present divides the sum in place: two guns adding up to 5400 leave
// 2700. From then on the field holds the mean and later calls return it as it is, so guns should
// be added before that. With no guns the sum is returned undivided.
float CCrewPos::GetMeanMuzzleVelocity() {
  if (!m_muzzleVelocityIsMean && m_gunCount > 0) {
    m_muzzleVelocitySum /= m_gunCount;
    m_muzzleVelocityIsMean = 1;
  }
  return float(m_muzzleVelocitySum);
}

// Only sets the trigger state; the shots come from FireGunChains. A person's own trigger skips the
// line-of-fire test that RequestFire makes.
void CCrewPos::FireGuns() {
  if (!m_hasGuns) return;
  if (IsLocallyControlled() && !m_autoGunner)
    m_gunsFiring = 1;
  else
    RequestFire(0);
}

void CCrewPos::FireCannon() {
  if (!m_hasGuns) return;
  if (IsLocallyControlled() && !m_autoGunner)
    m_cannonFiring = 1;
  else
    RequestFire(1);
}

// The line-of-fire test walks the aircraft, so it runs on every fourth tick only. In between, the
// latch keeps its last state, and a blocked or open line may be noticed up to three ticks late.
void CCrewPos::RequestFire(int trigger) {
  if (weapons::Now() % 4 != 0) return;
  uint8_t& latch = trigger == 0 ? m_gunsFiring : m_cannonFiring;
  latch = 1;
  if (FriendInLineOfFire()) latch = 0;
}

// Fires the guns of each group whose trigger is latched, then starts or stops the force feedback
// to match. The intercept time is handed on to each gun.
void CCrewPos::FireGunChains(double interceptTicks) {
  bool fired = false;
  if (CanAct()) {
    if (m_gunCount == 0) {
      // With m_hasGuns cleared, FireGuns and FireCannon return at once from now on.
      m_hasGuns = 0;
      return;
    }
    // Called for its side effect of turning the velocity sum into the mean; the result isn't
    // needed here.
    GetMeanMuzzleVelocity();
    CGameObject* vehicle = Vehicle();
    const SmHandle root = weapons::RootHandle(GetSceneObject());
    int32_t shooter = vehicle && g_ops.playerId ? g_ops.playerId(vehicle) : 0;
    // Without a player id the station's controller is named as the shooter.
    if (!shooter) shooter = m_controller;
    // No smoke in front of the person's own cockpit view.
    bool smoke = true;
    if (IsLocallyControlled())
      if (CGameEngine* engine = CGameEngine::m_geDefault)
        if (CFlightPlayer* person = engine->GetPlayer())
          if (auto* views = dynamic_cast<CViewProcessor*>(person->GetView()))
            smoke = views->GetCurrentView() != views->GetView(CViewProcessor::kCockpit);
    const int32_t now = int32_t(weapons::Now());
    // One gun of a chain: fires when it is still this vehicle's.
    auto fire = [&](CrewGunRecord& r) {
      CGun* gun = dynamic_cast<CGun*>(weapons::Live(r.gun));
      if (!gun || weapons::RootHandle(gun->GetSceneObject()) != root) {
        // Zeroing the handle makes later attempts fail at the Live test, while the record keeps
        // its place so that the cursors still point to the same guns.
        r.gun = 0;
        return false;
      }
      r.working = gun->Fire(smoke, m_aimTarget, interceptTicks, shooter) ? 1 : 0;
      return r.working != 0;
    };
    for (size_t g = 0; g < m_groups.size(); ++g) {
      CrewTriggerGroup& group = m_groups[g];
      // Trigger 0 follows the guns latch, and any other number the cannon latch.
      if (!group.present || !(group.trigger == 0 ? m_gunsFiring : m_cannonFiring)) continue;
      // In mode 0 the guns of the chain are fired together on each call, without regard to the
      // group's interval.
      if (group.mode == 0) {
        for (CrewGunRecord& r : m_guns)
          if (r.chain == int32_t(g) && fire(r)) fired = true;
      } else if (group.lastShotTick + group.interval <= now && !m_guns.empty()) {
        // Other modes fire one gun per interval in turn. With four guns and the cursor at 1, the
        // order tried is 2, 3, 0, 1. Guns of other chains and guns that don't fire are passed
        // over, and ending on the cursor itself lets a lone gun fire again.
        const int count = int(m_guns.size());
        for (int k = 1; k <= count; ++k) {
          const int i = ((group.cursor < 0 ? -1 : group.cursor) + k) % count;
          CrewGunRecord& r = m_guns[size_t(i)];
          if (r.chain != int32_t(g) || !fire(r)) continue;
          // Cursor and tick move only after a shot, so a failed round is tried again on the next
          // call without waiting out the interval.
          group.cursor = i;
          group.lastShotTick = now;
          fired = true;
          break;
        }
      }
    }
    if (fired) {
      // GunnerThink measures its 120 seconds without a shot from this tick.
      m_lastShotTick = now;
      if (IsLocallyControlled() && Relay()) {
        if (m_crewType == kPilot || m_crewType == kCopilot)
          Relay()->StartForceLoop1();
        else if (m_crewType == kGunner || m_crewType >= kRemoteGunner)
          Relay()->StartForceLoop2();
      }
      return;
    }
  }
  // Reached when nothing fired or the station can't act; both loops are stopped, as either may
  // have been started.
  if (IsLocallyControlled() && Relay()) {
    Relay()->StopForceLoop();
    Relay()->StopForceLoop2();
  }
}

// ---- store stations ----

void CCrewPos::SelectWeaponStations(int32_t index) {
  // Adds to the present selection without looking for duplicates; a station listed twice is
  // released twice by ReleaseWeapons.
  if (!m_selectedStations) m_selectedStations.emplace();
  m_selectedStations->push_back(index);
}

// When nothing matches, the selection stays unset rather than becoming an empty list, and
// EnsureSelection depends on that difference.
void CCrewPos::SelectPylonsWith(uint32_t storeFlag) {
  m_selectedStations.reset();
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  const int pylons = g_ops.pylonCount ? g_ops.pylonCount(vehicle) : 0;
  std::vector<int32_t> picked;
  for (int i = 0; i < pylons; ++i) {
    // For bombs the pylon object itself must also exist; for rockets the store flags are enough.
    if (storeFlag == kBombStore && !(g_ops.getPylon && g_ops.getPylon(vehicle, i))) continue;
    if (g_ops.pylonStoreFlags && (g_ops.pylonStoreFlags(vehicle, i) & storeFlag)) picked.push_back(i);
  }
  if (!picked.empty()) m_selectedStations = std::move(picked);
}

void CCrewPos::SelectRockets() {
  if (!CanAct() || !Vehicle()) return;
  SelectPylonsWith(kRocketStore);
  // Kept even when no pylon matched, so EnsureSelection later searches for the same kind again.
  m_storesKind = 0;
}

void CCrewPos::SelectBombs() {
  if (!CanAct() || !Vehicle()) return;
  SelectPylonsWith(kBombStore);
  m_storesKind = 1;
}

void CCrewPos::SelectBombBays() {
  if (!CanAct()) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle) return;
  m_selectedStations.reset();
  // Kind 2 marks the selected numbers as bay indexes; with the other kinds they are pylon indexes.
  m_storesKind = 2;
  const int bays = g_ops.bayCount ? g_ops.bayCount(vehicle) : 0;
  std::vector<int32_t> picked;
  for (int i = 0; i < bays; ++i)
    if (g_ops.getBay && g_ops.getBay(vehicle, i)) picked.push_back(i);
  if (!picked.empty()) m_selectedStations = std::move(picked);
}

// Fills a missing selection from the last kind chosen. It returns false if that search found
// nothing, so the callers can dereference the selection after a true.
bool CCrewPos::EnsureSelection() {
  if (!m_selectedStations) {
    const int32_t kind = m_storesKind;
    if (kind == 0)
      SelectRockets();
    else if (kind == 1)
      SelectBombs();
    else if (kind == 2)
      SelectBombBays();
  }
  return m_selectedStations.has_value();
}

// The selection is kept after the release, so the next call goes to the same stations.
void CCrewPos::ReleaseWeapons() {
  if (!CanAct()) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !EnsureSelection()) return;
  for (int32_t i : *m_selectedStations) {
    if (m_storesKind == 2) {
      if (g_ops.releaseBay) g_ops.releaseBay(vehicle, i);
    } else if (g_ops.releasePylon) {
      g_ops.releasePylon(vehicle, i);
    }
  }
}

// Sets the flag on the selected stations only; ones selected later keep their own setting until
// this is called again.
void CCrewPos::SetSingleRelease(uint8_t single) {
  if (!CanAct()) return;
  CGameObject* vehicle = Vehicle();
  if (!vehicle || !EnsureSelection()) return;
  for (int32_t i : *m_selectedStations) {
    COrdPylon* station = nullptr;
    if (m_storesKind == 2)
      station = g_ops.getBay ? g_ops.getBay(vehicle, i) : nullptr;
    else
      station = g_ops.getPylon ? g_ops.getPylon(vehicle, i) : nullptr;
    // A selected index may have no station object behind it, and is then skipped.
    if (station) station->m_singleRelease = single;
  }
}
