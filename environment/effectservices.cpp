// The effects' entries of the game objects' services and the engine's
// effect hooks: sounds played by objects, explosions, splashes, smoke
// trails (damage smoke, smoke points, contrails), smoke puffs, the due blasts of every
// tick, the effect textures of a flight and the eye's cloud of every
// drawn frame. Installed when the library loads.
#include <cstring>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/objectservices.h"
#include "environment/cloud.h"
#include "environment/debristrail.h"
#include "environment/effects_internal.h"
#include "environment/explosion.h"
#include "environment/smoke.h"
#include "environment/smoketrail.h"
#include "environment/splash.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"

namespace {

bool g_checkClouds = true;  // read once a flight, used every frame

void Explode(const double position[3], float pounds, float visibility, int playerId) {
  CExplosion::Create(nullptr, float(position[0]), float(position[1]), float(position[2]), pounds, playerId, 0,
                     visibility);
}

void Splash(const double position[3], float size) { CSplash::Create(size, position, nullptr); }

bool HasSmokeTrail(SmHandle object) { return !CSmokeTrail::FindOnObject(object).empty(); }

CCommandProcessor* CreateSmokeTrail(CGameObject* parent, const double at[3], float diameter, float lifetime,
                                    bool fire) {
  CSmObject* o = parent ? parent->GetSceneObject() : nullptr;
  if (!o) return nullptr;
  SmMatrix m = *o->GetMatrix();
  double p[3];
  for (int j = 0; j < 3; ++j) p[j] = m.t[j] + at[0] * m.L[0][j] + at[1] * m.L[1][j] + at[2] * m.L[2][j];
  std::memcpy(m.t, p, sizeof p);
  const SmHandle trail = CSmokeTrail::Create(&m, parent->GetHandle(), diameter, lifetime, fire);
  return CGameObject::FromHandle(trail);
}

void StyleSmokeTrail(CCommandProcessor* trail, float convection, const float rgb[3], float density) {
  auto* t = dynamic_cast<CSmokeTrail*>(trail);
  if (!t) return;
  t->SetConvecMod(convection);
  t->SetColor(uint8_t(int(rgb[0])), uint8_t(int(rgb[1])), uint8_t(int(rgb[2])));
  t->SetDensity(density);
}

void StopSmokeTrails(SmHandle object) {
  for (SmHandle h : CSmokeTrail::FindOnObject(object))
    if (auto* t = dynamic_cast<CSmokeTrail*>(CGameObject::FromHandle(h))) t->StopEmitting();
}

// A sound definition played on the object: a loop keeps its handle with
// the object, a single sound ends on its own (and outlives the object).
void PlaySound(CGameObject* object, int32_t soundName, int level, bool loop) {
  CSoundProcessor* p = CSoundProcessor::GetInstance();
  const SmHandle source = object ? object->GetHandle() : 0;
  if (!p || !source) return;
  int32_t id = 0;
  CSoundHandle* h = p->CreateHandle(&id, source);
  if (!h) return;
  h->m_flags |= loop ? CSoundHandle::kLoop : CSoundHandle::kKeepAfterSource;
  CSmPropList* props = object->GetSceneProps(false);
  CSmPropNode* own = props ? props->Find(SM_StrToID("obSounds")) : nullptr;
  if (!h->LoadDefinition(own && own->Type() == SM_PROP_LIST ? own : nullptr, soundName, true)) {
    p->DestroyHandle(id);
    return;
  }
  h->m_currentLevel = uint8_t(std::min<int>(h->m_definedLevel, level));
  h->Play(source);
  h->m_currentLevel = uint8_t(level);
}

void EffectsTick() { CExplosion::ProcessPending(); }

void LoadEffectTextures() {
  g_checkClouds = CCloud::CheckClouds();
  CExplosion::PreloadTextures();
  CSplash::LoadTextures(false);
  CFlash::LoadTextures();
  CSmokeTrail::LoadTextures();
  CSmoke::LoadTextures();
  CDebrisTrail::LoadTextures();
  CCloud::LoadTextures();
  CCloudLayer::LoadTexture();
}

void FreeEffectTextures() {
  CSplash::FreeTextures();
  CFlash::FreeTextures();
  CSmokeTrail::FreeTextures();
  CSmoke::FreeTextures();
  CDebrisTrail::FreeTextures();
  CSmoke::StaticTerm();
  CCloud::FreeTextures();
  CCloudLayer::FreeTexture();
}

void EffectsFrame(const double eye[3]) {
  if (!g_checkClouds) return;
  SmHandle cloud = 0;
  CCloud::FindCloudAt(&cloud, eye);
  if (cloud) CCloud::EnterCloud(cloud, eye);
}

const bool g_installed = [] {
  GameObjectServices s = GetGameObjectServices();
  s.explode = Explode;
  s.splash = Splash;
  s.hasSmokeTrail = HasSmokeTrail;
  s.createSmokeTrail = CreateSmokeTrail;
  s.styleSmokeTrail = StyleSmokeTrail;
  s.stopSmokeTrails = StopSmokeTrails;
  s.playSound = PlaySound;
  SetGameObjectServices(&s);
  FlightParts& parts = GetFlightParts();
  parts.effectsTick = EffectsTick;
  parts.loadEffectTextures = LoadEffectTextures;
  parts.freeEffectTextures = FreeEffectTextures;
  parts.effectsFrame = EffectsFrame;
  return true;
}();

}  // namespace
