#include "foundation/persist.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct ClassMap {
  std::map<str, CPersistInfo*> byName;
};

// Made on the first registration (static initialisers of other files may
// run before this file's), freed by CPersistInfo::FreeClassMap.
ClassMap* g_classes = nullptr;
int g_registrations = 0;
// Every record that exists, in order of registration, so a freed map can be
// built again. Made on first use for the same reason as the map.
std::vector<CPersistInfo*>* g_records = nullptr;

}  // namespace

CPersistInfo::CPersistInfo(Factory make, const char* name)
    : factory(make), reserved(0), className(name) {
  if (!g_classes) g_classes = new ClassMap();
  if (!g_records) g_records = new std::vector<CPersistInfo*>();
  g_classes->byName[str(name)] = this;
  g_records->push_back(this);
  ++g_registrations;
}

CPersistInfo::~CPersistInfo() {
  if (g_records) g_records->erase(std::remove(g_records->begin(), g_records->end(), this), g_records->end());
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

void CPersistInfo::RestoreClassMap() {
  if (g_classes || !g_records) return;
  g_classes = new ClassMap();
  for (CPersistInfo* record : *g_records) g_classes->byName[str(record->className)] = record;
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
