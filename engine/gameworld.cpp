#include "engine/gameworld.h"

#include <cmath>

#include "engine/gameengine.h"
#include "engine/objectservices.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "foundation/tunables.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "scene/smtickrate.h"

SM_IMPLEMENT_PERSIST(CGameWorld, CCommandProcessor)

// Wind state, by index: 0 direction wander d (degrees), 1 its target, 2 the
// tick the target is reached (-1 none), 3 its step per tick; 4 tick of the
// last evaluation + 0.1 (-1 never); 5..7 the last vector, 8 its length; 9
// wind scale; 10 gust, 11 gust target, 12 its tick (-1 none); 13 vertical
// wander v, 14 its target, 15 its tick (-1 none), 16 its step per tick.
// 17..19: the wind of the tick before thermal lift, kept on the top object
// of an assembly for its parts (they run no random processes of their own).

namespace {

const char* const kMaterialNames[CGameWorld::kMaterialCount] = {
    "cement", "glass", "water", "grass", "sand", "rock", "dirt", "mud", "ice",
    "snow", "metal", "rubber", "wood", "treetop", "swamp", "crater", "fire"};

enum { kCement, kGlass, kWater, kGrass, kSand, kRock, kDirt, kMud, kIce, kSnow, kMetal,
       kRubber, kWood, kTreetop, kSwamp, kCrater, kFire };

struct Pair {
  int a, b;
  float value;
};

const Pair kStaticPairs[] = {
    {kCement, kCement, 0.5f}, {kCement, kGlass, 0.2f},  {kCement, kWater, 0.8f},
    {kCement, kGrass, 0.5f},  {kCement, kSand, 0.9f},   {kCement, kDirt, 0.8f},
    {kCement, kMud, 0.9f},    {kCement, kIce, 0.1f},    {kCement, kSnow, 0.2f},
    {kCement, kMetal, 0.5f},  {kCement, kRubber, 0.9f}, {kCement, kWood, 0.8f},
    {kCement, kTreetop, 0.3f}, {kCement, kSwamp, 0.6f}, {kCement, kCrater, 0.9f},
    {kGlass, kGlass, 0.1f},   {kGlass, kWater, 0.0f},   {kGlass, kGrass, 0.3f},
    {kGlass, kMetal, 0.2f},   {kWater, kWater, 0.0f},   {kWater, kMetal, 0.3f},
    {kGrass, kGrass, 0.5f},   {kGrass, kMetal, 0.4f},   {kMetal, kMetal, 0.5f}};

const Pair kSlidingPairs[] = {
    {kCement, kCement, 0.5f}, {kCement, kGlass, 0.2f},  {kCement, kWater, 0.3f},
    {kCement, kGrass, 0.4f},  {kCement, kMetal, 0.5f},  {kCement, kRubber, 0.8f},
    {kGlass, kGlass, 0.1f},   {kGlass, kWater, 0.0f},   {kGlass, kGrass, 0.3f},
    {kGlass, kMetal, 0.2f},   {kWater, kWater, 0.0f},   {kWater, kMetal, 0.3f},
    {kGrass, kGrass, 0.5f},   {kGrass, kMetal, 0.4f},   {kGrass, kRubber, 0.8f},
    {kRock, kRubber, 0.8f},   {kDirt, kRubber, 0.8f},   {kMetal, kMetal, 0.5f},
    {kRubber, kRubber, 0.9f}};

struct Material {
  float restitution, bumpLo, bumpHi;
};

// The rolling resistance of a tyre on each ground material: the force that
// holds back a rolling wheel, as a share of the load it carries (small
// model wheels: about 0.02 on a paved strip, 0.08 on mown grass; soft and
// loose ground more).
const float kRollingResistance[CGameWorld::kMaterialCount] = {
    0.02f,  // cement
    0.01f,  // glass
    0.3f,   // water
    0.08f,  // grass
    0.2f,   // sand
    0.03f,  // rock
    0.06f,  // dirt
    0.25f,  // mud
    0.01f,  // ice
    0.15f,  // snow
    0.015f, // metal
    0.02f,  // rubber
    0.02f,  // wood
    0.3f,   // treetop
    0.3f,   // swamp
    0.1f,   // crater
    0.1f};  // fire

const Material kMaterials[CGameWorld::kMaterialCount] = {
    {0.1f, 0.0007f, 0.0025f}, {0.8f, 0.0001f, 0.0002f}, {-0.7f, 0.003f, 0.004f},
    {0.01f, 0.001f, 0.004f},  {0.005f, 0.001f, 0.003f}, {0.7f, 0.002f, 0.004f},
    {0.015f, 0.001f, 0.003f}, {0.002f, 0.002f, 0.0025f}, {0.6f, 0.0001f, 0.0002f},
    {0.1f, 0.0001f, 0.0002f}, {0.04f, 0.001f, 0.003f},  {0.9f, 0.001f, 0.0015f},
    {0.04f, 0.002f, 0.003f},  {-0.3f, 0.002f, 0.003f},  {-0.2f, 0.002f, 0.003f},
    {0.2f, 0.002f, 0.004f},   {0.0f, 0.0f, 0.0f}};

struct FrictionTables {
  float mus[CGameWorld::kMaterialCount][CGameWorld::kMaterialCount];
  float muk[CGameWorld::kMaterialCount][CGameWorld::kMaterialCount];
  FrictionTables() {
    for (auto& row : mus)
      for (float& v : row) v = 0.7f;
    for (auto& row : muk)
      for (float& v : row) v = 0.7f;
    for (const Pair& p : kStaticPairs) mus[p.a][p.b] = mus[p.b][p.a] = p.value;
    for (const Pair& p : kSlidingPairs) muk[p.a][p.b] = muk[p.b][p.a] = p.value;
  }
};

const FrictionTables& Friction() {
  static const FrictionTables tables;
  return tables;
}

const double kDensity[12] = {0.00274,  0.002376, 0.002047, 0.001755, 0.001496, 0.001267,
                             0.001066, 0.000891, 0.000738, 0.000587, 0.000462, 0.000364};

// The wind tunables. GenericTunable finds a value already in the list (read
// from "data.txt") before it adds its default, so the user's values stay.
GenericTunable s_gustProbability("GustProbability", 0.5f);
GenericTunable s_minGustRampUp("MinGustRampUp", 0.15f);
GenericTunable s_maxGustRampUp("MaxGustRampUp", 1.0f);
GenericTunable s_minGustRampDown("MinGustRampDown", 0.25f);
GenericTunable s_maxGustRampDown("MaxGustRampDown", 1.3f);
GenericTunable s_windDirProb("WindDirProb", 0.5f);
GenericTunable s_windDirAmplitude1("WindDirAmplitude1", 0.1f);
GenericTunable s_windDirAmplitude2("WindDirAmplitude2", 0.3f);
GenericTunable s_windDirAmplitude3("WindDirAmplitude3", 0.15f);
GenericTunable s_windDirNoiseAmplitude("WindDirNoiseAmplitude", 0.6f);
GenericTunable s_windDirRate("WindDirRate", 40.0f);
GenericTunable s_windDirMaxDeviation("WindDirMaxDeviation", 15.0f);
GenericTunable s_windVertGustMaxDeviation("WindVertGustMaxDeviation", 0.1f);
GenericTunable s_windVertGustAmplitude1("WindVertGustAmplitude1", 0.1f);
GenericTunable s_windVertGustAmplitude2("WindVertGustAmplitude2", 0.3f);
GenericTunable s_windVertGustAmplitude3("WindVertGustAmplitude3", 0.15f);
GenericTunable s_windVertGustNoiseAmplitude("WindVertGustNoiseAmplitude", 0.6f);
GenericTunable s_windVertGustNoiseRate("WindVertGustNoiseRate", 0.25f);

GenericTunable* const kTunables[18] = {
    &s_gustProbability,        &s_minGustRampUp,          &s_maxGustRampUp,
    &s_minGustRampDown,        &s_maxGustRampDown,        &s_windDirProb,
    &s_windDirAmplitude1,      &s_windDirAmplitude2,      &s_windDirAmplitude3,
    &s_windDirNoiseAmplitude,  &s_windDirRate,            &s_windDirMaxDeviation,
    &s_windVertGustMaxDeviation, &s_windVertGustAmplitude1, &s_windVertGustAmplitude2,
    &s_windVertGustAmplitude3, &s_windVertGustNoiseAmplitude, &s_windVertGustNoiseRate};

// Working copies of the tunables, refreshed at each wind evaluation.
struct Tunables {
  float gustProbability, minGustRampUp, maxGustRampUp, minGustRampDown, maxGustRampDown;
  float windDirProb, dirAmp[3], dirNoiseAmplitude, dirRate, dirMaxDeviation;
  float vertMaxDeviation, vertAmp[3], vertNoiseAmplitude, vertNoiseRate;
};
Tunables s_tun;

void RefreshTunables() {
  float v[18];
  for (int i = 0; i < 18; ++i) v[i] = kTunables[i]->Get();
  s_tun = {v[0], v[1], v[2], v[3], v[4], v[5], {v[6], v[7], v[8]}, v[9], v[10], v[11],
           v[12], {v[13], v[14], v[15]}, v[16], v[17]};
}

// Oscillators: speed 0..2, vertical 3..5, direction 6..8. Phases and steps
// start afresh for each flight, so that a flight flown after another in the
// same process (a second flight from the screens, a recorded flight played
// back) meets the same wind as the first.
double s_phase[9];
double s_step[9];
double s_speedOsc[3], s_vertOsc[3], s_dirOsc[3];
const double kSpeedAmplitude[3] = {0.1, 0.3, 0.15};
const double kPeriodSpan[3] = {20.0 - 10.0, 6.0 - 4.0, 1.5 - 0.8};
constexpr double kGustWeight = 0.6;
constexpr double kVerticalChance = 0.5;

double s_borderDistance = 26400;

CSmStrID s_windName("wind");

double Draw() { return smRandom16() / 65536.0; }

double Rate() { return smTickRate(1); }

void ResetState(float* s) {
  const float init[CGameWorld::kWindStateSize] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1.0f,
                                                  0, 0, -1, 0, 0, -1, 0, 0, 0, 0};
  for (int i = 0; i < CGameWorld::kWindStateSize; ++i) s[i] = init[i];
}

// A value rounded to float and back. The rounding goes through memory the
// compiler must not look through: g++ 12 at -O2 has been seen to vectorise
// a float conversion away when the converted values are also stored as
// floats beside.
double ToFloat(double x) {
  volatile float f = static_cast<float>(x);
  return f;
}

double Hold(double v, double limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

}  // namespace

ClassStaticsEntry s_worldStatics("CGameWorld", &CGameWorld::StaticInit, nullptr);

CGameWorld::CGameWorld() {
  for (int i = 0; i < kMaterialCount; ++i)
    smSetMaterial(i, static_cast<uint32_t>(smStrings.FindOrInsert(kMaterialNames[i])));
  ResetState(m_windState);
}

CGameWorld::~CGameWorld() = default;

void CGameWorld::StaticInit() {
  s_borderDistance = 26400;
  for (double& phase : s_phase) phase = 0;
  for (GenericTunable* t : kTunables) t->Node();
  RefreshTunables();
  const double r = Rate();
  for (int g = 0; g < 3; ++g)
    for (int k = 0; k < 3; ++k) s_step[g * 3 + k] = Draw() * 2 * M_PI / (kPeriodSpan[k] * r);
}

uint32_t CGameWorld::CurrentTick() const {
  return CGameEngine::m_geDefault ? CGameEngine::m_geDefault->GetTickCounter() : m_ownTick;
}

void CGameWorld::UpdateWinds() {
  const int64_t tick = CurrentTick();
  if (tick == m_lastUpdateTick) return;
  m_lastUpdateTick = tick;
  for (int i = 0; i < 9; ++i) s_phase[i] += s_step[i];
  for (int k = 0; k < 3; ++k) {
    s_speedOsc[k] = kSpeedAmplitude[k] / 2 * m_gustSpeed * (1 + std::sin(s_phase[k]));
    s_vertOsc[k] = std::sin(s_phase[3 + k]) * s_tun.vertAmp[k] * s_tun.vertMaxDeviation;
    s_dirOsc[k] = std::sin(s_phase[6 + k]) * s_tun.dirAmp[k] * s_tun.dirMaxDeviation;
  }
}

CSmPropNode* CGameWorld::GetWindState(SmHandle handle) {
  CSmObject* object = handle ? smResolve(handle) : nullptr;
  if (!object) return nullptr;
  if (!object->properties) object->properties = SM_NewPropList();
  const int32_t name = s_windName.GetID();
  // The state is moved to the front of the list now and then (and so is
  // another much-asked list of the object's), so it is nearly always one of
  // the first two nodes: those are looked at before the list is searched.
  CSmPropNode* node = object->properties->First();
  if (node && node->Name() != name) {
    node = node->Next();
    if (!node || node->Name() != name) node = object->properties->Find(name);
  }
  if (node && node->Type() == SM_PROP_FLOATARRAY && node->Value().array &&
      node->Value().array->count >= kWindStateSize)
    return node;
  float init[kWindStateSize];
  ResetState(init);
  SmPropArray* a = SmPropArray::Make(init, kWindStateSize);
  if (node)
    node->SetValue(SM_PROP_FLOATARRAY, SmPropValue::Array(a));
  else
    node = object->properties->AddProperty(name, SM_PROP_FLOATARRAY, SmPropValue::Array(a));
  SmPropArray::Free(a);
  MovePropToFront(object->properties, node);
  return node;
}

bool MovePropToFront(CSmPropNode* list, CSmPropNode* node) {
  return list && node && list->MoveToFront(node);
}

double CGameWorld::ChancePerTick(double chance, double R) {
  if (R == kWindReferenceRate || !(chance > 0) || chance >= 1) return chance;
  return 1.0 - std::pow(1.0 - chance, kWindReferenceRate / R);
}

double CGameWorld::GetWind(SmHandle handle, double out[3], int steadyDirection, bool borderPush) {
  const uint32_t T = CurrentTick();
  float* s = m_windState;
  CSmObject* object = handle ? smResolve(handle) : nullptr;
  CSmObject* top = nullptr;
  double push[2] = {0, 0};
  bool pushed = false;
  if (object) {
    top = object->GetRoot();
    if (top == object) top = nullptr;
    if (borderPush) {
      const SmMatrix* m = object->GetPrevMatrix();
      if (!m) m = object->GetMatrix();
      const double B = s_borderDistance;
      const double R = Rate();
      for (int i = 0; i < 2; ++i) {
        const double x = m->t[i];
        if (x > B) {
          push[i] = (B - x) * 0.1 / R;
          pushed = true;
        } else if (x < -B) {
          push[i] = (-B - x) * 0.1 / R;
          pushed = true;
        }
      }
    }
    CSmPropNode* node = GetWindState(handle);
    if (T % 16 == 0) MovePropToFront(object->properties, node);
    s = node->Value().array->floats();
  }
  // The top object's state: its random processes make the wind of the
  // whole assembly.
  float* ts = nullptr;
  if (top)
    if (CSmPropNode* topNode = GetWindState(top->handle)) ts = topNode->Value().array->floats();
  // The state is the object's memo of the tick: the first question of a
  // tick evaluates the wind and stores it (5..8, stamped with the tick in
  // 4); every question of the tick, the first included, is answered from
  // what is stored, so all callers get the same vector.
  if (static_cast<int64_t>(s[4]) != static_cast<int64_t>(T)) {
    double fresh[3];
    if (ts) {
      // A part: the assembly's wind of this tick (evaluated on the top
      // object when nobody asked yet), at the part's own position.
      if (static_cast<int64_t>(ts[4]) != static_cast<int64_t>(T)) {
        double own[3];
        Evaluate(ts, T, Rate(), steadyDirection, own);
        AddThermalLift(top, ts, own);
      }
      for (int i = 0; i < 3; ++i) fresh[i] = ts[17 + i];
      s[4] = static_cast<float>(T + 0.1);
      StoreAnswer(s, fresh);
    } else {
      Evaluate(s, T, Rate(), steadyDirection, fresh);
    }
    if (object) AddThermalLift(object, s, fresh);
  }
  double m = s[9];
  if (ts && ts[9] != 1.0f) m = ts[9];
  const double length = s[8];
  for (int i = 0; i < 3; ++i) out[i] = s[5 + i] * m;
  if (pushed) {
    out[0] += push[0];
    out[1] += push[1];
    return std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  }
  return m * length;
}

void CGameWorld::StoreAnswer(float* s, const double out[3]) {
  s[5] = static_cast<float>(out[0]);
  s[6] = static_cast<float>(out[1]);
  s[7] = static_cast<float>(out[2]);
  s[8] = static_cast<float>(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]));
}

void CGameWorld::AddThermalLift(CSmObject* object, float* s, double out[3]) {
  if (!object || !GetGameObjectServices().thermalLift) return;
  double position[3];
  const SmMatrix* m = object->GetPrevMatrix();
  if (!m) m = object->GetMatrix();
  for (int i = 0; i < 3; ++i) position[i] = m->t[i];
  double lift[3] = {0, 0, 0};
  if (!GetGameObjectServices().thermalLift(position, lift)) return;
  for (int i = 0; i < 3; ++i) out[i] = ToFloat(out[i] + lift[i]);
  StoreAnswer(s, out);
}

void CGameWorld::Evaluate(float* s, uint32_t T, double R, int steadyDirection, double out[3]) {
  RefreshTunables();
  UpdateWinds();
  // Direction wander.
  double d = s[0];
  if (s[2] != -1 && T <= static_cast<uint32_t>(s[2])) {
    if (T == static_cast<uint32_t>(s[2])) {
      d = s[1];
      s[2] = -1;
    } else {
      d = s[0] + s[3];
    }
  }
  const double maxDev = s_tun.dirMaxDeviation;
  d = Hold(d, maxDev);
  if (Draw() < ChancePerTick(s_tun.windDirProb, R)) {
    const double target = Draw() * 2 * maxDev - maxDev;
    s[1] = static_cast<float>(target);
    const double t = s_tun.dirRate != 0 ? std::fabs(target - d) / s_tun.dirRate : 0;
    const double end = T + (t + Draw() * t) * R;
    s[2] = static_cast<float>(end);
    s[3] = end != T ? static_cast<float>((target - d) / (end - T)) : 0.0f;
  }
  s[0] = static_cast<float>(d);
  const double delta = s_tun.dirNoiseAmplitude * d + s_dirOsc[0] + s_dirOsc[1] + s_dirOsc[2];

  // Gust.
  double g = 0;
  if (s[12] != -1 && T <= static_cast<uint32_t>(s[12])) {
    if (T == static_cast<uint32_t>(s[12])) {
      g = s[11];
      if (g > 0) {
        s[11] = 0;
        s[12] = static_cast<float>(
            T + (s_tun.minGustRampDown + Draw() * (s_tun.maxGustRampDown - s_tun.minGustRampDown)) * R);
      }
    } else {
      g = s[10] + (s[11] - s[10]) / (s[12] - T);
    }
  }
  s[10] = static_cast<float>(g);
  if (Draw() < ChancePerTick(s_tun.gustProbability, R)) {
    s[11] = static_cast<float>(Draw() * m_gustSpeed);
    s[12] = static_cast<float>(
        T + (s_tun.minGustRampUp + Draw() * (s_tun.maxGustRampUp - s_tun.minGustRampUp)) * R);
  }
  s[4] = static_cast<float>(T + 0.1);
  const double S = m_windSpeed + s_speedOsc[0] + s_speedOsc[1] + s_speedOsc[2] + kGustWeight * g;

  // Vertical wander.
  double v = s[13];
  if (s[15] != -1 && T <= static_cast<uint32_t>(s[15])) {
    if (T == static_cast<uint32_t>(s[15])) {
      v = s[14];
      s[15] = -1;
    } else {
      v = s[13] + s[16];
    }
  }
  const double maxVert = s_tun.vertMaxDeviation;
  v = Hold(v, maxVert);
  if (Draw() < ChancePerTick(kVerticalChance, R)) {
    const double target = Draw() * 2 * maxVert - maxVert;
    s[14] = static_cast<float>(target);
    const double t = s_tun.vertNoiseRate != 0 ? std::fabs(target - v) / s_tun.vertNoiseRate : 0;
    const double end = T + (t + Draw() * t) * R;
    s[15] = static_cast<float>(end);
    s[16] = end != T ? static_cast<float>((target - v) / (end - T)) : 0.0f;
  }
  s[13] = static_cast<float>(v);

  double theta = m_windDirection + 180.0;
  if (steadyDirection != 1) theta += delta;
  theta *= M_PI / 180.0;
  // The vector as the state keeps it (floats), so a second question in
  // the tick gets exactly the same answer.
  const float vx = static_cast<float>(std::sin(theta) * S);
  const float vy = static_cast<float>(std::cos(theta) * S);
  const float vz = static_cast<float>(v * S);
  s[5] = s[17] = vx;
  s[6] = s[18] = vy;
  s[7] = s[19] = vz;
  out[0] = ToFloat(vx);
  out[1] = ToFloat(vy);
  out[2] = ToFloat(vz);
  s[8] = static_cast<float>(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]));
}

double CGameWorld::GetAirDensity(double altitude) {
  const double x = (altitude + 5000) * 0.0002;
  long i = static_cast<long>(x);
  if (i < 0) i = 0;
  if (i > 10) i = 10;
  const double f = x - std::floor(x);
  return kDensity[i] + f * (kDensity[i + 1] - kDensity[i]);
}

int CGameWorld::CheckMaterial(int m) {
  if (m >= 0 && m < kMaterialCount) return m;
  static bool logged = false;
  if (!logged) {
    logged = true;
    debug_message("Surface material %d is not known; cement is used", m);
  }
  return kDefaultMaterial;
}

void CGameWorld::GetSurfaceFriction(int a, int b, double* staticFriction, double* slidingFriction,
                                    double* restitution) {
  a = CheckMaterial(a);
  b = CheckMaterial(b);
  const FrictionTables& t = Friction();
  if (staticFriction) *staticFriction = t.mus[a][b];
  if (slidingFriction) *slidingFriction = t.muk[a][b];
  if (restitution)
    *restitution = std::fmin(kMaterials[a].restitution, kMaterials[b].restitution);
}

double CGameWorld::GetRollingResistance(int m) { return kRollingResistance[CheckMaterial(m)]; }

void CGameWorld::RandomMaterialValue(int m, double* out) {
  m = CheckMaterial(m);
  const double u = Draw();
  if (out) *out = kMaterials[m].bumpLo + u * (kMaterials[m].bumpHi - kMaterials[m].bumpLo);
}

void CGameWorld::LoadBorderWinds(const CSmPropList* list) {
  const CSmPropNode* first = list ? list->First() : nullptr;
  if (first && first->Type() == SM_PROP_FLOAT) s_borderDistance = first->Value().f * 5280.0;
}

void CGameWorld::LoadBorderWinds() {
  CSmPropList* list = nullptr;
  if (CGameEngine::m_geDefault &&
      CGameEngine::m_geDefault->GetGlobalPropList(&list, smStrings.FindOrInsert("BorderWinds")))
    LoadBorderWinds(list);
}

double CGameWorld::GetBorderWindsDistance() { return s_borderDistance; }
