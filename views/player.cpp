#include "views/player.h"

#include <algorithm>
#include <vector>

#include "engine/gameengine.h"
#include "foundation/stringid.h"
#include "scene/smchannel.h"
#include "scene/smobject.h"
#include "views/overlayset.h"
#include "views/viewprocessor.h"

namespace {
std::vector<CPlayer*>& Players() {
  static std::vector<CPlayer*> players;
  return players;
}
}  // namespace

CPlayer::CPlayer(int32_t name) : m_playerID(name), m_squadName(name) {
  m_channel = smNewChan();
  m_view = new CViewProcessor(SM_StrToID("VMain"), 2, m_channel);
  Players().push_back(this);
}

CPlayer::~CPlayer() {
  auto& players = Players();
  players.erase(std::remove(players.begin(), players.end(), this), players.end());
  delete m_view;
  if (m_channel) smDeleteChan(m_channel);
}

void CPlayer::SetSlewPosition(double x, double y, double z) {
  m_slew[0] = x;
  m_slew[1] = y;
  m_slew[2] = z;
  if (m_view) m_view->SetStationPoint(x, y, z < 6.0 ? 6.0 : z);
}

void CPlayer::SetObject(SmHandle object) {
  if (object != m_object) m_inControl = false;
  m_object = object;
  if (m_view) m_view->SetFollowObject(object, false);
}

bool CPlayer::TakeControl() {
  if (!m_object || !CSmObject::findAux(m_object)) return false;
  m_inControl = true;
  return true;
}

void CPlayer::Update() {
  if (m_object && !CSmObject::findAux(m_object)) {
    m_object = 0;
    m_inControl = false;
  }
  if (m_view) m_view->UpdateEye();
}

void CPlayer::UnInitialize() {
  m_object = 0;
  m_inControl = false;
}

void CPlayer::InitWindSounds() {}

SmHandle CPlayer::GetObjectID(bool evenWhenNotInControl) const {
  if (m_inControl || evenWhenNotInControl) return m_object;
  return 0;
}

void CPlayer::ProcessCommands(CSmPropList* commands) {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && engine->GetOverlaySet()) engine->GetOverlaySet()->ProcessCommands(commands);
}

CPlayer* CPlayer::FindPlayer(int32_t id) {
  for (CPlayer* p : Players())
    if (p->m_playerID == id) return p;
  return nullptr;
}

CPlayer* CPlayer::FindPlayerByObject(SmHandle object) {
  if (!object) return nullptr;
  for (CPlayer* p : Players())
    if (p->m_object == object) return p;
  return nullptr;
}

CFlightView* CPlayer::GetView() const { return m_view; }
