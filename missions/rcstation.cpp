#include "missions/rcstation.h"

#include <algorithm>
#include <vector>

#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smobject.h"

namespace {

std::vector<CRCStation*>& Stations() {
  static std::vector<CRCStation*> stations;
  return stations;
}

CSmStrID s_obInitialize("obInitialize");

}  // namespace

SM_IMPLEMENT_PERSIST(CRCStation, CGameObject)

CRCStation::~CRCStation() {
  auto& list = Stations();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CRCStation::ProcessCommands(CSmPropList* commands) {
  CGameObject::ProcessCommands(commands);
  if (!commands) return;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next())
    if (node->Name() == s_obInitialize.GetID() && node->Type() == SM_PROP_FLAG) Stations().push_back(this);
}

CRCStation* CRCStation::GetStation(int n) {
  auto& list = Stations();
  if (n < 1 || size_t(n) > list.size()) return nullptr;
  CRCStation* station = list[size_t(n) - 1];
  // A station whose scene object is gone is not handed out.
  const SmHandle handle = station->GetHandle();
  CSmObject* object = handle ? CSmObject::findAux(handle) : nullptr;
  return object && object->userData == station ? station : nullptr;
}

int CRCStation::GetStationCount() { return int(Stations().size()); }

void CRCStation::FreeStatics() { Stations().clear(); }

namespace {
ClassStaticsEntry s_stationStatics("CRCStation", nullptr, &CRCStation::FreeStatics);
}  // namespace
