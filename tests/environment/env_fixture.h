// A scene manager over scratch roots with an engine of its own (the running
// flight's tick and time), object hooks that make game objects of the
// class their "obProto" names and delete them with their scene objects,
// and a game object that drives a chain of degrees of freedom the way an
// owner does: their update flags every tick, their transforms composed
// into its local matrix after the physics step.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "environment/dof.h"
#include "environment/dofosc.h"
#include "foundation/classstatics.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"
#include "tests/support/scratch_roots.h"
#include "tests/support/scene_file.h"

namespace envtest {

// The owner of a chain of degrees of freedom, newest first.
class DofOwner : public CGameObject {
 public:
  ~DofOwner() override {
    while (m_chain) {
      CDOF* next = m_chain->GetNext();
      delete m_chain;
      m_chain = next;
    }
  }
  // A new degree of freedom from a property list, at the head of the chain;
  // the head keeps the part's matrix at rest.
  CDOF* AddDOF(const char* text) {
    auto* dof = new CDOF(this);
    CSmPropList* list = text ? CSmPropList::Parse(text) : nullptr;
    dof->SetNext(m_chain);
    if (m_chain) {
      dof->SetBaseMatrix(m_chain->GetBaseMatrix());
      m_chain->SetBaseMatrix(nullptr);
    } else if (CSmObject* o = CSmObject::findAux(GetHandle())) {
      dof->SetBaseMatrix(o->GetLocalMatrix());
    }
    m_chain = dof;
    dof->ProcessCommands(list);
    if (list) SM_DeletePropList(list);
    return dof;
  }
  // dofTranslate and dofRotate each start a new degree of freedom; the
  // other dof properties go to the newest one; "obInitialize" resolves
  // the oscillators.
  void ProcessCommands(CSmPropList* list) override {
    if (!list) return;
    const int32_t translate = SM_StrToID("dofTranslate"), rotate = SM_StrToID("dofRotate");
    for (CSmPropNode* n = list->First(); n; n = n->Next()) {
      const char* name = SM_IDToStr(n->Name());
      CSmPropList one;
      // A nested list is copied from its node.
      const SmPropValue value = n->Type() == SM_PROP_LIST ? SmPropValue::List(n) : n->Value();
      one.AppendNode(new CSmPropNode(n->Name(), n->Type(), value));
      if (n->Name() == translate || n->Name() == rotate) {
        AddDOF(nullptr)->ProcessCommands(&one);
      } else if (name && std::strncmp(name, "dof", 3) == 0 && m_chain) {
        m_chain->ProcessCommands(&one);
      } else if (name && std::strcmp(name, "obInitialize") == 0) {
        Initialize();
      }
    }
  }
  void Initialize() {
    CSmObject* o = CSmObject::findAux(GetHandle());
    // The model is assembled by now: the part's matrix at rest.
    if (m_chain && o) m_chain->SetBaseMatrix(o->GetLocalMatrix());
    for (CDOF* d = m_chain; d; d = d->GetNext()) d->UpdateOscillator(this, m_chain);
  }
  void Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) override {
    for (CDOF* d = m_chain; d; d = d->GetNext()) d->GetUpdateFlags(wantsPostUpdate, staysActive);
  }
  void PostUpdate() override {
    CSmObject* o = CSmObject::findAux(GetHandle());
    if (!o || !m_chain || !m_chain->GetBaseMatrix()) return;
    SmMatrix m = *m_chain->GetBaseMatrix();
    for (CDOF* d = m_chain; d; d = d->GetNext()) {
      d->ApplyToMatrix(&m, &m);
      const bool moved = CGameEngine::m_geDefault && d->m_lastTick == CGameEngine::m_geDefault->GetTickCounter();
      d->m_rate = moved ? d->m_position - d->m_prevPosition : 0.0f;
    }
    if (o->IsAttached())
      static_cast<CSmAttachedObject*>(o)->MoveMatrix(&m);
    else
      o->SetMatrix(&m);
  }
  CDOF* Chain() const { return m_chain; }

 private:
  CDOF* m_chain = nullptr;
};

// Game objects by "obProto" class name, a plain game object otherwise.
inline void OnNewObject(SmHandle handle, CSmPropList* props, int) {
  CSmObject* object = CSmObject::findAux(handle);
  if (!object || object->userData) return;
  CGameObject* game = nullptr;
  SmPropValue value;
  if (props && SM_GetProperty(props, SM_StrToID("obProto"), &value) == SM_PROP_STRING) {
    CPersistObject* made = CPersistInfo::CreateInstanceOf(SM_IDToStr(value.id));
    if (made && made->IsKindOf(&CGameObject::s_persistInfo))
      game = static_cast<CGameObject*>(made);
    else
      delete made;
  }
  if (!game && props && (props->Find(SM_StrToID("dofRotate")) || props->Find(SM_StrToID("dofTranslate"))))
    game = new DofOwner();
  if (!game) game = new CGameObject();
  game->SetHandle(handle);
  object->userData = game;
  game->ProcessCommands(props);
}

inline void OnDeleteObject(SmHandle handle) {
  CSmObject* object = CSmObject::findAux(handle);
  if (!object || !object->userData) return;
  auto* game = static_cast<CGameObject*>(object->userData);
  object->userData = nullptr;
  delete game;
}

class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.Start("env", vtest::ScratchRoots::kOneFolder));
    CPersistInfo::RestoreClassMap();
    ASSERT_EQ(smInit(1), 1);
    smSetNewObjFunc(OnNewObject);
    smSetDelObjFunc(OnDeleteObject);
    ClassStaticsInit();
    engine = std::make_unique<CGameEngine>();
    ASSERT_EQ(CGameEngine::m_geDefault, engine.get());
  }
  void TearDown() override {
    smExit();
    smSetNewObjFunc(nullptr);
    smSetDelObjFunc(nullptr);
    engine.reset();
    ClassStaticsTerm();
    scratch.Stop();
  }

  // Writes a description as a scene database and loads it.
  void LoadScene(const std::string& name, const std::string& text) {
    std::string error;
    ASSERT_TRUE(vtest::WriteSceneFile(text, scratch.rw + name, &error)) << error;
    ASSERT_EQ(smLoadDB(name.c_str()), 1);
  }

  // A root object at a point with an owner of degrees of freedom.
  DofOwner* NewOwner(double x = 0, double y = 0, double z = 0) {
    SmMatrix m;
    smTranslate(x, y, z, &m);
    const SmHandle h = smNewObjRaw(&m);
    auto* owner = new DofOwner();
    owner->SetHandle(h);
    CSmObject::findAux(h)->userData = owner;
    return owner;
  }

  // Ticks until the engine's simulation time reaches ms.
  void RunUntil(uint32_t ms) {
    while (engine->GetTickCounter() * engine->GetMsPerTick() < ms) engine->SimTick();
  }
  uint32_t Now() const { return engine->GetTickCounter() * engine->GetMsPerTick(); }

  vtest::ScratchRoots scratch;
  std::unique_ptr<CGameEngine> engine;
};

}  // namespace envtest
