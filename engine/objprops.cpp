// The game object's properties and initialisation: the base
// CGameObject::ProcessCommands with the property names every object
// understands, the "obInitialize" step, body points, random choices, named
// command lists, sounds, shadows, smoke points and command forwarding.
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

namespace {

// Defines one static id per property name, spelled from the macro argument: OB_NAME(obScore) gives
// CSmStrID s_obScore("obScore"). The variable and the text cannot drift apart, and the handlers
// below compare ids instead of strings.
#define OB_NAME(n) CSmStrID s_##n(#n)
OB_NAME(obInitialize);
OB_NAME(obClass);
OB_NAME(obScore);
OB_NAME(obBodyPts);
OB_NAME(obRopePts);
OB_NAME(obSmokePoints);
OB_NAME(obSmokePntlist);
OB_NAME(clearBodyPts);
OB_NAME(obNoCollide);
OB_NAME(obHidden);
OB_NAME(obID);
OB_NAME(obBillboard);
OB_NAME(dofTranslate);
OB_NAME(obRebound);
OB_NAME(dofRotate);
OB_NAME(obSide);
OB_NAME(obDamage);
OB_NAME(obNoDamageChain);
OB_NAME(obDamageFree);
OB_NAME(obUnhide);
OB_NAME(obDetach);
OB_NAME(obNoDetach);
OB_NAME(obModel);
OB_NAME(obExplode);
OB_NAME(obSmoke);
OB_NAME(obSmokeTrail);
OB_NAME(obFireResistant);
OB_NAME(obFuel);
OB_NAME(obProb);
OB_NAME(obShadow);
OB_NAME(obFunc);
OB_NAME(obExec);
OB_NAME(obPlaySound);
OB_NAME(obSoundRoot);
OB_NAME(obName);
OB_NAME(obUpdateScore);
OB_NAME(obKillDelay);
OB_NAME(obSSO);
OB_NAME(obLength);
OB_NAME(obViewPtList);
OB_NAME(obCamPtList);
OB_NAME(onDetach);
OB_NAME(onDetached);
OB_NAME(onChildDetach);
OB_NAME(onChildDetached);
OB_NAME(plus);
OB_NAME(minus);
OB_NAME(obSoundsInit);
OB_NAME(damageParts);
OB_NAME(strutParents);
OB_NAME(ptProto);
OB_NAME(ptAbove);
OB_NAME(ptBelow);
OB_NAME(verts);
OB_NAME(color);
OB_NAME(Name);
#undef OB_NAME

// The sound template every object gets at initialisation unless its
// properties say its sounds are set up already. Its brackets are balanced,
// so that reading it, at the start of every flight, warns of nothing.
const char kSoundsTemplate[] = "(obSounds( _snd( _p1 _p2 ) ))";
// Shared by all objects, so Initialize runs a copy of it. Null before StaticInit and after
// StaticTerm, in which case the template step is skipped.
CSmPropList* s_soundsTemplate = nullptr;

// The previous list is released first, so a second initialisation without a StaticTerm in between
// does not leak it.
void StaticInit() {
  SM_DeletePropList(s_soundsTemplate);
  s_soundsTemplate = SM_ParsePropList(kSoundsTemplate);
}

void StaticTerm() {
  // The pointer must be cleared after the delete: StaticInit deletes whatever it finds there, and
  // Initialize tests it for null.
  SM_DeletePropList(s_soundsTemplate);
  s_soundsTemplate = nullptr;
}

ClassStaticsEntry s_objectStatics("CGameObject", &StaticInit, &StaticTerm);

const GameObjectServices& Services() { return GetGameObjectServices(); }

// A null object is ignored, so callers may pass the result of a failed lookup. The SMOBJ_GAME_BITS
// mask keeps flag bits outside the game's own set from being handed back to SetFlags.
void SetSceneFlag(CSmObject* object, uint32_t bit) {
  if (object) object->SetFlags((object->flags | bit) & SMOBJ_GAME_BITS);
}

void ClearSceneFlag(CSmObject* object, uint32_t bit) {
  if (object) object->SetFlags((object->flags & ~bit) & SMOBJ_GAME_BITS);
}

// Runs a nested list through a processor (the processor gets its own copy,
// so it may change the list it is given).
void RunList(CCommandProcessor* processor, const CSmPropNode* nested) {
  // Nodes of other types are ignored, so callers can pass what they found without testing it. The
  // copy also protects the walk when the nested list lives in an object's own properties, which
  // handlers may extend while it runs. It dies on return, so a processor must not keep a pointer
  // to it.
  if (!processor || !nested || nested->Type() != SM_PROP_LIST) return;
  CSmPropList copy(*nested);
  processor->ProcessCommands(&copy);
}

// A one-entry list holding a copy of the node.
CSmPropList* OneEntry(const CSmPropNode* node) {
  // The caller owns the result and frees it with SM_DeletePropList. An array node without an array
  // yields an empty list rather than an entry with a null value.
  CSmPropList* list = SM_NewPropList();
  const uint32_t type = node->Type();
  if ((type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY) && !node->Value().array) return list;
  if (type == SM_PROP_LIST)
    list->AddProperty(node->Name(), type, SmPropValue::List(const_cast<CSmPropNode*>(node)));
  else
    list->AddProperty(node->Name(), type, node->Value());
  return list;
}

// Appends a copy of a node to a gathering list (made on first use).
void Gather(CSmPropList*& list, const CSmPropNode* node) {
  // Wrapping the node in a one-entry list first keeps its name in the gathered list; the entries
  // stay in the order they were met.
  if (!list) list = SM_NewPropList();
  CSmPropList* one = OneEntry(node);
  list->AppendCopy(one);
  SM_DeletePropList(one);
}

// A text shorter than the prefix does not match, since the comparison stops at its terminator:
// "do" fails against "dof". Null text, as for an id with no string, matches nothing.
bool StartsWith(const char* text, const char* prefix, bool anyCase) {
  if (!text) return false;
  const size_t n = std::strlen(prefix);
  if (anyCase) return strncasecmp(text, prefix, n) == 0;
  return std::strncmp(text, prefix, n) == 0;
}

// The float values of a float or float-array node.
int FloatValues(const CSmPropNode* node, const float** values, float* one) {
  // The node must be one of these two types, as anything but a float is read as an array. A single
  // float is put in the caller's `one`, and `values` points there, so `one` must live as long as
  // `values` is used. For an array, `values` points into the node itself. With a missing or empty
  // array the result is 0 and `values` is left as it was.
  if (node->Type() == SM_PROP_FLOAT) {
    *one = node->Value().f;
    *values = one;
    return 1;
  }
  const SmPropArray* a = node->Value().array;
  if (!a || a->count <= 0) return 0;
  *values = a->floats();
  return a->count;
}

// Appends a nested list to the named nested-list property of `props`, or
// stores it as that property.
void AppendOrStoreList(CSmPropList* props, int32_t name, const CSmPropNode* list) {
  // Repeated lists of one name therefore accumulate: a second obRopePts list extends the first
  // instead of replacing it.
  if (!props || !list) return;
  CSmPropNode* existing = props->Find(name);
  if (existing && existing->Type() == SM_PROP_LIST) {
    existing->AppendCopy(list);
  } else {
    props->AddProperty(name, SM_PROP_LIST, SmPropValue::List(const_cast<CSmPropNode*>(list)));
  }
}

// Adds an identifier once to the id-list property of `props`.
void AddIdOnce(CSmPropList* props, int32_t name, int32_t id) {
  // With {5, 9} stored, adding 9 changes nothing and adding 7 stores {5, 9, 7}. A property of
  // another type under this name is overwritten with a one-element list. The arrays made here are
  // also freed here, after the property has been set.
  CSmPropNode* node = props->Find(name);
  if (node && node->Type() == SM_PROP_STRINGARRAY && node->Value().array) {
    const SmPropArray* a = node->Value().array;
    for (int32_t i = 0; i < a->count; ++i)
      if (a->ids()[i] == id) return;
    std::vector<int32_t> ids(a->ids(), a->ids() + a->count);
    ids.push_back(id);
    SmPropArray* grown = SmPropArray::Make(ids.data(), int32_t(ids.size()));
    node->SetValue(SM_PROP_STRINGARRAY, SmPropValue::Array(grown));
    SmPropArray::Free(grown);
    return;
  }
  SmPropArray* one = SmPropArray::Make(&id, 1);
  if (node)
    node->SetValue(SM_PROP_STRINGARRAY, SmPropValue::Array(one));
  else
    props->AddProperty(name, SM_PROP_STRINGARRAY, SmPropValue::Array(one));
  SmPropArray::Free(one);
}

void StoreIdList(CSmPropList* props, int32_t name, const std::vector<int32_t>& ids) {
  SmPropArray* a = SmPropArray::Make(ids.data(), int32_t(ids.size()));
  props->SetProperty(name, SM_PROP_STRINGARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
}

// Without an object or a matrix the result is the origin, so callers get defined numbers in every
// case.
void WorldPosition(CSmObject* object, double out[3]) {
  const SmMatrix* m = object ? object->GetMatrix() : nullptr;
  for (int i = 0; i < 3; ++i) out[i] = m ? m->t[i] : 0.0;
}

}  // namespace

// Entries are matched by name and type together. A known name with an unexpected type falls
// through to the prefix tests further down: dofTranslate as a plain flag, for instance, is passed
// to the DOF head as a "dof" command. Most entries act at once, in list order; view points, camera
// points, detach lists and physics commands are collected during the walk and applied after it.
void CGameObject::ProcessCommands(CSmPropList* list) {
  if (!list) return;
  CSmObject* object = GetSceneObject();
  // Work on a copy when the list is the scene object's own: the handlers
  // append to that list while it is walked.
  CSmPropList* own = nullptr;
  if (object && object->properties == list) {
    own = new CSmPropList(*list);
    list = own;
  }
  CSmPropList* viewPts = nullptr;
  CSmPropList* camPts = nullptr;
  CSmPropList* detach = nullptr;
  CSmPropList* childDetach = nullptr;
  CSmPropList* physics = nullptr;

  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    const uint32_t type = node->Type();
    // Looked up again on each pass, because an earlier entry may have detached or replaced the
    // scene object. Both pointers can be null from here on, hence the tests in the handlers.
    object = GetSceneObject();
    CSmPropList* props = object ? GetSceneProps() : nullptr;
    const bool flag = type == SM_PROP_FLAG, isFloat = type == SM_PROP_FLOAT, isId = type == SM_PROP_STRING;
    const bool isList = type == SM_PROP_LIST, isArray = type == SM_PROP_FLOATARRAY,
               isIdList = type == SM_PROP_STRINGARRAY;

    // Position in the list matters: on a root object Initialize deletes the DOFs, so entries that
    // create DOFs have to come after this one.
    if (name == s_obInitialize && flag) {
      Initialize();
      continue;
    }
    if (name == s_obClass && isId) {
      if (props) props->AddProperty(name, SM_PROP_STRING, node->Value());
      continue;
    }
    // Truncation goes toward zero: 12.7 is stored as 12 and -12.7 as -12.
    if (name == s_obScore && isFloat) {
      // A whole number of points (kept as a float: the lists have no
      // integer type).
      if (props) props->SetProperty(name, SM_PROP_FLOAT, SmPropValue::Float(std::trunc(node->Value().f)));
      continue;
    }
    if (name == s_obBodyPts && isList) {
      SetBodyPoints(node);
      continue;
    }
    if (name == s_obRopePts && isList) {
      AppendOrStoreList(props, name, node);
      continue;
    }
    if (name == s_obSmokePoints && isList) {
      RegisterSmokePoints(node);
      continue;
    }
    // The same name as a bare flag switches the registered smoke on or off instead of registering
    // points.
    if (name == s_obSmokePoints && flag) {
      ToggleSmokePoints();
      continue;
    }
    if (name == s_clearBodyPts && flag) {
      if (object) object->ClearCollisionPoints();
      continue;
    }
    if (name == s_obNoCollide && flag) {
      SetSceneFlag(object, 0x2);
      continue;
    }
    if (name == s_obHidden && flag) {
      SetSceneFlag(object, 0x1);
      continue;
    }
    // Sets both the scene object's name and the obName property; an obName entry changes the
    // property alone.
    if (name == s_obID && isId) {
      if (object) {
        object->name = uint32_t(node->Value().id);
        props->SetProperty(s_obName, SM_PROP_STRING, node->Value());
      }
      continue;
    }
    if (name == s_obBillboard && isId) {
      const char* text = SM_IDToStr(node->Value().id);
      // The first letter decides the axis, in either case, so "y" and "Yaxis" both set 0x20; other
      // text sets no bit. The cast to unsigned char is needed because toupper is undefined for
      // negative char values.
      const char c = text ? char(std::toupper(static_cast<unsigned char>(text[0]))) : 0;
      if (c == 'X') SetSceneFlag(object, 0x10);
      if (c == 'Y') SetSceneFlag(object, 0x20);
      if (c == 'Z') SetSceneFlag(object, 0x40);
      continue;
    }
    if (name == s_obBillboard && flag) {
      SetSceneFlag(object, 0x8);
      continue;
    }
    // The DOF is attached to this object before its values are set. An empty array still creates
    // one, and the setter then receives a count of 0 and a null pointer. For a single float the
    // pointer refers to the local `one`, so a setter must not hold on to it.
    if ((name == s_dofTranslate || name == s_dofRotate) && (isFloat || isArray)) {
      const float* values = nullptr;
      float one = 0;
      const int count = FloatValues(node, &values, &one);
      if (Services().newDOF) {
        if (CDOF* dof = Services().newDOF(this)) {
          AddDOF(dof);
          auto set = name == s_dofTranslate ? Services().setTranslation : Services().setRotation;
          if (set) set(dof, count, values);
        }
      }
      continue;
    }
    if (name == s_obRebound && flag) continue;
    if (name == s_obSide && isId) {
      if (props) props->SetProperty(name, SM_PROP_STRING, node->Value());
      continue;
    }
    if (name == s_obDamage && isList) {
      if (props) props->AddProperty(name, SM_PROP_LIST, SmPropValue::List(node));
      continue;
    }
    if (name == s_obNoDamageChain && flag) {
      if (props) props->SetProperty(name, SM_PROP_FLAG, SmPropValue::Id(name));
      continue;
    }
    if (name == s_obDamageFree && flag) {
      m_obFlags |= kDamageFree;
      continue;
    }
    if (name == s_obUnhide && (isId || isIdList)) {
      Unhide(node);
      continue;
    }
    if (name == s_obDetach && flag) {
      DetachNow();
      continue;
    }
    if (name == s_obNoDetach && flag) {
      m_obFlags |= kNoDetach;
      continue;
    }
    if (name == s_obModel && isId) {
      if (object) object->SetModel(smFindModel(SM_IDToStr(node->Value().id)));
      continue;
    }
    if (name == s_obExplode && (flag || isFloat || isArray)) {
      Explode(node);
      continue;
    }
    if (name == s_obSmoke && flag) continue;
    if (name == s_obSmokeTrail && (flag || isList)) {
      AddSmokeTrail(isList ? node : nullptr);
      continue;
    }
    // A bare flag is stored as the float 0.0, so readers of the property find one type whichever
    // form was written.
    if (name == s_obFireResistant && (flag || isFloat)) {
      if (props) props->SetProperty(name, SM_PROP_FLOAT, SmPropValue::Float(flag ? 0.0f : node->Value().f));
      continue;
    }
    if (name == s_obFuel && isList) {
      if (props) props->SetProperty(name, SM_PROP_LIST, SmPropValue::List(node));
      continue;
    }
    if (name == s_obProb && isList) {
      RandomChoice(node);
      continue;
    }
    if (name == s_obShadow && (isId || isIdList || isList)) {
      SetShadow(node);
      continue;
    }
    // The inner list is stored under its own name, ready for obExec to run later: obFunc( drop(
    // ... ) ) creates or extends a property called drop. Just the first entry is considered, and
    // it must be a named list.
    if (name == s_obFunc && isList) {
      const CSmPropNode* first = node->First();
      if (first && first->Type() == SM_PROP_LIST && first->Name() && props)
        AppendOrStoreList(props, first->Name(), first);
      continue;
    }
    if (name == s_obExec && isList) {
      ExecNamedLists(node);
      continue;
    }
    if (name == s_obPlaySound && isList) {
      PlaySoundList(node);
      continue;
    }
    if ((name == s_obSoundRoot || name == s_obName) && isId) {
      if (props) props->SetProperty(name, SM_PROP_STRING, node->Value());
      continue;
    }
    if (name == s_obUpdateScore && flag) {
      AwardScore();
      continue;
    }
    if (name == s_obKillDelay && isFloat) {
      SetKillDelay(node->Value().f);
      continue;
    }
    if (name == s_obSSO && flag) {
      SetSceneFlag(object, 0x200);
      continue;
    }
    // Stored as an array even for a single number, so 3.5 becomes {3.5} and readers handle one
    // type. An empty array leaves the old value in place.
    if (name == s_obLength && (isFloat || isArray)) {
      const float* values = nullptr;
      float one = 0;
      const int count = FloatValues(node, &values, &one);
      if (props && count > 0) {
        SmPropArray* a = SmPropArray::Make(values, count);
        props->SetProperty(name, SM_PROP_FLOATARRAY, SmPropValue::Array(a));
        SmPropArray::Free(a);
      }
      continue;
    }

    // The first characters of the name, copied: the pool's texts move when
    // it grows, and the holders below may add to it.
    char text[12] = {0};
    // Eleven characters plus the terminator are enough for the longest prefix tested, "obViewPt".
    // An id without text leaves the buffer empty, which matches none of them.
    if (const char* full = SM_IDToStr(name)) std::strncpy(text, full, sizeof text - 1);
    if (StartsWith(text, "obViewPt", false)) {
      Gather(viewPts, node);
      continue;
    }
    if (StartsWith(text, "obCamPt", false)) {
      Gather(camPts, node);
      continue;
    }
    if ((name == s_onDetach || name == s_onDetached) && isList) {
      if (!detach) detach = SM_NewPropList();
      // Appended without the one-entry wrapper that Gather uses: this list holds the commands to
      // run, not the name that introduced them. Both spellings end up in the onDetach property.
      detach->AppendCopy(node);
      continue;
    }
    // Two neighbouring entries form one command: the id names the child and the list after it
    // holds the commands. With the id rotor, the list is stored under rotor. Moving `node` onto
    // the list makes the loop step past it; otherwise it would be handled again as a command of
    // its own. An id with no list behind it is dropped.
    if ((name == s_onChildDetach || name == s_onChildDetached) && isId) {
      CSmPropNode* next = node->Next();
      if (next && next->Type() == SM_PROP_LIST) {
        if (!childDetach) childDetach = SM_NewPropList();
        childDetach->AddProperty(node->Value().id, SM_PROP_LIST, SmPropValue::List(next));
        node = next;
      }
      continue;
    }
    // These go to the head of the DOF chain, so the entry that creates a DOF must come earlier in
    // the list. With no DOF present the entry is discarded.
    if (StartsWith(text, "dof", false) || StartsWith(text, "DOF", false)) {
      if (CDOF* head = GetDOFHead()) {
        if (Services().dofProcessCommands) {
          CSmPropList* one = OneEntry(node);
          Services().dofProcessCommands(head, one);
          SM_DeletePropList(one);
        }
      }
      continue;
    }
    // Kept together in written order so the inertia receives the whole sequence in one call, with
    // plus and minus still next to their neighbours.
    if (name == s_plus || name == s_minus || StartsWith(text, "phy", false)) {
      Gather(physics, node);
      continue;
    }
    if (StartsWith(text, "cmd", true)) {
      ForwardCommand(node);
      continue;
    }
    // Anything else is a subclass's or nobody's.
  }

  // Fetched afresh, since the last handler may have changed the scene object. Without properties
  // the four point and detach lists are dropped, while the physics commands still run.
  CSmPropList* props = GetSceneProps();
  if (props) {
    // View and camera points replace those of an earlier call, whereas the detach lists below add
    // to what is already stored.
    if (viewPts) props->SetProperty(s_obViewPtList, SM_PROP_LIST, SmPropValue::List(viewPts));
    if (camPts) props->SetProperty(s_obCamPtList, SM_PROP_LIST, SmPropValue::List(camPts));
    if (detach) AppendOrStoreList(props, s_onDetach, detach);
    if (childDetach) AppendOrStoreList(props, s_onChildDetach, childDetach);
  }
  // Runs after the whole walk, so physics entries take effect later than an obInitialize or DOF
  // entry even when written before it.
  if (physics) CreateInertia()->ProcessCommands(physics);
  SM_DeletePropList(viewPts);
  SM_DeletePropList(camPts);
  SM_DeletePropList(detach);
  SM_DeletePropList(childDetach);
  SM_DeletePropList(physics);
  delete own;
}

// Takes one of two paths, depending on whether this is the game object of the tree's root. A root
// drops its DOFs and lists the parts that can be damaged; an attached part merges its inertia into
// the parent and records the ancestors that have springs. Both then bind oscillators and run the
// sound template.
void CGameObject::Initialize() {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  SetSceneFlag(object, 0x400);
  CSmObject* top = object->GetRoot();
  CGameObject* topObject = top ? static_cast<CGameObject*>(top->userData) : nullptr;
  CSmPropList* props = GetSceneProps();
  if (topObject == this) {
    DeleteDOFs();
    std::deque<SmHandle> descendants;
    object->GetDescendants(descendants);
    std::vector<int32_t> parts;
    // Parts are found by their obDamage property, so it must already be present on them when the
    // root is initialised. Handles are stored rather than pointers, and the list stops at 256.
    // When no part qualifies, an earlier damageParts list stays.
    for (SmHandle h : descendants) {
      if (parts.size() >= 256) break;
      CSmObject* d = CSmObject::findAux(h);
      if (d && d != object && d->properties && d->properties->Find(s_obDamage)) parts.push_back(int32_t(h));
    }
    if (!parts.empty()) StoreIdList(props, s_damageParts, parts);
  } else {
    m_obFlags |= kAttached;
    m_obFlags &= ~kTreeMarkValid;
    if (m_inertia) m_inertia->MergeIntoParent();
    std::vector<int32_t> struts;
    if (Services().hasSpring) {
      // Climbs from the parent to the root, the root included because the test for `top` comes
      // last. An ancestor is recorded once however many spring DOFs it has, thanks to the break: a
      // parent with two and a root with one give two handles.
      for (CSmObject* p = object->GetParent(); p && struts.size() < 256; p = p->GetParent()) {
        CGameObject* game = static_cast<CGameObject*>(p->userData);
        if (!game) continue;
        for (CDOF* dof : game->m_dofs)
          if (Services().hasSpring(dof)) {
            struts.push_back(int32_t(p->handle));
            break;
          }
        if (p == top) break;
      }
    }
    if (!struts.empty()) {
      // Parents recorded earlier are kept behind the new ones: with {A} stored and B found, the
      // property becomes {B, A}.
      const CSmPropNode* old = props->Find(s_strutParents);
      if (old && old->Type() == SM_PROP_STRINGARRAY && old->Value().array)
        for (int32_t i = 0; i < old->Value().array->count; ++i) struts.push_back(old->Value().array->ids()[i]);
      StoreIdList(props, s_strutParents, struts);
    }
  }
  // Walks a copy of m_dofs, so a binding that adds or removes DOFs cannot invalidate the loop.
  if (Services().bindOscillator)
    for (CDOF* dof : std::vector<CDOF*>(m_dofs)) Services().bindOscillator(dof, this);
  // An object that already carries obSoundsInit keeps its own sounds. The base ProcessCommands has
  // no case for obSounds, so the template matters to subclasses that handle it. The shared list is
  // copied because the processor may change what it is given.
  if (!props->Find(s_obSoundsInit) && s_soundsTemplate) {
    CSmPropList copy(*s_soundsTemplate);
    ProcessCommands(&copy);
  }
  // Looked up again because the template's commands may have changed the scene object. The 0x4 bit
  // marks a part that has no inertia of its own while its root has one.
  object = GetSceneObject();
  if (object && topObject && topObject != this && topObject->m_inertia && !m_inertia) SetSceneFlag(object, 0x4);
}

// Settings apply to the verts lists that follow them, so ptProto, ptAbove and ptBelow must precede
// the points they are meant for. Until set, the reach above is 0.025 and the reach below is 0.9 of
// the object's radius, for example 9 for a radius of 10.
void CGameObject::SetBodyPoints(const CSmPropNode* list) {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  int32_t className = SM_StrToID("CSurfacePt");
  float above = 0.025f;
  float below = 0.9f * object->radius;
  std::vector<SmCollisionPoint> points;
  for (const CSmPropNode* e = list->First(); e; e = e->Next()) {
    if (e->Name() == s_ptProto && e->Type() == SM_PROP_STRING) {
      className = e->Value().id;
    } else if (e->Name() == s_ptAbove && e->Type() == SM_PROP_FLOAT) {
      above = e->Value().f;
    } else if (e->Name() == s_ptBelow && e->Type() == SM_PROP_FLOAT) {
      below = e->Value().f;
    } else if (e->Name() == s_verts && e->Type() == SM_PROP_FLOATARRAY && e->Value().array) {
      const SmPropArray* a = e->Value().array;
      // Three floats make a point and an incomplete tail is ignored: 7 values give 2 points.
      for (int32_t i = 0; i + 2 < a->count; i += 3) {
        const float xyz[3] = {a->floats()[i], a->floats()[i + 1], a->floats()[i + 2]};
        SmCollisionPoint p{};
        // The class name is copied before the instance is made, because the pool's text can move
        // if creating it adds new strings.
        const char* text = SM_IDToStr(className);
        const std::string name(text ? text : "");
        CPersistObject* made = CPersistInfo::CreateInstanceOf(name.c_str());
        CCommandProcessor* point = nullptr;
        // The class name comes from data, so the kind is checked before the cast. An instance of
        // another kind is deleted, and the point is still added, without an owner.
        if (made && made->IsKindOf(&CCommandProcessor::s_persistInfo)) {
          point = static_cast<CCommandProcessor*>(made);
        } else {
          delete made;
        }
        if (point) {
          // The point object receives the entire obBodyPts list, so settings meant for its class
          // can stand beside the ones read here. This has to happen before the probes, which work
          // on the configured point.
          RunList(point, list);
          if (Services().probeAbove) above = Services().probeAbove(point, this, xyz, above);
          if (Services().probeBelow) below = Services().probeBelow(point, this, xyz, below);
          if (Services().faceProbe && Services().faceProbe(point, this, xyz)) p.flags |= 1;
        }
        p.position[0] = xyz[0];
        p.position[1] = xyz[1];
        p.position[2] = xyz[2];
        // The range is signed with positive values on the below side: 0.025 above and 9 below give
        // low -0.025 and high 9.
        p.low = -above;
        p.high = below;
        p.owner = point;
        points.push_back(p);
      }
    }
  }
  // Creating and probing points runs other code, after which the scene object may be gone. The
  // point objects have not been handed over yet, so they are deleted here.
  object = GetSceneObject();
  if (!object) {
    for (SmCollisionPoint& p : points) delete static_cast<CCommandProcessor*>(p.owner);
    return;
  }
  // An empty result leaves the existing points alone; removing them takes clearBodyPts.
  if (!points.empty()) object->SetCollisionPoints(int(points.size()), points.data());
  // Activation happens even if no point was made. Without an engine there is nobody to activate
  // the object, so the flag is set directly.
  if (CGameEngine* engine = CGameEngine::m_geDefault) {
    if (!(m_obFlags & kActive)) engine->ActivateObject(this);
  } else {
    m_obFlags |= kActive;
  }
}

// One random number is drawn per call and compared with a running sum of percentages, so at most
// one list runs. With 30 (A) 50 (B) (C) the limits are 19660.8 and 52428.8: a draw of 30000 fails
// A and runs B, while 60000 fails both and runs C.
void CGameObject::RandomChoice(const CSmPropNode* list) {
  const int r = smRandom16();
  double sum = 0;
  bool weighted = false;
  for (const CSmPropNode* e = list->First(); e; e = e->Next()) {
    if (e->Type() == SM_PROP_FLOAT) {
      sum += double(e->Value().f) * 0.01;
      weighted = true;
    } else if (e->Type() == SM_PROP_LIST) {
      // A list with no number before it runs unconditionally when reached, which makes it the
      // fallback. If there is none and the percentages stay below 100, nothing may run.
      if (!weighted || double(r) < sum * 65536.0) {
        RunList(this, e);
        return;
      }
      weighted = false;
    }
  }
}

// Name entries choose the targets and the other ids name the lists to run on them, so order
// matters. Before the first Name the target is this object. A Name that matches nothing leaves no
// targets, and the ids after it do nothing until the next Name.
void CGameObject::ExecNamedLists(const CSmPropNode* list) {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  std::vector<SmHandle> targets;
  bool named = false;
  for (const CSmPropNode* e = list->First(); e; e = e->Next()) {
    if (e->Type() != SM_PROP_STRING) continue;
    if (e->Name() == s_Name) {
      named = true;
      targets.clear();
      const uint32_t id = uint32_t(e->Value().id);
      if (object->GetNameID() == id) {
        targets.push_back(object->handle);
      } else {
        std::deque<SmHandle> descendants;
        object->GetDescendants(descendants);
        for (SmHandle h : descendants) {
          CSmObject* d = CSmObject::findAux(h);
          if (d && d != object && d->GetNameID() == id) targets.push_back(h);
        }
      }
      continue;
    }
    std::vector<SmHandle> each = named ? targets : std::vector<SmHandle>{object->handle};
    // Handles are resolved again just before use, since a list run on one target may delete
    // another.
    for (SmHandle h : each) {
      CSmObject* target = CSmObject::findAux(h);
      CGameObject* game = target ? static_cast<CGameObject*>(target->userData) : nullptr;
      if (!game || !target->properties) continue;
      const CSmPropNode* found = target->properties->Find(e->Value().id);
      if (found && found->Type() == SM_PROP_LIST) RunList(game, found);
    }
  }
}

// The first entry must be the sound's id. After it come up to two numbers, either as separate
// floats or as one array; the level defaults to 60 and the second value to 0. An array counts only
// if no float came before it, and it ends the scan even when it holds one value.
void CGameObject::PlaySoundList(const CSmPropNode* list) {
  const CSmPropNode* e = list->First();
  if (!e || e->Type() != SM_PROP_STRING) return;
  const int32_t sound = e->Value().id;
  float values[2] = {60.0f, 0.0f};
  int got = 0;
  for (e = e->Next(); e && got < 2; e = e->Next()) {
    if (e->Type() == SM_PROP_FLOAT) {
      values[got++] = e->Value().f;
    } else if (e->Type() == SM_PROP_FLOATARRAY && e->Value().array && got == 0) {
      const SmPropArray* a = e->Value().array;
      for (int32_t i = 0; i < a->count && i < 2; ++i) values[i] = a->floats()[i];
      got = 2;
    }
  }
  // The level wraps to a byte before it is limited to 1 to 140: 200 becomes 140, 300 wraps to 44,
  // and 256 wraps to 0 and is raised to 1.
  int level = int(uint8_t(int(values[0])));
  if (level == 0) level = 1;
  if (level > 140) level = 140;
  if (Services().playSound) Services().playSound(this, sound, level, values[1] != 0.0f);
}

void CGameObject::SetShadow(const CSmPropNode* node) {
  const SmHandle handle = GetHandle();
  if (!handle || !Services().addShadow) return;
  const bool software = g3issoftwaredevice() != 0;
  if (node->Type() == SM_PROP_STRING) {
    Services().addShadow(handle, node->Value().id, 0, nullptr);
  } else if (node->Type() == SM_PROP_STRINGARRAY) {
    const SmPropArray* a = node->Value().array;
    if (!a || a->count < 1) return;
    // A second id is the model for software devices, and it is used only when there are exactly
    // two.
    const int32_t model = (a->count == 2 && software) ? a->ids()[1] : a->ids()[0];
    Services().addShadow(handle, model, 0, nullptr);
  } else {
    const int count = node->Count();
    const CSmPropNode* e = node->First();
    // Four or five entries mean the list has a separate software version after the first two
    // entries, which are skipped. On other devices the scan below stops at the first array, so the
    // later entries are not reached.
    if ((count == 4 || count == 5) && software)
      for (int i = 0; i < 2 && e; ++i) e = e->Next();
    int32_t model = 0;
    int n = 0;
    const float* values = nullptr;
    for (; e; e = e->Next()) {
      if (e->Type() == SM_PROP_STRING) model = e->Value().id;
      if (e->Type() == SM_PROP_FLOATARRAY) {
        if (e->Value().array) {
          n = e->Value().array->count;
          values = e->Value().array->floats();
        }
        break;
      }
    }
    Services().addShadow(handle, model, n, values);
  }
}

// A bare flag gives 5 pounds and visibility 3. Given numbers, visibility defaults to 1 and a
// weight that is not positive falls back to 5: {10, 2} gives 10 and 2, {10} gives 10 and 1, and 0
// gives 5 and 1.
void CGameObject::Explode(const CSmPropNode* node) {
  float pounds = 5.0f, visibility = 3.0f;
  if (node->Type() == SM_PROP_FLOAT) {
    pounds = node->Value().f > 0 ? node->Value().f : 5.0f;
    visibility = 1.0f;
  } else if (node->Type() == SM_PROP_FLOATARRAY) {
    const SmPropArray* a = node->Value().array;
    pounds = a && a->count > 0 && a->floats()[0] > 0 ? a->floats()[0] : 5.0f;
    visibility = a && a->count > 1 ? a->floats()[1] : 1.0f;
  }
  double position[3];
  WorldPosition(GetSceneObject(), position);
  if (Services().explode) Services().explode(position, pounds, visibility, 0);
}

void CGameObject::AddSmokeTrail(const CSmPropNode* list) {
  const SmHandle handle = GetHandle();
  if (!handle || !Services().createSmokeTrail) return;
  // An object that already has a trail keeps it unchanged; the new list is then ignored.
  if (Services().hasSmokeTrail && Services().hasSmokeTrail(handle)) return;
  const double origin[3] = {0, 0, 0};
  CCommandProcessor* trail = Services().createSmokeTrail(this, origin, 2.0f, 30.0f, false);
  if (trail && list) RunList(trail, list);
}

// The points are stored on this object, while its handle is noted once on the root.
// ToggleSmokePoints reads that list of handles from the object it is called on, so the flag form
// belongs on the root.
void CGameObject::RegisterSmokePoints(const CSmPropNode* list) {
  CSmPropList* props = GetSceneProps();
  if (!props) return;
  AppendOrStoreList(props, s_obSmokePoints, list);
  CGameObject* top = GetRootObject();
  if (CSmPropList* topProps = top ? top->GetSceneProps() : nullptr)
    AddIdOnce(topProps, s_obSmokePntlist, int32_t(GetHandle()));
}

void CGameObject::ToggleSmokePoints() {
  CSmPropList* props = GetSceneProps(false);
  const CSmPropNode* registered = props ? props->Find(s_obSmokePntlist) : nullptr;
  if (!registered || registered->Type() != SM_PROP_STRINGARRAY || !registered->Value().array) return;
  // Copied out first, because starting or stopping trails runs other code that could change the
  // property during the loop.
  std::vector<int32_t> ids(registered->Value().array->ids(),
                           registered->Value().array->ids() + registered->Value().array->count);
  for (int32_t id : ids) {
    CGameObject* game = FromHandle(SmHandle(id));
    if (!game) continue;
    const SmHandle h = game->GetHandle();
    // Decided part by part: one that is smoking is stopped, and one that is not gets new trails
    // from its stored points.
    if (Services().hasSmokeTrail && Services().hasSmokeTrail(h)) {
      if (Services().stopSmokeTrails) Services().stopSmokeTrails(h);
      continue;
    }
    CSmPropList* gameProps = game->GetSceneProps(false);
    const CSmPropNode* points = gameProps ? gameProps->Find(s_obSmokePoints) : nullptr;
    if (!points || points->Type() != SM_PROP_LIST || !Services().createSmokeTrail) continue;
    // A color entry applies to the verts after it and stays until the next color; points before
    // any color are black. A color with fewer than three values changes just the leading channels.
    float rgb[3] = {0, 0, 0};
    for (const CSmPropNode* e = points->First(); e; e = e->Next()) {
      if (e->Type() != SM_PROP_FLOATARRAY || !e->Value().array) continue;
      const SmPropArray* a = e->Value().array;
      if (e->Name() == s_color) {
        for (int32_t i = 0; i < 3 && i < a->count; ++i) rgb[i] = a->floats()[i];
      } else if (e->Name() == s_verts) {
        for (int32_t i = 0; i + 2 < a->count; i += 3) {
          const double at[3] = {a->floats()[i], a->floats()[i + 1], a->floats()[i + 2]};
          CCommandProcessor* trail = Services().createSmokeTrail(game, at, 0.5f, 100000.0f, false);
          if (trail && Services().styleSmokeTrail) Services().styleSmokeTrail(trail, 0.05f, rgb, 0.5f);
        }
      }
    }
  }
}

void CGameObject::Unhide(const CSmPropNode* node) {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  std::vector<int32_t> names;
  if (node->Type() == SM_PROP_STRING) {
    names.push_back(node->Value().id);
  } else if (const SmPropArray* a = node->Value().array) {
    names.assign(a->ids(), a->ids() + a->count);
  }
  CSmObject* top = object->GetRoot();
  for (int32_t id : names) {
    // This object's own descendants take precedence over an equal name elsewhere in the tree. A
    // name found in neither place is ignored, as ClearSceneFlag accepts null.
    CSmObject* found = object->FindDescendantByName(uint32_t(id));
    if (!found && top) found = top->FindDescendantByName(uint32_t(id));
    ClearSceneFlag(found, 0x1);
  }
}

void CGameObject::DetachNow() {
  CSmObject* object = GetSceneObject();
  if (!object || !object->IsAttached() || !object->GetParent()) return;
  // A part with inertia can go on as a body of its own, so it is detached. Without inertia it is
  // deleted instead, and later rather than now, because ProcessCommands is still walking its list
  // on this object.
  if (m_inertia) {
    DetachSceneObject(object->handle);
  } else if (CGameEngine* engine = CGameEngine::m_geDefault) {
    engine->DeleteObjectLater(this, false);
  }
}

void CGameObject::ForwardCommand(const CSmPropNode* node) {
  auto range = m_listeners.equal_range(node->Name());
  if (range.first == range.second) return;
  // Collected before any call, since a listener may register or remove listeners and so invalidate
  // the iterators.
  std::vector<CCommandProcessor*> listeners;
  for (auto it = range.first; it != range.second; ++it) listeners.push_back(it->second);
  for (CCommandProcessor* listener : listeners) {
    // A fresh list for each listener, so changes one makes to its list do not reach the next.
    CSmPropList* one = OneEntry(node);
    listener->ProcessCommands(one);
    SM_DeletePropList(one);
  }
}
