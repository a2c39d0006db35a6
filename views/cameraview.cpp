/*
 * Holds the state that camera views share and the matrix helpers they build on. Most of the
 * virtual methods here are empty or just store a value, for derived views to replace. GetEyeMatrix
 * joins the local eye with the followed object's previous matrix, and drops the handle through
 * ResolveGame when the object is gone. The free functions at the end place an orbiting eye, aim an
 * eye at a point and attach a scene channel.
 */
#include "views/cameraview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/preferences.h"
#include "scene/smchannel.h"
#include "scene/smcollide.h"
#include "scene/smcollrec.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

const str kPrefsSection("Prefs");

str PrefKey(const str& name, const char* key) {
  // Name and key together are cut at 255 characters.
  char text[256];
  std::snprintf(text, sizeof text, "%s%s", name.c_str(), key);
  return str(text);
}

}  // namespace

CCameraView::CCameraView(const char* name) : m_name(name ? name : "") {
  smSetIdentity(&m_eye);
  smSetIdentity(&m_worldEye);
  smSetIdentity(&m_base);
}

CCameraView::~CCameraView() {
  // The probe belongs to the view and exists only once GroundHeightBelow has been called.
  if (m_probe) smDeleteSegment(m_probe);
}

void CCameraView::ProcessCommands(CSmPropList*) {}

bool CCameraView::SetObject(SmHandle object, int) {
  m_object = object;
  return true;
}

void CCameraView::SetOffset(double x, double y, double z) {
  m_offset[0] = x;
  m_offset[1] = y;
  m_offset[2] = z;
}

void CCameraView::GetOffset(double out[3]) const { std::memcpy(out, m_offset, sizeof m_offset); }

void CCameraView::SetLookAtObject(SmHandle object) { m_lookAt = object; }

void CCameraView::SetAngles(double a, double b, double c) {
  m_angles[0] = a;
  m_angles[1] = b;
  m_angles[2] = c;
}

void CCameraView::GetAngles(double out[3]) const { std::memcpy(out, m_angles, sizeof m_angles); }

void CCameraView::SetTracking(bool tracking) { m_tracking = tracking ? 1 : 0; }

void CCameraView::Update(const double*) {}

const SmMatrix& CCameraView::GetEyeMatrix() {
  // The handle is passed by address so that ResolveGame can clear it; later calls then go straight
  // to the base matrix.
  if (CSmObject* object = ResolveGame(&m_object)) {
    smCompose(&m_eye, object->GetPrevMatrix(), &m_worldEye);
  } else {
    smCompose(&m_eye, &m_base, &m_worldEye);
  }
  return m_worldEye;
}

void CCameraView::DrawOverlay(double) {}
void CCameraView::LoadTextures(double) {}
void CCameraView::FreeTextures() {}
void CCameraView::SetZoomIn(bool) {}
void CCameraView::SetZoomOut(bool) {}
void CCameraView::ResetView() {}
void CCameraView::PreDraw(double, double) {}

float CCameraView::ReadPrefFloat(const char* key, float defaultValue) const {
  return prefReadFloat(PrefKey(m_name, key), defaultValue, kPrefsSection);
}

long CCameraView::ReadPrefInt(const char* key, long defaultValue) const {
  return prefReadInt(PrefKey(m_name, key), defaultValue, kPrefsSection);
}

void CCameraView::WritePrefFloat(const char* key, float value) const {
  prefWriteFloat(PrefKey(m_name, key), value, kPrefsSection);
}

void CCameraView::WritePrefInt(const char* key, int value) const {
  prefWriteInt(PrefKey(m_name, key), value, kPrefsSection);
}

double CCameraView::GroundHeightBelow(const double point[3]) {
  if (!m_probe) m_probe = smNewSegment();
  if (!m_probe) return -1e30;
  const double low[3] = {point[0], point[1], -50000.0};
  // Starting a little above the point still finds the ground when the point lies on it or just
  // under it.
  const double near[3] = {point[0], point[1], point[2] + 2.0};
  if (SmHitData* hit = smSetSegment(m_probe, near, low)) return hit->point[2];
  // Reached when nothing lies below the start, for instance when the point is deeper under the
  // ground; the second try begins high above.
  const double high[3] = {point[0], point[1], 10000.0};
  if (SmHitData* hit = smSetSegment(m_probe, high, low)) return hit->point[2];
  return -1e30;
}

uint32_t CCameraView::PovToFlags(double v, uint32_t flags, uint32_t forward, uint32_t aft,
                                 uint32_t left, uint32_t right) {
  // The ranges overlap so that diagonals set two bits: 0.125 gives forward and right, 0.6 gives
  // aft and left. A centred value such as -1 clears all four.
  auto set = [&flags](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  set(forward, (v >= 0.0 && v < 0.2) || (v > 0.8 && v <= 1.0));
  set(aft, v > 0.3 && v < 0.7);
  set(left, v > 0.55 && v < 0.95);
  set(right, v > 0.05 && v < 0.45);
  return flags;
}

CSmObject* CCameraView::ResolveGame(SmHandle* handle) {
  CSmObject* object = *handle ? CSmObject::findAux(*handle) : nullptr;
  if (!object || !object->userData) {
    *handle = 0;
    return nullptr;
  }
  return object;
}

double CPanRamp::Step(bool panHeld, uint32_t tick) {
  if (!panHeld) {
    m_started = false;
    m_rate = 1.0;
    return m_rate;
  }
  // The first held frame only notes the tick. A pan begun at tick 100 goes to rate 2 at tick 120
  // and 3 at tick 140; the unsigned difference stays right when the counter wraps.
  if (!m_started) {
    m_started = true;
    m_startTick = tick;
  } else if ((tick - m_startTick) % 20 == 0 && m_rate < 32.0) {
    m_rate += 1.0;
  }
  return m_rate;
}

void CameraOrbitMatrix(double heading, double pitch, double distance, SmMatrix* out) {
  SmMatrix x, z;
  smRotX(pitch, &x);
  smRotZ(heading, &z);
  smCompose(&x, &z, out);
  // Row 1 is the turned forward axis, so the eye backs away along it. With both angles 0 and a
  // distance of 100 it sits at y = -100.
  for (int c = 0; c < 3; ++c) out->t[c] = -distance * double(out->L[1][c]);
  smSetMatrixKind(out);
}

bool CameraAimMatrix(const SmMatrix& base, const double eye[3], const double aim[3],
                     const double eyeOffset[3], SmMatrix* out) {
  const double w[3] = {aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]};
  double d[3];
  // Dotting the world direction with the rows of the base turns it into the base's own axes, which
  // equals multiplying by the transpose for a pure rotation.
  for (int r = 0; r < 3; ++r)
    d[r] = w[0] * double(base.L[r][0]) + w[1] * double(base.L[r][1]) + w[2] * double(base.L[r][2]);
  const double n = smLength3(d);
  if (n > 0.0) {
    for (double& c : d) c /= n;
    smLookAt(0, 0, 0, d[0], d[1], d[2], 0.0, out);
  } else {
    smSetIdentity(out);
  }
  // Set after the rotation, since both branches above fill the whole matrix; the kind is worked
  // out last, from the finished values.
  for (int c = 0; c < 3; ++c) out->t[c] = eyeOffset ? eyeOffset[c] : 0.0;
  smSetMatrixKind(out);
  return n > 0.0;
}

void CameraAttachChannel(CSmChannel* channel, SmHandle object, int mode) {
  if (!channel) return;
  SmMatrix identity;
  smSetIdentity(&identity);
  smSetChanMatrix(channel, &identity, true);
  smSetChanObj(channel, object, mode);
}
