/*
 * Makes, times and draws three short-lived effects: water splashes, drifting smoke puffs and gun
 * flashes. A static function builds each one's scene object from a prototype property list, parsed
 * when first needed, then fills in members. ProcessCommands answers obInitialize by joining the
 * draw set, and for puffs and flashes the active set too, so that Update can move them. Ages are
 * the current tick less a start tick. Splashes and puffs end by an alarm, flashes by age or the
 * loss of their owner. File statics share prototypes, texture slots, the splash index and the puff
 * count.
 */
#include "environment/splash.h"

#include <algorithm>
#include <cmath>

#include "environment/effects_internal.h"
#include "foundation/alarms.h"
#include "foundation/classstatics.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

SM_IMPLEMENT_PERSIST(CSplash, CGameObject)
SM_IMPLEMENT_PERSIST(CSmokePuff, CGameObject)

namespace {

CSmStrID s_obInitialize("obInitialize");

// ---- splash statics ----
CSmPropList* g_splashPrototype = nullptr;
int g_splashTexture = 0;
int g_rippleTexture = 0;
// Splashes keyed by their distance from the world origin, so that Create can search a narrow band
// of keys. The pointers are not owned; each splash removes its own entry when destroyed.
std::multimap<float, CSplash*> g_splashIndex;

// ---- puff statics ----
CSmPropList* g_puffPrototype = nullptr;
int g_puffTexture = 0;
// Decides when the shared puff texture is loaded and freed, so the constructor and destructor must
// keep it paired.
int g_livePuffs = 0;

ClassStaticsEntry s_splashStatics("CSplash", &CSplash::StaticInit, &CSplash::StaticTerm);
ClassStaticsEntry s_puffStatics("CSmokePuff", &CSmokePuff::StaticInit, &CSmokePuff::StaticTerm);

// Gravity in feet per tick squared, since the ages here are counted in ticks: at 10 ticks a second
// it is 0.322.
double Gravity() {
  const double r = fx::Rate();
  return 32.2 / (r * r);
}

double Length(const double p[3]) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

void DefineSplashImages() {
  const uint32_t flags = fx::DeviceFlags(0x202240, 0x202241);
  if (!g_splashTexture) g_splashTexture = fx::NewTextureSlot();
  if (!g_rippleTexture) g_rippleTexture = fx::NewTextureSlot();
  if (g_splashTexture) g3texdef(g_splashTexture, 2, "effects/textures/splash.tif", flags, 0.0);
  if (g_rippleTexture) g3texdef(g_rippleTexture, 2, "effects/textures/ripples.tif", flags, 0.0);
}

// The column's rings: height and radius; the angles sampled about z with
// their texture coordinate.
const double kRingZ[5] = {0, 0.5, 1, 1.5, 2};
// The radii follow 0.25 * exp(-0.75 * z), so a ring added at z = 2.5 would need 0.0383 to continue
// the curve.
const double kRingR[5] = {0.25, 0.17182, 0.11809, 0.08116, 0.05578};
// Only half a turn is covered, so the column is an open half shell on the side of negative y.
const double kAngle[4] = {180, 240, 300, 360};
const double kAngleU[4] = {0, 0.25, 0.75, 1};

}  // namespace

// ---- CSplash ----

CSplash::CSplash() : m_startTick(fx::Now()) { fx::CountEffect(1); }

CSplash::~CSplash() {
  fx::CountEffect(-1);
  if (!m_indexed) return;
  // Different places can share a key, as (3, 4, 0) and (0, 0, 5) both give 5, so the entry is told
  // apart by its pointer. The stored key is used because the lookup must match the one inserted,
  // wherever the object is now.
  auto range = g_splashIndex.equal_range(m_key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == this) {
      g_splashIndex.erase(it);
      break;
    }
}

void CSplash::StaticInit() {
  g_splashTexture = g_rippleTexture = 0;
  SM_DeletePropList(g_splashPrototype);
  g_splashPrototype = nullptr;
}

void CSplash::StaticTerm() {
  SM_DeletePropList(g_splashPrototype);
  g_splashPrototype = nullptr;
  g_splashIndex.clear();
}

size_t CSplash::IndexSize() { return g_splashIndex.size(); }

void CSplash::LoadTextures(bool release) {
  DefineSplashImages();
  if (release) FreeTextures();
}

void CSplash::FreeTextures() {
  if (!g_splashTexture) return;
  fx::FreeTextureSlot(&g_splashTexture);
  fx::FreeTextureSlot(&g_rippleTexture);
}

SmHandle CSplash::Create(double d, const double p[3], const double*) {
  if (!g_splashPrototype) g_splashPrototype = CSmPropList::Parse("(obProto 'CSplash)");
  if (!g_splashTexture || !g_rippleTexture) DefineSplashImages();
  // A point within 2d of p has a distance from the origin within 2d of k, so the band of keys
  // misses no near splash. For k = 1000 and d = 5 it runs from 990 to 1010. The band also holds
  // far points at a like distance, hence the true distance test in the loop.
  const double k = Length(p);
  const uint32_t now = fx::Now();
  for (auto it = g_splashIndex.lower_bound(float(k - 2 * d)); it != g_splashIndex.end() && it->first <= k + 2 * d;
       ++it) {
    const CSplash* s = it->second;
    CSmObject* o = s->GetSceneObject();
    if (!o) continue;
    const double v[3] = {o->matrix.t[0] - p[0], o->matrix.t[1] - p[1], o->matrix.t[2] - p[2]};
    if (!(Length(v) < 2 * d)) continue;
    if (!(d / 2 <= s->m_size && s->m_size <= 2 * d)) continue;
    // Also keeps the division below from a zero divisor.
    if (s->m_lifetime == 0) continue;
    // A similar splash in the first three quarters of its life suppresses the new one; once it has
    // begun to fade, a new one may start.
    if (double(now - s->m_startTick) / s->m_lifetime < 0.75) return 0;
  }
  const SmHandle handle = fx::NewObjectAt(p, g_splashPrototype);
  CGameObject* made = CGameObject::FromHandle(handle);
  // The class is checked before the cast below.
  if (!made || !made->IsKindOf(&CSplash::s_persistInfo)) return 0;
  auto* splash = static_cast<CSplash*>(made);
  const double g = Gravity();
  // The column is to rise 2.5 times the size. The fall from h takes t = sqrt(2h / g), and the
  // launch speed h / t + g * t / 2 equals g * t, so the top comes at t and the water is reached
  // again at 2t. For d = 4, h is 10 feet, t about 0.79 s and the life about 1.58 s, all held here
  // in ticks.
  const double h = 2.5 * d;
  const double t = std::sqrt(2.0 * h / g);
  splash->m_size = float(d);
  splash->m_riseSpeed = float(t > 0 ? h / t + t * g * 0.5 : 0.0);
  splash->m_lifetime = float(2.0 * t);
  CSmObject* o = splash->GetSceneObject();
  fx::GrowRadius(o, d);
  fx::SetRange(o, 100.0 * d);
  // The cast drops the fraction of a tick, so the alarm is set for no later than the end of the
  // lifetime.
  fx::AlarmAfterTicks(splash, unsigned(2.0 * t));
  return handle;
}

void CSplash::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (node->Name() != s_obInitialize.GetID()) continue;
    CSmObject* o = GetSceneObject();
    if (!o) continue;
    // A repeated obInitialize must not insert a second entry, because the destructor erases just
    // one and the other would be left pointing at a dead object.
    if (!m_indexed) {
      m_key = float(Length(o->matrix.t));
      g_splashIndex.emplace(m_key, this);
      m_indexed = true;
    }
    fx::AddSceneFlags(o, SMOBJ_NO_COLLIDE_PASS | SMOBJ_TURN_Z);
    fx::SetSceneName(o, "Splash");
    fx::JoinDrawSet(this);
  }
}

void CSplash::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

bool CSplash::OnAlarm(CAlarm*) {
  fx::DeleteLater(this);
  return false;
}

void CSplash::Draw(double f) {
  const double a = double(fx::Now() - m_startTick) + f;
  const double L = m_lifetime;
  // The fade runs from 0 to 1 over the last quarter of the life: with L = 40, age 35 gives 0.5. It
  // stays 0 while the lifetime is not yet set.
  const double e = (L > 0 && a > 0.75 * L) ? (a - 0.75 * L) / (0.25 * L) : 0.0;
  // The constant is -ln(0.875), so the gap to full size shrinks by an eighth each tick: 0.125 of
  // the size at age 0, 0.234 at age 1.
  const double c = 1.0 - std::exp(-0.13353139 * (a + 1.0));
  const double r = c * m_size;
  // The ripple on the surface.
  g3pushmatrix();
  g3scale(r, r, 1);
  g3setintensity(e);
  g3texbind(g_rippleTexture);
  g3setshadeindex(1);
  g3setlit(1);
  g3begin();
  fx::Vertex(-1, -1, 0, 0, 0);
  fx::Vertex(1, -1, 0, 1, 0);
  fx::Vertex(1, 1, 0, 1, 1);
  fx::Vertex(-1, 1, 0, 0, 1);
  g3endpolygon();
  g3popmatrix();
  // The column, while it stands above the water.
  const double H = a * m_riseSpeed - a * a * Gravity() * 0.5;
  // The height returns to zero at an age of twice t, the lifetime set in Create. The scale takes
  // half of it because the rings reach up to z = 2.
  if (H > 0) {
    g3pushmatrix();
    g3scale(r, r, H * 0.5);
    g3texbind(g_splashTexture);
    g3setintensity(e);
    SmMatrix shift;
    smTranslate(0, 0.008 * a - 2 * c, 0, &shift);
    g3setscreentransform(&shift);
    auto vertex = [&](int ring, int k) {
      const double angle = kAngle[k] * 3.14159265358979 / 180.0;
      const double z = kRingZ[ring];
      // Runs from 0 at the foot to 1 at the tip, and the fade lifts the whole column towards 1:
      // with e = 0.5 the foot has 0.5 and the tip still 1.
      g3.attrs[2] = float((1 - e) * z * 0.5 + e);
      fx::Vertex(kRingR[ring] * std::cos(angle), kRingR[ring] * std::sin(angle), z, kAngleU[k], z);
    };
    // Four bands between the five rings, three sides each, every side split into two triangles
    // along the same diagonal.
    for (int ring = 0; ring < 4; ++ring)
      for (int k = 0; k < 3; ++k) {
        g3begin();
        vertex(ring, k);
        vertex(ring, k + 1);
        vertex(ring + 1, k + 1);
        g3endpolygon();
        g3begin();
        vertex(ring, k);
        vertex(ring + 1, k + 1);
        vertex(ring + 1, k);
        g3endpolygon();
      }
    // The transform and the shade index below are drawing state outside the matrix stack, so they
    // are put back by hand for whatever is drawn next.
    g3clearscreentransform();
    g3popmatrix();
  }
  g3setshadeindex(0);
}

// ---- CSmokePuff ----

CSmokePuff::CSmokePuff() : m_startTick(fx::Now()) {
  fx::CountEffect(1);
  // The first live puff loads the image and the last one to go frees it; the puffs between share
  // the slot.
  if (g_livePuffs == 0 && !g_puffTexture) g_puffTexture = LoadTexture();
  ++g_livePuffs;
}

CSmokePuff::~CSmokePuff() {
  fx::CountEffect(-1);
  if (--g_livePuffs == 0) fx::FreeTextureSlot(&g_puffTexture);
}

void CSmokePuff::StaticInit() {
  g_livePuffs = 0;
  SM_DeletePropList(g_puffPrototype);
  g_puffPrototype = nullptr;
  g_puffTexture = 0;
}

void CSmokePuff::StaticTerm() {
  SM_DeletePropList(g_puffPrototype);
  g_puffPrototype = nullptr;
}

int CSmokePuff::LiveCount() { return g_livePuffs; }

int CSmokePuff::LoadTexture() {
  const int slot = fx::NewTextureSlot();
  if (!slot) return 0;
  if (g3issoftwaredevice())
    g3texdef(slot, 1, "effects/textures/cloud.tif", 0x2240, 0.0);
  else
    g3texdef(slot, 1, "effects/textures/cloud.inta", 0x281, 0.0);
  return slot;
}

SmHandle CSmokePuff::Make(const double position[3], float halfSize) {
  if (!g_puffPrototype) g_puffPrototype = CSmPropList::Parse("(obProto 'CSmokePuff)");
  const SmHandle handle = fx::NewObjectAt(position, g_puffPrototype);
  CGameObject* made = CGameObject::FromHandle(handle);
  if (!made || !made->IsKindOf(&CSmokePuff::s_persistInfo)) return 0;
  auto* puff = static_cast<CSmokePuff*>(made);
  puff->SetSize(halfSize);
  puff->m_lifetime = 3.0f;
  return handle;
}

void CSmokePuff::SetSize(float halfSize) {
  m_halfSize = halfSize;
  CSmObject* o = GetSceneObject();
  fx::GrowRadius(o, halfSize);
  // The draw range grows with the size but stops at 26400: a half-size of 10 gives 3000, and from
  // 244 on the cap holds. An overflowing size leaves the range as it was.
  const double d = double(halfSize) * 100.0 + 2000.0;
  if (!(d > 1e30)) fx::SetRange(o, std::clamp(d, 0.0, 26400.0));
}

void CSmokePuff::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (node->Name() != s_obInitialize.GetID()) continue;
    // The puff drifts: a scene object of the moving kind.
    smMakeObjDynamic(GetRawHandle());
    fx::JoinDrawSet(this);
    fx::JoinActiveSet(this);
    // The alarm uses the lifetime as it stands at this moment. A later change to m_lifetime would
    // shift the fade in IntensityAt but not the deletion.
    fx::AlarmAfterTicks(this, unsigned(fx::Rate() * m_lifetime));
    fx::AddSceneFlags(GetSceneObject(), SMOBJ_NO_COLLIDE_PASS);
    // The factor is 360 / 65536, turning a 16-bit number into degrees: 16384 gives 90. It keeps
    // puffs with the same image from looking alike.
    m_rotation = float(fx::Random16() * 0.0054931640625);
  }
}

void CSmokePuff::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  CSmObject* o = GetSceneObject();
  // The cast to CSmMovingObject below relies on this test.
  if (!o || !o->IsMoving()) return;
  double w[3];
  fx::WindAt(GetHandle(), w, false);
  SmMatrix m = o->matrix;
  // The wind is added whole at each update, so it counts as a displacement per update and not per
  // second.
  for (int i = 0; i < 3; ++i) m.t[i] += w[i];
  static_cast<CSmMovingObject*>(o)->MoveMatrix(&m);
}

void CSmokePuff::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  *wantsDraw = 1;
  *staysInDrawSet = 1;
}

bool CSmokePuff::OnAlarm(CAlarm*) {
  fx::DeleteLater(this);
  return false;
}

double CSmokePuff::IntensityAt(double A) const {
  // Higher values are fainter: 1 at birth and at the end, 0.35 between. Because of that floor the
  // fade-in is over at 0.0975 s, and with a 3 s life the fade-out first shows at about 2.51 s.
  // Taking the larger of the two lets the fades overlap in a very short life.
  double v = 0;
  if (A <= 0.15) v = std::max(0.0, 1.0 - A / 0.15);
  if (A > m_lifetime - 0.75) v = std::max(v, 1.0 - (m_lifetime - A) / 0.75);
  return std::clamp(v, 0.35, 1.0);
}

void CSmokePuff::TrackSpin(const SmMatrix& m) {
  const uint32_t now = fx::Now();
  // Only matrices of two successive ticks are compared. After a gap, or on the first draw when
  // nothing is tracked yet, the spin is kept and tracking starts again from the current matrix.
  if (now - m_trackTick == 1) {
    double mAxis[3], storedAxis[3];
    for (int j = 0; j < 3; ++j) {
      mAxis[j] = m.L[1][j];
      storedAxis[j] = m_tracked.L[1][j];
    }
    SmMatrix turn, turned;
    smRotBetween(mAxis, storedAxis, &turn);
    smCompose(&m, &turn, &turned);
    double a = 0, b = 0, c = 0;
    for (int j = 0; j < 3; ++j) {
      const double w = turned.L[2][j];
      a += w * m_tracked.L[0][j];
      b += w * m_tracked.L[1][j];
      c += mAxis[j] * storedAxis[j];
    }
    // With the two up axes at right angles the quotient has no value, so the spin is left alone.
    if (c != 0) {
      double angle = std::atan(std::sqrt(a * a + b * b) / c);
      if (angle < 0) angle = 0.7853981633975 - angle;
      if (a > 0) angle = -angle;
      m_spin += float(angle * 57.29577951307855);
    }
  }
  // Further frames within the same tick change neither the spin nor the stored matrix. Storing
  // must follow the comparison, which needs the old matrix.
  if (now != m_trackTick) {
    m_tracked = m;
    m_trackTick = now;
  }
}

void CSmokePuff::Draw(double f) {
  g3roty(m_rotation);
  SmMatrix m;
  // Read after the fixed rotation but before the spin is applied; otherwise the correction would
  // be measured as part of the view's turning and feed back into itself.
  g3getfloatmatrix(&m);
  TrackSpin(m);
  SmMatrix spin;
  // The square lies in the x-z plane, so a turn about y spins it within its own plane.
  smRotY(m_spin, &spin);
  g3multfloatmatrix(&spin);
  const double A = (double(fx::Now() - m_startTick) + f) / fx::Rate();
  const double s = m_halfSize;
  g3setintensity(IntensityAt(A));
  g3color(0, 0, 0);
  g3texbind(g_puffTexture);
  g3setlit(1);
  g3begin();
  fx::Vertex(-s, 0, -s, 0, 0);
  fx::Vertex(s, 0, -s, 1, 0);
  fx::Vertex(s, 0, s, 1, 1);
  fx::Vertex(-s, 0, s, 0, 1);
  g3endpolygon();
}

// ---- CFlash ----

SM_IMPLEMENT_PERSIST(CFlash, CTrail)

namespace {

CSmStrID s_obLBS("obLBS");
int g_blastTexture = 0;
int g_hitTexture = 0;
CSmPropList* g_flashPrototype = nullptr;
ClassStaticsEntry s_flashStatics("CFlash", &CFlash::StaticInit, &CFlash::StaticTerm);

// Both tables are indexed by the age in ticks, 0 to 4; age 5 lies past their end and means
// finished.
const float kFlashScale[5] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
const float kFlashIntensity[5] = {0.6f, 0.2f, 0.4f, 0.6f, 0.8f};

// A world point in an object's axes, relative to its position.
void InAxes(const SmMatrix& m, const double p[3], double out[3]) {
  const double d[3] = {p[0] - m.t[0], p[1] - m.t[1], p[2] - m.t[2]};
  // The rows of L are the object's axes, so each result is the offset's projection on one axis.
  // FromAxes undoes this as long as the axes are perpendicular and of unit length.
  for (int i = 0; i < 3; ++i) out[i] = d[0] * m.L[i][0] + d[1] * m.L[i][1] + d[2] * m.L[i][2];
}
void FromAxes(const SmMatrix& m, const double r[3], double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = m.t[j] + r[0] * m.L[0][j] + r[1] * m.L[1][j] + r[2] * m.L[2][j];
}

}  // namespace

CFlash::~CFlash() = default;

void CFlash::StaticInit() {
  g_blastTexture = g_hitTexture = 0;
  SM_DeletePropList(g_flashPrototype);
  g_flashPrototype = nullptr;
}

void CFlash::StaticTerm() {
  g_blastTexture = g_hitTexture = 0;
  SM_DeletePropList(g_flashPrototype);
  g_flashPrototype = nullptr;
}

void CFlash::LoadTextures() {
  // A slot is taken only when none is held, and the image is defined only if one was obtained, so
  // each flash can call this at its start.
  if (!g_blastTexture && (g_blastTexture = fx::NewTextureSlot()))
    g3texdef(g_blastTexture, 1, "effects/textures/gunblast.tif", 0x2240, 0.0);
  if (!g_hitTexture && (g_hitTexture = fx::NewTextureSlot()))
    g3texdef(g_hitTexture, 4, "effects/textures/gunhit.tif", 0x2240, 0.0);
}

void CFlash::PreloadTextures() {
  LoadTextures();
  FreeTextures();
}

void CFlash::FreeTextures() {
  fx::FreeTextureSlot(&g_blastTexture);
  fx::FreeTextureSlot(&g_hitTexture);
}

SmHandle CFlash::Create(const SmMatrix* m, double pounds, SmHandle owner, uint8_t kind) {
  if (!m) return 0;
  if (!g_flashPrototype) g_flashPrototype = CSmPropList::Parse("(obProto 'CFlash obLBS 1 obNoCollide )");
  if (!g_flashPrototype) return 0;
  // The prototype is shared, so the weight is overwritten for every flash, and before smNewObj,
  // because ProcessCommands takes it from the property list.
  g_flashPrototype->SetProperty(s_obLBS.GetID(), SM_PROP_FLOAT, SmPropValue::Float(float(pounds)));
  const SmHandle handle = smNewObj(m, g_flashPrototype);
  if (handle) smMakeObjLive(handle);
  CGameObject* made = CGameObject::FromHandle(handle);
  if (!made || !made->IsKindOf(&CFlash::s_persistInfo)) return 0;
  auto* flash = static_cast<CFlash*>(made);
  flash->AttachTo(owner);
  flash->m_kind = kind;
  fx::AddSceneFlags(flash->GetSceneObject(), kind ? SMOBJ_BILLBOARD : SMOBJ_TURN_Y);
  // The place is kept in the owner's axes so that Update and Draw can carry the flash along as the
  // owner moves and turns.
  if (CSmObject* o = CSmObject::findAux(owner)) InAxes(o->matrix, m->t, flash->m_relative);
  return handle;
}

void CFlash::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = list->First(); node; node = node->Next()) {
    if (node->Name() == s_obLBS.GetID() && node->Type() == SM_PROP_FLOAT) {
      m_pounds = node->Value().f;
    } else if (node->Name() == s_obInitialize.GetID()) {
      fx::JoinDrawSet(this);
      fx::JoinActiveSet(this);
      m_startTick = fx::Now();
      // Needs obLBS to have come earlier in the list, or the size would be taken from the old
      // weight. Half a pound gives a size of 7 and a draw range of 10500.
      m_size = m_pounds * 14.0f;
      m_age = 0;
      CSmObject* o = GetSceneObject();
      fx::GrowRadius(o, m_size);
      fx::SetRange(o, 1500.0 * m_size);
      LoadTextures();
    }
  }
}

void CFlash::Update(uint8_t* wantsPostUpdate, uint8_t* staysActive) {
  *staysActive = 1;
  CGameObject::Update(wantsPostUpdate, staysActive);
  // A flash without an owner stays where it was made; one whose owner has gone is removed early.
  if (m_owner) {
    CSmObject* owner = CSmObject::findAux(m_owner);
    if (owner && owner->userData) {
      // The owner's whole matrix is taken and only the position replaced, so the flash turns with
      // the owner too.
      SmMatrix m = owner->matrix;
      FromAxes(owner->matrix, m_relative, m.t);
      if (CSmObject* self = GetSceneObject()) self->ResetMatrix(&m);
    } else {
      DetachFromOwner();
      fx::DeleteLater(this);
      return;
    }
  }
  const uint32_t t = fx::Now() - m_startTick;
  // At exactly 5 ticks neither branch runs and the last age stands. Beyond that the age becomes 5,
  // which keeps PreDraw and Draw off the tables while the deletion is pending.
  if (t > 5) {
    m_age = 5;
    DetachFromOwner();
    fx::DeleteLater(this);
  } else if (t < 5) {
    m_age = t;
  }
}

void CFlash::PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) {
  if (m_age < 5) *wantsDraw = *staysInDrawSet = 1;
}

void CFlash::Draw(double f) {
  if (m_age >= 5) return;
  CSmObject* owner = m_owner ? CSmObject::findAux(m_owner) : nullptr;
  CSmObject* self = GetSceneObject();
  if (owner && owner->userData && self) {
    SmMatrix o, m;
    fx::DrawMatrixOf(owner, f, &o);
    fx::DrawMatrixOf(self, f, &m);
    FromAxes(o, m_relative, m.t);
    // Replaces the matrix already applied with one placed from the owner's position at this
    // fraction of the frame, so the flash does not lag behind between ticks. Popping before
    // pushing leaves the stack depth unchanged for the caller.
    g3popmatrix();
    g3pushmatrix();
    g3multfloatmatrix(&m);
  }
  g3color(255, 223, 96);
  g3setlit(0);
  const double s = m_size * kFlashScale[m_age];
  g3setintensity(kFlashIntensity[m_age]);
  if (m_kind) {
    g3texbind(g_hitTexture);
    g3scale(s, s, s);
    if (g3issoftwaredevice()) g3color(255, 243, 175);
    g3begin();
    fx::Vertex(1, 0, -1, 0, 0);
    fx::Vertex(-1, 0, -1, 1, 0);
    fx::Vertex(-1, 0, 1, 1, 1);
    fx::Vertex(1, 0, 1, 0, 1);
    g3endpolygon();
  } else {
    g3texbind(g_blastTexture);
    // The blast is long and thin, along y. One square stands across it near its root and one strip
    // runs along it, each using its own part of the same image.
    g3scale(0.3 * s, s, 0.3 * s);
    g3begin();
    fx::Vertex(-0.25, 0.12, 0.25, 0.5, 0.5);
    fx::Vertex(0.25, 0.12, 0.25, 1, 0.5);
    fx::Vertex(0.25, 0.12, -0.25, 1, 0);
    fx::Vertex(-0.25, 0.12, -0.25, 0.5, 0);
    g3endpolygon();
    g3begin();
    fx::Vertex(-0.25, 0, 0, 1, 1);
    fx::Vertex(0.25, 0, 0, 1, 0.5);
    fx::Vertex(0.25, 1.2, 0, 0.1, 0.5);
    fx::Vertex(-0.25, 1.2, 0, 0.1, 1);
    g3endpolygon();
  }
  // Puts back the state changed above, so later drawing is lit again.
  g3setintensity(0);
  g3setlit(1);
}
