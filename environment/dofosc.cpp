#include "environment/dofosc.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "engine/gameobject.h"
#include "environment/dof.h"
#include "environment/dofowner_internal.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CDOFosc, CCommandProcessor)

namespace {

CSmStrID s_oscName("oscName");
CSmStrID s_oscCmd("oscCmd");
CSmStrID s_oscParent("oscParent");
CSmStrID s_oscDelayBgn("oscDelayBgn");
CSmStrID s_oscRuntime("oscRuntime");
CSmStrID s_oscDelayEnd("oscDelayEnd");
CSmStrID s_oscLooping("oscLooping");
CSmStrID s_oscBeginHidden("oscBeginHidden");
CSmStrID s_oscEndHidden("oscEndHidden");
CSmStrID s_oscBeginDisabled("oscBeginDisabled");
CSmStrID s_oscEndDisabled("oscEndDisabled");
CSmStrID s_cmdRun("cmdRun");
CSmStrID s_cmdStop("cmdStop");
CSmStrID s_cmdToggle("cmdToggle");
CSmStrID s_cmdForward("cmdForward");
CSmStrID s_cmdBackward("cmdBackward");
CSmStrID s_cmdReverse("cmdReverse");
CSmStrID s_cmdRunForward("cmdRunForward");
CSmStrID s_cmdRunBackward("cmdRunBackward");
CSmStrID s_cmdRunReverse("cmdRunReverse");

// The scene flags of a hidden part: not drawn, out of collisions.
constexpr uint32_t kHiddenBits = SMOBJ_HIDDEN | SMOBJ_NO_COLLIDE_PASS;

// An identifier, or the first of an identifier list; false otherwise.
bool IdOf(const CSmPropNode* n, int32_t* out) {
  const SmPropValue v = n->Value();
  if (n->Type() == SM_PROP_STRING) {
    *out = v.id;
    return true;
  }
  if (n->Type() == SM_PROP_STRINGARRAY && v.array && v.array->count > 0) {
    *out = v.array->ids()[0];
    return true;
  }
  return false;
}

// A float, or the first of a float array; false otherwise.
bool FloatOf(const CSmPropNode* n, float* out) {
  const SmPropValue v = n->Value();
  if (n->Type() == SM_PROP_FLOAT) {
    *out = v.f;
    return true;
  }
  if (n->Type() == SM_PROP_FLOATARRAY && v.array && v.array->count > 0) {
    *out = v.array->floats()[0];
    return true;
  }
  return false;
}

int Opposite(int direction) { return direction > 0 ? -1 : (direction < 0 ? 1 : 0); }

}  // namespace

CDOFosc::CDOFosc() = default;

CDOFosc::~CDOFosc() {
  Unfile();
  delete m_next;
}

void CDOFosc::Unfile() {
  CGameObject* parent = envowner::GameObjectOf(m_parent);
  if (!parent) return;
  for (const auto& entry : m_commands) envowner::UnregisterCommandTarget(parent, entry.first, this);
}

int32_t CDOFosc::MappedAction(int32_t command) const {
  auto it = m_commands.find(command);
  return it == m_commands.end() ? 0 : it->second;
}

void CDOFosc::ProcessCommands(CSmPropList* list) { ProcessList(list, true); }

void CDOFosc::ProcessList(CSmPropList* list, bool useMap) {
  if (!list) return;
  std::vector<int32_t> actions;
  const uint32_t now = envowner::SimMilliseconds();
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    const int32_t name = n->Name();
    const uint32_t type = n->Type();
    const bool flag = type == SM_PROP_FLAG;
    int32_t id = 0;
    float f = 0;
    if (name == s_oscName && IdOf(n, &id)) {
      m_dofName = id;
    } else if (name == s_oscCmd && type == SM_PROP_STRING) {
      m_commands.emplace(n->Value().id, int32_t(s_cmdToggle));
    } else if (name == s_oscCmd && type == SM_PROP_STRINGARRAY) {
      const SmPropArray* a = n->Value().array;
      const int count = a ? a->count : 0;
      // An unpaired last command toggles, as a single one does.
      for (int i = 0; i < count; i += 2)
        m_commands.emplace(a->ids()[i], i + 1 < count ? a->ids()[i + 1] : int32_t(s_cmdToggle));
    } else if (name == s_oscCmd && type == SM_PROP_LIST) {
      for (CSmPropNode* c = n->First(); c; c = c->Next()) {
        CSmPropNode* action = c->Next();
        m_commands.emplace(c->Name(), action ? action->Name() : int32_t(s_cmdToggle));
        if (!action) break;
        c = action;
      }
    } else if (name == s_oscParent && IdOf(n, &id)) {
      m_parentName = id;
    } else if (name == s_oscDelayBgn && FloatOf(n, &f)) {
      m_lead = f;
    } else if (name == s_oscRuntime && FloatOf(n, &f)) {
      m_run = f;
    } else if (name == s_oscDelayEnd && FloatOf(n, &f)) {
      m_trail = f;
    } else if (name == s_oscLooping && flag) {
      m_looping = 1;
    } else if (name == s_oscBeginHidden && IdOf(n, &id)) {
      m_hideFlags[0] = 1;
      m_hiddenNames[0] = id;
    } else if (name == s_oscEndHidden && IdOf(n, &id)) {
      m_hideFlags[1] = 1;
      m_hiddenNames[1] = id;
    } else if (name == s_oscBeginDisabled && IdOf(n, &id)) {
      m_disableFlags[0] = 1;
      m_disabledNames[0] = id;
    } else if (name == s_oscEndDisabled && IdOf(n, &id)) {
      m_disableFlags[1] = 1;
      m_disabledNames[1] = id;
    } else if (name == s_cmdRun && flag) {
      Start();
    } else if (name == s_cmdStop && flag) {
      m_lastTime = now;
      m_running = 0;
    } else if (name == s_cmdToggle && flag) {
      if (m_running) {
        m_running = 0;
      } else {
        m_lastTime = now;
        m_running = 1;
      }
    } else if ((name == s_cmdForward || name == s_cmdRunForward) && flag) {
      SetDirectionKeepPhase(1);
      m_direction = 1;
      m_lastTime = now;
      if (name == s_cmdRunForward) Start();
    } else if ((name == s_cmdBackward || name == s_cmdRunBackward) && flag) {
      SetDirectionKeepPhase(-1);
      m_direction = -1;
      m_lastTime = now;
      if (name == s_cmdRunBackward) Start();
    } else if ((name == s_cmdReverse || name == s_cmdRunReverse) && flag) {
      const int d = Opposite(m_direction);
      SetDirectionKeepPhase(d);
      m_direction = int8_t(d);
      m_lastTime = now;
      if (name == s_cmdRunReverse) Start();
    } else if (useMap) {
      if (const int32_t action = MappedAction(name)) actions.push_back(action);
    }
  }
  // A mapped action is one of the built-in commands; it is not looked up in
  // the map again, so a map cannot send the oscillator round in circles.
  for (int32_t action : actions) {
    CSmPropList one;
    one.AddProperty(action, SM_PROP_FLAG, SmPropValue::Id(action));
    ProcessList(&one, false);
  }
}

void CDOFosc::Resolve(CGameObject* owner, CDOF* chain, CDOF* self) {
  for (CDOFosc* osc = this; osc; osc = osc->m_next) {
    if (owner) {
      CSmObject* scene = CSmObject::findAux(owner->GetHandle());
      CSmObject* top = scene ? scene->GetRoot() : nullptr;
      CGameObject* root = top && top->userData ? static_cast<CGameObject*>(top->userData) : owner;
      osc->Unfile();
      osc->m_parent = envowner::FindSubObject(root, osc->m_parentName);
      for (int i = 0; i < 2; ++i) {
        osc->m_hidden[i] = envowner::FindSubObject(root, osc->m_hiddenNames[i]);
        osc->m_disabled[i] = envowner::FindSubObject(root, osc->m_disabledNames[i]);
      }
      osc->m_owner = owner->GetHandle();
      if (CGameObject* parent = envowner::GameObjectOf(osc->m_parent)) {
        for (const auto& entry : osc->m_commands) envowner::RegisterCommandTarget(parent, entry.first, osc);
      } else {
        CSmObject* r = CSmObject::findAux(root->GetHandle());
        debug_message("DOFOSC with no parent on %s. Make sure the user can't issue commands to this object",
                      r ? r->GetName() : "");
      }
    }
    osc->m_dof = envowner::FindOwnerDOF(owner, chain, self, osc->m_dofName);
    osc->RecomputeTiming();
  }
}

void CDOFosc::RecomputeTiming() {
  m_total = m_lead + m_run + m_trail;
  if (m_total == 0.0f) m_total = 0.01f;
  m_delays[0] = m_lead;
  m_delays[1] = m_run;
  m_delays[2] = m_trail;
  if (!m_dof) return;
  m_continuous = m_dof->GetLower() == 0.0f && m_dof->GetUpper() == 360.0f;
  const float p = m_dof->m_position;
  m_elapsedMs = double(m_total) * double(p) * 1000.0;
  m_phase = p;
  if (m_continuous) return;
  if (m_hideFlags[0] && p == 0.0f)
    Hide(m_hidden[0]);
  else if (m_hideFlags[1] && p == 1.0f)
    Hide(m_hidden[1]);
  if (m_disableFlags[0] && p == 0.0f)
    SwitchOff(m_disabled[0]);
  else if (m_disableFlags[1] && p == 1.0f)
    SwitchOff(m_disabled[1]);
}

void CDOFosc::Start() {
  m_lastTime = envowner::SimMilliseconds();
  m_running = 1;
  SwitchOn(m_disabled[0]);
  SwitchOn(m_disabled[1]);
  Show(m_hidden[0]);
  Show(m_hidden[1]);
}

void CDOFosc::SetDirectionKeepPhase(int direction) {
  if (direction != m_direction && m_elapsedMs != 0.0)
    m_elapsedMs = std::max(0.0, double(m_total) * 1000.0 - m_elapsedMs);
}

void CDOFosc::SetDirection(float value) {
  m_direction = value >= 1.0f ? 1 : -1;
  if (m_dof && m_dof->m_position != value) m_dof->SetPosition(value, true);
  RecomputeTiming();
}

void CDOFosc::EnableByParent(SmHandle object, bool enabled) {
  for (CDOFosc* osc = this; osc; osc = osc->m_next)
    if (osc->m_owner == object) osc->m_enabled = enabled ? 1 : 0;
}

void CDOFosc::AppendToChain(CDOFosc* osc) {
  if (!osc || osc == this) return;
  CDOFosc* last = this;
  while (last->m_next) last = last->m_next;
  last->m_next = osc;
}

void CDOFosc::TickChain(uint8_t* keepActive) {
  for (CDOFosc* osc = this; osc; osc = osc->m_next) {
    *keepActive = 1;
    osc->Tick();
  }
}

void CDOFosc::MoveDOF(float fraction, bool force) {
  if (m_dof && m_dof->m_position != fraction) m_dof->SetPosition(fraction, force);
}

void CDOFosc::Tick() {
  if (!m_enabled || !m_running) return;
  const uint32_t now = envowner::SimMilliseconds();
  m_elapsedMs += double(now - m_lastTime);
  m_lastTime = now;
  const float elapsed = float(m_elapsedMs * 0.001);
  m_phase = elapsed / m_total;
  Show(m_hidden[0]);
  Show(m_hidden[1]);
  if (m_objectsDisabled) {
    SwitchOn(m_disabled[0]);
    SwitchOn(m_disabled[1]);
  }
  const bool forward = m_direction > 0;
  if (m_phase >= 1.0f) {
    m_lastTime = now;
    if (m_continuous) {
      m_elapsedMs = 0;
      m_phase = 0;
      MoveDOF(forward ? 0.0f : 1.0f, false);
      return;
    }
    MoveDOF(forward ? 1.0f : 0.0f, false);
    if (!m_looping) {
      m_running = 0;
      const int end = forward ? 1 : 0;
      if (m_hideFlags[end]) Hide(m_hidden[end]);
      if (m_disableFlags[end]) SwitchOff(m_disabled[end]);
    } else {
      const int d = Opposite(m_direction);
      SetDirectionKeepPhase(d);
      m_direction = int8_t(d);
      m_lastTime = now;
    }
    return;
  }
  const float lead = forward ? m_delays[0] : m_delays[2];
  const float x = elapsed - lead;
  if (x <= 0.0f && lead != 0.0f) return;
  float f = m_run > 0.0f ? std::min(x / m_run, 1.0f) : 1.0f;
  if (f < 0.0f) f = 0.0f;
  if (!forward) f = 1.0f - f;
  MoveDOF(f, false);
}

void CDOFosc::Hide(SmHandle h) {
  CSmObject* o = h ? CSmObject::findAux(h) : nullptr;
  if (!o || !o->userData || (o->flags & SMOBJ_HIDDEN)) return;
  o->SetFlags((o->flags & SMOBJ_GAME_BITS) | kHiddenBits);
}

void CDOFosc::Show(SmHandle h) {
  CSmObject* o = h ? CSmObject::findAux(h) : nullptr;
  if (!o || !(o->flags & SMOBJ_HIDDEN)) return;
  o->SetFlags(o->flags & SMOBJ_GAME_BITS & ~kHiddenBits);
}

void CDOFosc::SwitchOff(SmHandle h) {
  if (CSmObject* o = h ? CSmObject::findAux(h) : nullptr) {
    std::deque<SmHandle> all;
    o->GetDescendants(all);
    all.push_front(h);
    for (SmHandle x : all)
      if (envowner::IsActive(envowner::GameObjectOf(x))) envowner::DeactivateObject(x);
  }
  m_objectsDisabled = 1;
}

void CDOFosc::SwitchOn(SmHandle h) {
  if (CSmObject* o = h ? CSmObject::findAux(h) : nullptr) {
    std::deque<SmHandle> all;
    o->GetDescendants(all);
    all.push_front(h);
    for (SmHandle x : all) {
      CGameObject* g = envowner::GameObjectOf(x);
      if (g && !envowner::IsActive(g)) envowner::ActivateObject(x);
    }
  }
  m_objectsDisabled = 0;
}
