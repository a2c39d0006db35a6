/*
 * Works out where five kinds of camera stand and look, and hands the resulting eye matrix to a
 * scene channel. SetObject binds a view to its place, ProcessCommands turns key and stick
 * properties into member state, and Update turns that state into m_eye and clears m_changed. The
 * tower and drop cameras share the zoom helpers and lead their aim by the model's velocity, while
 * the slew camera integrates its own position and can also fire test weapons. Remembered slew
 * speed, saved fog and saved far clip are static, so all slew views share them. The slew speed
 * steps are refreshed in Update, which therefore has to run between key presses for the speeds to
 * build up as intended.
 */
#include "views/sceneviews.h"

#include <algorithm>
#include <cmath>

#include "engine/flightparts.h"
#include "engine/gameengine.h"
#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "flight/vehicle.h"
#include "environment/explosion.h"
#include "environment/scenery.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smcollide.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobject.h"
#include "views/soundprocessor.h"
#include "views/viewcommands.h"
#include "weapons/crewpos.h"
#include "weapons/ordnance.h"
#include "weapons/tracer.h"

namespace {

constexpr uint32_t kZoomIn = 0x400, kZoomOut = 0x800;
// Slew angles are kept in 1/65536 turns.
constexpr double kUnitsToDegrees = 0.005493164;

// The zoom keys of the tower and the drop camera: a held key multiplies or
// divides the field of view by `change` each frame, within the limits.
// True when the zoom changed.
bool StepZoom(uint32_t flags, double change, double low, double high, double* zoom) {
  // With a change of 0.85 a held key takes a zoom of 1.0 to 0.85, then 0.7225, and reaches a lower
  // limit of 0.025 on the 23rd frame. A held key reports a change even when the zoom already sits
  // at its limit.
  bool changed = false;
  if (flags & kZoomIn) *zoom = std::max(*zoom * change, low), changed = true;
  if (flags & kZoomOut) *zoom = std::min(*zoom / change, high), changed = true;
  return changed;
}

// The zoom bits from a command list's held zoom keys; true for inpViewCenter.
bool ZoomCommands(CSmPropList* commands, uint32_t* flags) {
  // Held keys arrive as float properties and the centre key as an integer, so the type is tested
  // before the name. Just the bit of a key found in the list is rewritten; a key that is absent
  // keeps its state from earlier calls.
  bool centre = false;
  if (!commands) return false;
  using namespace viewcmd;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsFloat(node)) {
      if (name == strid_inpViewZoomIn.GetID()) *flags = CameraFlagBit(*flags, kZoomIn, Held(node));
      else if (name == strid_inpViewZoomOut.GetID()) *flags = CameraFlagBit(*flags, kZoomOut, Held(node));
    } else if (IsInteger(node) && name == strid_inpViewCenter.GetID()) {
      centre = true;
    }
  }
  return centre;
}

// A watched model that resolves and is not hidden; null otherwise (a stale
// handle is cleared).
CSmObject* Watched(SmHandle* handle) {
  // Callers pass their own member, so clearing a stale handle saves later lookups. A hidden model
  // also gives null, but its handle is kept and the camera takes it up again once it is shown.
  CSmObject* object = *handle ? CSmObject::findAux(*handle) : nullptr;
  if (!object || !object->userData) {
    *handle = 0;
    return nullptr;
  }
  return (object->flags & SMOBJ_HIDDEN) ? nullptr : object;
}

// The aim point on a model: its position of the previous frame led by its
// velocity over 1.25 ticks.
void LeadPoint(CSmObject* model, double out[3]) {
  // Needs a model with userData, which Watched guarantees. A model at x = 100 moving 10 per tick
  // along x gives an aim point of 112.5.
  const SmMatrix* m = model->GetPrevMatrix();
  double v[3] = {0, 0, 0};
  static_cast<CGameObject*>(model->userData)->GetVelocity(v);
  for (int c = 0; c < 3; ++c) out[c] = m->t[c] + v[c] * 1.25;
}

SM_DECLARE_STRID(obCamPt);
SM_DEFINE_STRID(obCamPt);
SM_DECLARE_STRID(obCamPtList);
SM_DEFINE_STRID(obCamPtList);

}  // namespace

// ---- CCamPointView ----------------------------------------------------------

bool CCamPointView::SetObject(SmHandle object, int) {
  // Compared before m_object is overwritten: binding the same object again keeps the chosen camera
  // point, another object starts at the first. An index beyond a list that has become shorter also
  // returns to 0.
  const bool other = object != m_object;
  m_object = m_lookAt = object;
  smSetIdentity(&m_eye);
  m_points.clear();
  CSmObject* scene = object ? CSmObject::findAux(object) : nullptr;
  auto* game = scene ? static_cast<CGameObject*>(scene->userData) : nullptr;
  if (game && dynamic_cast<CVehicle*>(game) && scene->properties) {
    SmPropValue value;
    if (SM_GetProperty(scene->properties, strid_obCamPtList.GetID(), &value) == SM_PROP_LIST) ReadList(value.list);
  }
  // Without camera points the channel keeps its last eye: the picture
  // stays as it was rather than looking out of the object's middle.
  if (game && !m_points.empty()) CameraAttachChannel(m_channel, object, 0);
  m_zoom = 1.0;
  if (other || m_index >= m_points.size()) m_index = 0;
  return true;
}

// Appends to m_points and leaves clearing to SetObject. Nested lists are walked recursively, so
// points at any depth end up in one flat sequence. An incomplete triple at the end is dropped: 7
// floats give two points.
void CCamPointView::ReadList(const CSmPropNode* list) {
  for (CSmPropNode* node = SM_FirstPropRef(list); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (name == strid_obCamPt.GetID() && node->Type() == SM_PROP_FLOATARRAY && node->Value().array) {
      const SmPropArray* a = node->Value().array;
      for (int32_t i = 0; i + 2 < a->count; i += 3)
        m_points.push_back({{double(a->floats()[i]), double(a->floats()[i + 1]), double(a->floats()[i + 2])}});
    } else if (name == strid_obCamPtList.GetID() && node->Type() == SM_PROP_LIST) {
      ReadList(node);
    }
  }
}

void CCamPointView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  using namespace viewcmd;
  // Up steps on for every held value it receives and wraps round: with three points, index 2 goes
  // back to 0. With no points the index stays at 0.
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsInteger(node) && name == strid_inpViewCenter.GetID()) {
      m_zoom = 1.0;
      m_index = 0;
    } else if (IsFloat(node) && name == strid_inpViewUp.GetID() && Held(node)) {
      if (++m_index >= m_points.size()) m_index = 0;
    }
  }
  // The command list may carry camera points of its own; they are added behind those already read
  // from the vehicle.
  ReadList(commands);
}

void CCamPointView::Update(const double*) {
  if (ResolveGame(&m_object) && !m_points.empty()) {
    // Checked again because the index is used directly as a subscript below.
    if (m_index >= m_points.size()) m_index = 0;
    smSetIdentity(&m_eye);
    for (int c = 0; c < 3; ++c) m_eye.t[c] = m_points[m_index].p[c];
    // Comes after the translation has been written by hand, so that the matrix kind is set for the
    // finished matrix.
    smSetMatrixKind(&m_eye);
    if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
  }
  m_changed = 0;
}

// ---- CSlewView --------------------------------------------------------------

double CSlewView::s_speed = 0.0;
// Both steps are derived in Update, s_halfStep from the frame rate and s_speedStep from the
// current speed; Move and the stop key merely read them.
double CSlewView::s_halfStep = 0.0;
double CSlewView::s_speedStep = 0.0;
// While this is 1 the saved fog values are not in use; ToggleFog fills them before it sets the
// switch to 0.
uint8_t CSlewView::s_fogSwitch = 1;
double CSlewView::s_savedFogNear = 0.0, CSlewView::s_savedFogFar = 0.0;
int32_t CSlewView::s_savedFogMode = 0;
uint8_t CSlewView::s_savedFogColour[3] = {0, 0, 0};
float CSlewView::s_savedFarClip = 0.0f;

namespace {

// The fog and the far clip are moved out to a thousand miles.
constexpr double kFarAway = 5280000.0;

}  // namespace

// Forgets the saved state without putting it back: the fog in force and the engine's configured
// far clip stay as they are.
void CSlewView::ResetFogAndFarClip() {
  s_fogSwitch = 1;
  s_savedFarClip = 0.0f;
}

CSlewView::CSlewView(const char* name) : CCameraView(name) {}

// Ignores the object, since this camera is bound to none: the channel gets an identity matrix and
// no object, which leaves the eye in world axes. Clearing m_axis makes the next slew key start
// from the remembered speed.
bool CSlewView::SetObject(SmHandle, int) {
  m_reset = 1;
  m_axis = 0;
  if (m_channel) {
    SmMatrix identity;
    smSetIdentity(&identity);
    smSetChanMatrix(m_channel, &identity, true);
    smSetChanEyeMatrix(m_channel, &m_eye, true);
    smSetChanObj(m_channel, 0, 0);
  }
  m_zoom = 1.0;
  return true;
}

// Setting both flags makes the next Update pass the new eye to the channel as a reset rather than
// as a continued movement.
void CSlewView::SetPosition(const double position[3]) {
  for (int c = 0; c < 3; ++c) m_position[c] = position[c];
  m_changed = 1;
  m_reset = 1;
}

void CSlewView::FaceAlong(const double direction[3]) {
  const double h = std::hypot(direction[0], direction[1]);
  // Written as a negation so that a NaN length is refused as well as a vertical or zero direction.
  // It also protects the division by h below.
  if (!(h > 1e-9)) return;
  // The heading whose turn takes the camera's forward axis (its second
  // row) onto the direction: one of the two signs of the angle from north.
  const double angle = std::atan2(direction[0], direction[1]) * 180.0 / M_PI;
  // The value along is the cosine between the turned forward axis and the direction, so -2 lies
  // below any result and the first candidate is taken. For a direction along x the candidates are
  // 90 and -90 degrees, and the one giving 1 wins.
  double best = -2.0, chosen = 0.0;
  for (double degrees : {angle, -angle}) {
    SmMatrix turn;
    smRotZ(degrees, &turn);
    const double along = (turn.L[1][0] * direction[0] + turn.L[1][1] * direction[1]) / h;
    if (along > best) best = along, chosen = degrees;
  }
  // Degrees become slew units here: 90 degrees are about 16384.
  m_heading = chosen / kUnitsToDegrees;
  m_pitch = m_roll = 0.0;
  m_changed = 1;
}

void CSlewView::GetVelocity(double out[3]) const {
  for (int c = 0; c < 3; ++c) out[c] = m_velocity[c];
}

// Starts, changes or redirects the movement. With s_speed at 0.5 the first press gives 0.5 and
// Update then makes the step 0.25, so the same key gives 0.75 and the opposite key 0.25. A key for
// another axis keeps the size of the speed and takes its own sign. Presses between two updates all
// use the same step.
void CSlewView::Move(int axis, double sign) {
  if (m_axis == 0) {
    m_axis = axis;
    m_speed = sign * s_speed;
  } else if (m_axis == axis) {
    // The remembered speed follows what the pilot settles on. Slowing down stores the step, which
    // is half the speed at the last update; speeding up raises it once half the new speed exceeds
    // it, so 1.125 replaces 0.5 by 0.5625.
    m_speed += sign * s_speedStep;
    if (m_speed * sign < 0.0) {
      s_speed = s_speedStep;
    } else if (std::fabs(m_speed) * 0.5 > s_speed) {
      s_speed = std::fabs(m_speed) * 0.5;
    }
  } else {
    m_speed = sign * std::fabs(m_speed);
    m_axis = axis;
  }
}

void CSlewView::ProcessCommands(CSmPropList* commands) {
  if (!commands) return;
  using namespace viewcmd;
  for (CSmPropNode* node = SM_FirstPropRef(commands); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (IsFloat(node)) {
      // Stick values are stored, not applied, and stay in force until the next one arrives; Update
      // turns them into heading, pitch and bank.
      if (name == strid_inpStickXAnalog.GetID()) m_yawInput = double(node->Value().f) * 50.0;
      else if (name == strid_inpStickYAnalog.GetID()) m_pitchInput = double(node->Value().f) * 50.0;
      else if ((name == strid_inpFireGuns.GetID() || name == strid_inpFireMainWeapon.GetID()) &&
               std::fabs(node->Value().f) >= 1.0f)
        Shoot();
      // A float property ends here, so the slew and weapon keys below respond to integer
      // properties alone.
      continue;
    }
    if (!IsInteger(node)) continue;
    if (name == strid_inpSlewForward.GetID()) Move(2, 1.0);
    else if (name == strid_inpSlewBackward.GetID()) Move(2, -1.0);
    else if (name == strid_inpSlewRight.GetID()) Move(1, 1.0);
    else if (name == strid_inpSlewLeft.GetID()) Move(1, -1.0);
    else if (name == strid_inpSlewUp.GetID()) Move(3, 1.0);
    else if (name == strid_inpSlewDown.GetID()) Move(3, -1.0);
    else if (name == strid_inpSlewStop.GetID()) {
      m_speed = 0.0;
      m_axis = 0;
      // Stopping also caps the remembered speed at 20 ft per second, which is 1.0 per update at 20
      // frames a second. After a fast flight the next press therefore starts gently.
      s_speed = std::min(s_speed, 2.0 * s_halfStep);
    } else if (name == strid_inpSelectBombs.GetID()) m_weaponKind = 0;
    else if (name == strid_inpSelectRockets.GetID()) m_weaponKind = 1;
    else if (name == strid_inpSelectBombBays.GetID()) m_weaponKind = 2;
    else if (name == strid_inpMasterWeaponsArm.GetID()) m_weaponKind = 3;
    else if (name == strid_inpWeaponsRelease.GetID()) Release();
    else if (name == strid_inpCrewEject.GetID()) m_heavy = !m_heavy;
    else if (name == strid_inpSlewToggleFog.GetID()) ToggleFog();
    else if (name == strid_inpSlewIncreaseFarClip.GetID()) IncreaseFarClip();
    else if (name == strid_inpSlewDecreaseFarClip.GetID()) DecreaseFarClip();
  }
}

namespace {

// Yields 0 when there is no engine or no player, so shots and explosions can still be made without
// an owner.
int32_t SlewPlayerId() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  CFlightPlayer* player = engine ? engine->GetPlayer() : nullptr;
  return player ? player->GetPlayerID() : 0;
}

// The length of a frame in seconds. A rate of zero or less counts as 1, which avoids dividing by
// zero.
double SlewTickLength() {
  const int rate = smGetFrameRate();
  return 1.0 / double(rate > 0 ? rate : 1);
}

}  // namespace

void CSlewView::Shoot() {
  // A speed per second turned into one per tick: at 20 frames a second 2900 becomes 145. The
  // second row of the eye matrix is the view direction.
  const double v = 2900.0 * SlewTickLength();
  const double velocity[3] = {v * m_eye.L[1][0], v * m_eye.L[1][1], v * m_eye.L[1][2]};
  const double drag[3] = {0, 0, 0};
  const SmHandle tracer =
      CTracer::Create(m_eye, velocity, drag, 0.106f, m_heavy ? 0.5f : 0.0f, true, SlewPlayerId(), 0, 0);
  m_lastShot = tracer;
  CSoundProcessor* sounds = CSoundProcessor::GetInstance();
  if (!sounds) return;
  CSoundHandle* handle = sounds->FindHandle(m_soundId);
  // The handle is looked up by number on every shot and made anew if the processor no longer has
  // it, so no pointer is kept between shots.
  if (!handle) {
    m_soundId = CreateSoundHandle(0);
    handle = sounds->FindHandle(m_soundId);
    if (!handle) return;
    // The tracer that serves as sound source soon disappears. With the distance flag off, the
    // processor's tick does not destroy this handle when its source is gone, and it can be reused
    // for the next shot.
    handle->SetDistanceLevel(false);
    handle->SetPanDoppler(false);
    handle->LoadDefinition(nullptr, SM_StrToID("sndMG1"), true);
  }
  // Shots alternate: one that finds the sound still playing stops it, the next starts it again
  // with the new tracer as source.
  if (handle->IsPlaying()) handle->Stop();
  else handle->Play(tracer);
}

// Kinds 0 and 1 create a store that flies on by itself, kinds 2 and 3 set off a burst at once. The
// heavy switch does not scale evenly: a bomb goes from 250 to 500 pounds, a rocket's warhead from
// 50 to 150, a plain explosion from 50 to 500 and flak from 5 to 10.
void CSlewView::Release() {
  if (m_weaponKind == 0 || m_weaponKind == 1) {
    // A bomb or a rocket 10 ft ahead along the view direction, carried
    // along at half the camera's speed while it moves forward or back.
    const bool bomb = m_weaponKind == 0;
    SmMatrix at = m_eye;
    // Moves a copy of the eye, so the store keeps the camera's attitude and starts clear of the
    // camera itself.
    for (int i = 0; i < 3; ++i) at.t[i] += 10.0 * at.L[1][i];
    const double pounds = bomb ? (m_heavy ? 500.0 : 250.0) : (m_heavy ? 300.0 : 150.0);
    const float warhead = bomb ? (m_heavy ? 250.0f : 125.0f) : (m_heavy ? 150.0f : 50.0f);
    const SmHandle h = COrdnance::Create(nullptr, at, pounds, warhead, SM_StrToID(bomb ? "Bomb" : "Rocket"),
                                         SM_StrToID(bomb ? "mk82" : "rocket"));
    CGameObject* store = CGameObject::FromHandle(h);
    if (!store) return;
    m_lastRelease = h;
    // A rocket collides only once let go; this one is made free, so it
    // would fall through the ground.
    if (auto* ordnance = dynamic_cast<COrdnance*>(store)) ordnance->CollideAfter(0.1f);
    if (CInertia* body = store->GetInertia()) {
      const double velocity[3] = {0.0, m_axis == 2 ? std::fabs(m_speed) * 0.5 : 0.0, 0.0};
      body->SetVelocity(velocity);
    }
    return;
  }
  // 200 ft along the view direction (the eye's second axis).
  double ahead[3] = {double(m_eye.L[1][0]), double(m_eye.L[1][1]), double(m_eye.L[1][2])};
  const double n = smLength3(ahead);
  // Guards the division that stretches the direction to 200 ft.
  if (n <= 0.0) return;
  for (double& a : ahead) a = a / n * 200.0;
  const bool flak = m_weaponKind == 3;
  const float pounds = flak ? (m_heavy ? 10.0f : 5.0f) : (m_heavy ? 500.0f : 50.0f);
  SmHandle out = 0;
  // The flak flag of the burst; a plain explosion has none.
  CExplosion::Create(&out, float(m_position[0] + ahead[0]), float(m_position[1] + ahead[1]),
                     float(m_position[2] + ahead[2]), pounds, SlewPlayerId(), flak ? 1 : 0,
                     1.0f);
}

void CSlewView::ToggleFog() {
  if (s_fogSwitch) {
    // The current fog has to be read before it is replaced, because these values are what the next
    // toggle restores. The near distance stays and the far one moves out, which thins the fog over
    // any normal viewing distance.
    s_savedFogMode = g3getfogmode();
    g3getfogrange(&s_savedFogNear, &s_savedFogFar);
    g3getfogcolor(s_savedFogColour);
    g3fog(s_savedFogNear, kFarAway, 1, s_savedFogColour[0], s_savedFogColour[1], s_savedFogColour[2]);
  } else {
    g3fog(s_savedFogNear, s_savedFogFar, s_savedFogMode, s_savedFogColour[0], s_savedFogColour[1],
          s_savedFogColour[2]);
  }
  s_fogSwitch = !s_fogSwitch;
}

void CSlewView::IncreaseFarClip() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine) return;
  // A reference into the engine's configuration, so the assignment below takes effect there. Zero
  // means that nothing is saved; the test keeps a second press from overwriting the saved distance
  // with the enlarged one.
  float& farClip = engine->GetConfiguration().m_fFarClip;
  if (s_savedFarClip == 0.0f) s_savedFarClip = farClip;
  farClip = float(kFarAway);
  m_zoom = 1.0;
}

// Does nothing unless an increase came before. Setting the saved value back to 0 lets the next
// increase record the distance afresh.
void CSlewView::DecreaseFarClip() {
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (!engine || s_savedFarClip == 0.0f) return;
  engine->GetConfiguration().m_fFarClip = s_savedFarClip;
  s_savedFarClip = 0.0f;
  m_zoom = 1.0;
}

void CSlewView::Update(const double*) {
  const double rate = std::max(1, smGetFrameRate());
  // Ten feet per second, expressed per update: 0.5 at 20 frames a second.
  s_halfStep = 10.0 / rate;
  s_speedStep = std::fabs(m_speed * 0.5);
  // The first update gives the remembered speed its starting value. The floor of 0.001 keeps it
  // from shrinking so far that a slew key would hardly move the camera.
  if (s_speed == 0.0) s_speed = s_halfStep;
  if (std::fabs(s_speed) < 0.001) s_speed = 0.001;

  // Dividing by the rate makes the turn independent of it: a stick value of 1.0 is stored as 50
  // and turns the camera by about 39 degrees a second.
  m_heading -= (20.0 / rate) * m_yawInput * 7.1666667;
  m_pitch += (20.0 / rate) * m_pitchInput * 7.1666667;
  // The bank is not accumulated but follows the stick directly, so it returns to level when the
  // stick is centred. A stick value of 1.0 banks by about 23.4 degrees.
  m_roll = m_yawInput * 85.333333;

  SmMatrix roll, pitch, heading, rp, R;
  smRotY(m_roll * kUnitsToDegrees, &roll);
  smRotX(m_pitch * kUnitsToDegrees, &pitch);
  smRotZ(m_heading * kUnitsToDegrees, &heading);
  // The order roll, pitch, heading matters, because rotations do not commute; another order would
  // mix bank into heading.
  smCompose(&roll, &pitch, &rp);
  smCompose(&rp, &heading, &R);
  // Axes count from 1, with 0 for standing still, hence the row m_axis - 1. The rows are those of
  // the new attitude, so the movement follows a turn within the same frame.
  if (m_axis >= 1 && m_axis <= 3)
    for (int c = 0; c < 3; ++c) m_position[c] += m_speed * double(R.L[m_axis - 1][c]);

  m_eye = R;
  for (int c = 0; c < 3; ++c) m_eye.t[c] = m_position[c];
  smSetMatrixKind(&m_eye);
  if (m_channel) {
    smSetChanObj(m_channel, 0, 0);
    // A jump is reported just for the update after SetObject, SetPosition or FaceAlong; the flags
    // are cleared below, so later frames count as continuous movement.
    smSetChanEyeMatrix(m_channel, &m_eye, m_reset != 0 || m_changed != 0);
  }
  m_reset = 0;
  m_changed = 0;
}

// ---- CTowerView -------------------------------------------------------------

double CTowerView::s_maxFov = 2.0, CTowerView::s_minFov = 0.025, CTowerView::s_fovChange = 0.85,
       CTowerView::s_defFov = 1.0;

// The limits are static and read again by each new tower view. The default field of view must be
// read before the current one, for which it is the fallback. The destructor stores the zoom, so it
// carries over to the next view.
CTowerView::CTowerView(const char* name) : CCameraView(name) {
  s_maxFov = ReadPrefFloat("TwrMaxFOV", 2.0f);
  s_minFov = ReadPrefFloat("TwrMinFOV", 0.025f);
  s_fovChange = ReadPrefFloat("TwrFOVChange", 0.85f);
  s_defFov = ReadPrefFloat("TwrDefFOV", 1.0f);
  m_zoom = ReadPrefFloat("TwrCurFOV", float(s_defFov));
}

CTowerView::~CTowerView() { WritePrefFloat("TwrCurFOV", float(m_zoom)); }

// An object that is not a tower is refused before anything changes, so the earlier binding stays.
// Clearing m_tracking keeps Update from aiming until it is set again.
bool CTowerView::SetObject(SmHandle object, int) {
  CSmObject* scene = object ? CSmObject::findAux(object) : nullptr;
  auto* tower = scene ? dynamic_cast<CTower*>(static_cast<CGameObject*>(scene->userData)) : nullptr;
  if (!tower) return false;
  m_object = object;
  m_tracking = 0;
  CCrewPos* crew = dynamic_cast<CCrewPos*>(tower->GetFirstCrewPos());
  const SmHandle view = crew ? crew->GetViewObject() : 0;
  // The crew position's view object is preferred while it still resolves; otherwise the channel
  // rides on the tower itself.
  CameraAttachChannel(m_channel, view && CSmObject::findAux(view) ? view : object, 0);
  return true;
}

void CTowerView::ProcessCommands(CSmPropList* commands) {
  if (ZoomCommands(commands, &m_flags)) ResetView();
}

void CTowerView::SetZoomIn(bool on) { m_flags = CameraFlagBit(m_flags, kZoomIn, on); }
void CTowerView::SetZoomOut(bool on) { m_flags = CameraFlagBit(m_flags, kZoomOut, on); }

void CTowerView::ResetView() {
  m_zoom = s_defFov;
  m_changed = 1;
}

void CTowerView::Update(const double*) {
  // Zooming comes before the tracking test and so works even while the tower follows nothing.
  if (StepZoom(m_flags, s_fovChange, s_minFov, s_maxFov, &m_zoom)) m_changed = 1;
  CSmObject* scene = ResolveGame(&m_object);
  auto* tower = scene ? dynamic_cast<CTower*>(static_cast<CGameObject*>(scene->userData)) : nullptr;
  if (m_tracking && tower) {
    // The eye base: the crew position's view object, else the tower.
    CCrewPos* crew = dynamic_cast<CCrewPos*>(tower->GetFirstCrewPos());
    SmHandle view = crew ? crew->GetViewObject() : 0;
    CSmObject* eyeObject = view ? CSmObject::findAux(view) : nullptr;
    // A copy, so that the base stays the same throughout the aiming below. Both it and the aim
    // point start from matrices of the previous frame, which keeps them in step.
    const SmMatrix B = *(eyeObject ? eyeObject : scene)->GetPrevMatrix();
    if (CSmObject* model = Watched(&m_lookAt)) {
      double aim[3];
      LeadPoint(model, aim);
      for (int c = 0; c < 3; ++c) m_base.t[c] = aim[c];
      CameraAimMatrix(B, B.t, aim, nullptr, &m_eye);
      if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
    }
  }
  m_changed = 0;
}

// ---- CDropCamView -----------------------------------------------------------

double CDropCamView::s_maxFov = 2.0, CDropCamView::s_minFov = 0.025, CDropCamView::s_maxDist = 100.0,
       CDropCamView::s_fovChange = 0.85;

CDropCamView::CDropCamView(const char* name) : CCameraView(name) {
  s_maxFov = ReadPrefFloat("CamMaxFOV", 2.0f);
  s_minFov = ReadPrefFloat("CamMinFOV", 0.025f);
  s_maxDist = ReadPrefFloat("CamMaxDist", 100.0f);
  s_fovChange = ReadPrefFloat("CamFOVChange", 0.85f);
  m_zoom = ReadPrefFloat("CamCurFOV", 1.0f);
}

// The ground probe belongs to this view and exists only once PlaceCamera has needed it.
CDropCamView::~CDropCamView() {
  if (m_dropProbe) smDeleteSegment(m_dropProbe);
  WritePrefFloat("CamCurFOV", float(m_zoom));
}

bool CDropCamView::SetObject(SmHandle object, int) {
  m_object = object;
  m_tracking = 0;
  // Attaching to no object puts the channel in world axes, in which m_position is kept.
  if (ResolveGame(&object)) CameraAttachChannel(m_channel, 0, 0);
  return true;
}

void CDropCamView::ProcessCommands(CSmPropList* commands) {
  // The centre key leaves the zoom alone here; it makes the next Update pass the eye as a reset.
  if (ZoomCommands(commands, &m_flags)) m_changed = 1;
}

void CDropCamView::SetZoomIn(bool on) { m_flags = CameraFlagBit(m_flags, kZoomIn, on); }
void CDropCamView::SetZoomOut(bool on) { m_flags = CameraFlagBit(m_flags, kZoomOut, on); }

// A narrower view lets the camera wait farther off. With s_maxDist at 100 a zoom of 1.0 or more
// gives 100, 0.5 gives 150 and 0.025 gives 197.5.
double CDropCamView::PlaceDistance() const {
  const double z = std::min(m_zoom, 1.0);
  return (1.0 - z) * s_maxDist + s_maxDist;
}

void CDropCamView::PlaceCamera() {
  CSmObject* object = ResolveGame(&m_object);
  if (!object) return;
  const SmMatrix* m = object->GetPrevMatrix();
  double u[3] = {0, 0, 0};
  static_cast<CGameObject*>(object->userData)->GetVelocity(u);
  const double speed = smLength3(u);
  // An object at rest has no course; its zero vector is left as it is and the camera is placed at
  // the object itself, subject to the height rule below.
  if (speed > 0.0)
    for (double& c : u) c /= speed;
  const double distance = PlaceDistance();
  for (int c = 0; c < 3; ++c) m_position[c] = m->t[c] + u[c] * distance;
  if (!m_dropProbe) m_dropProbe = smNewSegment();
  if (m_dropProbe) {
    // A vertical probe through the chosen point. With a hit at 300 a camera at 350 is raised to
    // 400, while one at 500 stays; without a hit the height is kept.
    const double top[3] = {m_position[0], m_position[1], 20000.0};
    const double bottom[3] = {m_position[0], m_position[1], -5000.0};
    if (SmHitData* hit = smSetSegment(m_dropProbe, top, bottom))
      if (hit->point[2] + 100.0 > m_position[2]) m_position[2] = hit->point[2] + 100.0;
  }
  m_changed = 1;
}

void CDropCamView::Update(const double*) {
  // Must come first, as the zoom decides the distance tested below.
  StepZoom(m_flags, s_fovChange, s_minFov, s_maxFov, &m_zoom);
  if (CSmObject* model = Watched(&m_lookAt)) {
    const double* t = model->GetPrevMatrix()->t;
    const double d[3] = {t[0] - m_position[0], t[1] - m_position[1], t[2] - m_position[2]};
    bool reset = m_changed != 0;
    // The model flies towards the camera, past it and away until it is farther off than the
    // waiting distance; then the camera leaps ahead again. That leap is passed to the channel as a
    // reset.
    if (smLength3(d) > PlaceDistance()) {
      PlaceCamera();
      reset = true;
    }
    double aim[3];
    LeadPoint(model, aim);
    smLookAt(m_position[0], m_position[1], m_position[2], aim[0], aim[1], aim[2], 0.0, &m_eye);
    if (m_channel) {
      smSetChanObj(m_channel, 0, 0);
      smSetChanEyeMatrix(m_channel, &m_eye, reset);
    }
  }
  m_changed = 0;
}

// ---- COrbitView -------------------------------------------------------------

bool COrbitView::SetObject(SmHandle object, int) {
  m_object = object;
  m_lookAt = 0;
  m_tracking = 0;
  // Resolving works on a copy, so whatever happens to that handle, m_object keeps the one given.
  SmHandle h = object;
  const bool live = ResolveGame(&h) != nullptr;
  CameraAttachChannel(m_channel, live ? object : 0, live ? 2 : 0);
  m_zoom = 1.0;
  m_changed = 1;
  return true;
}

void COrbitView::ResetView() {
  m_pitch = m_heading = 0.0;
  m_distance = 15.0;
  m_zoom = 1.0;
  m_changed = 1;
}

void COrbitView::Update(const double*) {
  // The attached channel carries the eye along with the object, so the matrix needs computing only
  // after a change. Code that alters pitch, heading or distance must therefore set m_changed.
  if (!m_changed) return;
  CameraOrbitMatrix(m_heading, m_pitch, m_distance, &m_eye);
  if (m_channel) smSetChanEyeMatrix(m_channel, &m_eye, false);
  m_changed = 0;
}
