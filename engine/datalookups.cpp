/*
 * Connects the configuration's plain function look-ups to one set of lists. Those functions carry
 * no object, so they reach the lists through g_lists, which Install sets and the destructor
 * clears. Before Install they answer null, and before Scan the lists are empty.
 */
#include "engine/datalookups.h"

#include "engine/modelcatalog.h"

namespace {

CDataLookupLists* g_lists = nullptr;

// An entry with figures no model can fly is refused (logged).
using Kind = CModelCatalogue::Kind;
void* FindAircraft(const char* name) {
  return g_lists ? CModelCatalogue::Flyable(g_lists->aircraft.Find(name), Kind::kAircraft) : nullptr;
}
void* FindEngine(const char* name) {
  return g_lists ? CModelCatalogue::Flyable(g_lists->engines.Find(name), Kind::kEngine) : nullptr;
}
void* FindPropeller(const char* name) {
  return g_lists ? CModelCatalogue::Flyable(g_lists->propellers.Find(name), Kind::kPropeller) : nullptr;
}
void* FindNothing(const char*) { return nullptr; }

}  // namespace

CDataLookupLists::~CDataLookupLists() {
  // When a second set was installed later, destroying the first must leave the second in use.
  if (g_lists == this) g_lists = nullptr;
}

void CDataLookupLists::Scan() {
  aircraft.Clear();
  aircraft.Scan("aircraft", true);
  engines.Clear();
  engines.Scan("engines", true);
  propellers.Clear();
  propellers.Scan("propellers", true);
}

void CDataLookupLists::Install(CGameConfiguration* config) {
  // Set before the null test, so the lists change over even without a configuration.
  g_lists = this;
  if (!config) return;
  config->m_pfnFindAircraft = FindAircraft;
  config->m_pfnFindEngine = FindEngine;
  config->m_pfnFindPropeller = FindPropeller;
  config->m_pfnFindOther = FindNothing;
}
