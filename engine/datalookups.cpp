#include "engine/datalookups.h"

namespace {

CDataLookupLists* g_lists = nullptr;

void* FindAircraft(const char* name) { return g_lists ? g_lists->aircraft.Find(name) : nullptr; }
void* FindEngine(const char* name) { return g_lists ? g_lists->engines.Find(name) : nullptr; }
void* FindPropeller(const char* name) { return g_lists ? g_lists->propellers.Find(name) : nullptr; }
void* FindNothing(const char*) { return nullptr; }

}  // namespace

CDataLookupLists::~CDataLookupLists() {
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
  g_lists = this;
  if (!config) return;
  config->m_pfnFindAircraft = FindAircraft;
  config->m_pfnFindEngine = FindEngine;
  config->m_pfnFindPropeller = FindPropeller;
  config->m_pfnFindOther = FindNothing;
}
