#include "foundation/persist.h"

#include <map>

namespace {

struct ClassMap {
  std::map<str, CPersistInfo*> byName;
};

// Made on the first registration (static initialisers of other files may
// run before this file's), freed by CPersistInfo::FreeClassMap.
ClassMap* g_classes = nullptr;
int g_registrations = 0;

}  // namespace

CPersistInfo::CPersistInfo(Factory make, const char* name)
    : factory(make), reserved(0), className(name) {
  if (!g_classes) g_classes = new ClassMap();
  g_classes->byName[str(name)] = this;
  ++g_registrations;
}

CPersistInfo::~CPersistInfo() {
  if (!g_classes) return;
  auto it = g_classes->byName.find(str(className));
  if (it != g_classes->byName.end() && it->second == this) g_classes->byName.erase(it);
  factory = nullptr;
}

const CPersistInfo* CPersistInfo::Find(const char* name) {
  if (!g_classes || !name) return nullptr;
  auto it = g_classes->byName.find(str(name));
  return it == g_classes->byName.end() ? nullptr : it->second;
}

CPersistObject* CPersistInfo::CreateInstanceOf(const char* name, uint8_t /*flag*/) {
  const CPersistInfo* info = Find(name);
  if (!info || !info->factory) return nullptr;
  return info->factory();
}

int CPersistInfo::RegistrationCount() { return g_registrations; }

void CPersistInfo::FreeClassMap() {
  delete g_classes;
  g_classes = nullptr;
}

// The root class: registered without a factory.
CPersistInfo CPersistObject::s_persistInfo(nullptr, "CPersistObject");

const CPersistInfo* CPersistObject::GetPersistInfo() const { return &s_persistInfo; }

bool CPersistObject::IsKindOf(const CPersistInfo* info) const {
  return SameRecord(info, s_persistInfo);
}

CPersistObject::~CPersistObject() = default;

SM_IMPLEMENT_PERSIST(CCommandProcessor, CPersistObject)

void CCommandProcessor::ProcessCommands(CSmPropList* /*commands*/) {}
