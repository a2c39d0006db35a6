// Airfoil elements: properties, the coefficient lookup and the per-tick
// force.
#include "flight/airfoilelement.h"

#include <cmath>

#include "engine/gameobject.h"
#include "engine/inertia.h"
#include "engine/objectservices.h"
#include "flight/airfoil.h"
#include "flight/sectiontable.h"
#include "flight/tickrate_internal.h"
#include "foundation/classstatics.h"
#include "foundation/datatable.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smobject.h"

// Turns the airflow at one point of a surface into force and torque on a rigid body. Properties
// supply the geometry, scales, role flags and a section whose tables live in a store shared
// between elements. Each tick ComputeForces takes the point's velocity less wind and slipstream,
// moves the deflection towards its command, looks up the coefficients, adds induced drag and
// applies the result to the body. It answers the stall margin in degrees and keeps lift and hinge
// load for the next tick and for the airfoil.
SM_IMPLEMENT_PERSIST(CAirfoilElement, CCommandProcessor)

namespace {

ClassStaticsEntry s_statics("CAirfoilElement", nullptr, &CAirfoilElement::FreeStatics);

SM_DECLARE_STRID_CLASS(airSection);
SM_DECLARE_STRID_CLASS(airK);
SM_DECLARE_STRID_CLASS(airAR);
SM_DECLARE_STRID_CLASS(airArea);
SM_DECLARE_STRID_CLASS(airChord);
SM_DECLARE_STRID_CLASS(airPt);
SM_DECLARE_STRID_CLASS(airInc);
SM_DECLARE_STRID_CLASS(airObject);
SM_DECLARE_STRID_CLASS(airRuntime);
SM_DECLARE_STRID_CLASS(airAdvantage);
SM_DECLARE_STRID_CLASS(airWash);
SM_DECLARE_STRID_CLASS(airMax);
SM_DECLARE_STRID_CLASS(airScale);
SM_DECLARE_STRID_CLASS(airCdiScale);
SM_DECLARE_STRID_CLASS(airControl);
SM_DECLARE_STRID_CLASS(airFlap);
SM_DECLARE_STRID_CLASS(airBrake);
SM_DECLARE_STRID_CLASS(airSlat);
SM_DECLARE_STRID_CLASS(airWing);
SM_DECLARE_STRID_CLASS(CYL);
CSmStrID_airSection strid_airSection;
CSmStrID_airK strid_airK;
CSmStrID_airAR strid_airAR;
CSmStrID_airArea strid_airArea;
CSmStrID_airChord strid_airChord;
CSmStrID_airPt strid_airPt;
CSmStrID_airInc strid_airInc;
CSmStrID_airObject strid_airObject;
CSmStrID_airRuntime strid_airRuntime;
CSmStrID_airAdvantage strid_airAdvantage;
CSmStrID_airWash strid_airWash;
CSmStrID_airMax strid_airMax;
CSmStrID_airScale strid_airScale;
CSmStrID_airCdiScale strid_airCdiScale;
CSmStrID_airControl strid_airControl;
CSmStrID_airFlap strid_airFlap;
CSmStrID_airBrake strid_airBrake;
CSmStrID_airSlat strid_airSlat;
CSmStrID_airWing strid_airWing;
CSmStrID_CYL strid_CYL;

double SimRate() { return TickRate(); }

// A vector in world axes turned into the axes of a matrix (its rows).
void ToLocal(const SmMatrix* m, const double w[3], double out[3]) {
  // Undoes ToWorld only while the matrix rows are unit length and at right angles; a scaled matrix
  // would scale the result.
  for (int i = 0; i < 3; ++i) out[i] = w[0] * m->L[i][0] + w[1] * m->L[i][1] + w[2] * m->L[i][2];
}
void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
// A vector in the axes of a matrix turned into world axes.
void ToWorld(const SmMatrix* m, const double v[3], double out[3]) {
  for (int j = 0; j < 3; ++j) out[j] = v[0] * m->L[0][j] + v[1] * m->L[1][j] + v[2] * m->L[2][j];
}

// A node of another type leaves the target untouched, so a property of the wrong type keeps the
// former value.
bool FloatValue(const CSmPropNode* n, float* out) {
  if (n->Type() != SM_PROP_FLOAT) return false;
  *out = n->Value().f;
  return true;
}

// The floats of a float array, at most `max` of them; 0 when the node is not
// an array.
int FloatArray(const CSmPropNode* n, const float** values, int max) {
  if (n->Type() != SM_PROP_FLOATARRAY || !n->Value().array) return 0;
  *values = n->Value().array->floats();
  const int count = n->Value().array->count;
  return count < max ? count : max;
}

}  // namespace

// One unit of deflection takes 0.4 s: at a rate of 20 ticks per second this is 1 / 8 = 0.125 per
// tick. The rate is read once here, so a later change of tick rate does not reach existing
// elements.
CAirfoilElement::CAirfoilElement() { m_deflectionRate = static_cast<float>(1.0 / (SimRate() * 0.4)); }

CAirfoilElement::~CAirfoilElement() = default;

int CAirfoilElement::LoadSection(int32_t name) { return airfoil_sections::Load(name); }

void CAirfoilElement::FreeStatics() { airfoil_sections::Free(); }

void CAirfoilElement::ProcessCommands(CSmPropList* list) { ProcessProperties(list); }

void CAirfoilElement::ProcessProperties(const CSmPropNode* list) {
  if (!list) return;
  for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) ProcessProperty(n);
}

// Later properties overwrite earlier ones and unknown names are ignored. Role flags are set by the
// mere presence of their property, whatever its value, and no property clears one.
void CAirfoilElement::ProcessProperty(const CSmPropNode* n) {
  {
    const int32_t name = n->Name();
    float f = 0;
    const float* a = nullptr;
    if (name == strid_airSection.GetID()) {
      if (n->Type() != SM_PROP_STRING) return;
      m_section = LoadSection(n->Value().id);
      if (n->Value().id == strid_CYL.GetID()) m_flags |= kCylinder;
    } else if (name == strid_airK.GetID()) {
      FloatValue(n, &m_spanEfficiency);
    } else if (name == strid_airAR.GetID()) {
      FloatValue(n, &m_aspectRatio);
    } else if (name == strid_airArea.GetID()) {
      FloatValue(n, &m_area);
    } else if (name == strid_airChord.GetID()) {
      FloatValue(n, &m_chord);
    } else if (name == strid_airPt.GetID()) {
      // Only the numbers given replace the point's coordinates.
      const int count = FloatArray(n, &a, 3);
      for (int i = 0; i < count; ++i) m_point[i] = a[i];
    } else if (name == strid_airInc.GetID()) {
      FloatValue(n, &m_incidence);
    } else if (name == strid_airObject.GetID()) {
      if (n->Type() == SM_PROP_STRING) {
        m_objectName = n->Value().id;
        // The old handle belongs to the old name; the new part is found at the next
        // ResolveElementObjects.
        m_object = 0;
      }
    } else if (name == strid_airRuntime.GetID()) {
      // Seconds per unit of deflection: 2 at 20 ticks per second gives 0.025 per tick. Zero avoids
      // the division and gives a rate so large that the surface reaches its command in one tick.
      if (FloatValue(n, &f)) m_deflectionRate = f == 0 ? 1000000.0f : static_cast<float>(1.0 / (SimRate() * f));
    } else if (name == strid_airAdvantage.GetID()) {
      // Stored inverted so the load sum can multiply; an advantage of 0 becomes 0, which takes the
      // element out of that sum.
      if (FloatValue(n, &f)) m_inverseAdvantage = f == 0 ? 0.0f : 1.0f / f;
    } else if (name == strid_airWash.GetID()) {
      if (n->Type() != SM_PROP_LIST) return;
      // Entries are told apart by type, not by place: a string names the source, a single number
      // is the scale, an array holds scale and offset.
      for (CSmPropNode* item = SM_FirstPropRef(n); item; item = SM_NextPropRef(item)) {
        if (item->Type() == SM_PROP_STRING) {
          m_washName = item->Value().id;
          m_wash = 0;
        } else if (item->Type() == SM_PROP_FLOAT) {
          m_washScale = item->Value().f;
        } else {
          const int count = FloatArray(item, &a, 2);
          if (count > 0) m_washScale = a[0];
          if (count > 1) m_washOffset = a[1];
        }
      }
    } else if (name == strid_airMax.GetID()) {
      // One number serves both directions. In an array the first is for negative and the second
      // for positive deflection, and a shorter array keeps the remaining value.
      if (FloatValue(n, &f)) {
        m_negativeScale = m_positiveScale = f;
      } else {
        const int count = FloatArray(n, &a, 2);
        if (count > 0) m_negativeScale = a[0];
        if (count > 1) m_positiveScale = a[1];
      }
    } else if (name == strid_airScale.GetID()) {
      if (FloatValue(n, &f)) {
        m_liftScale = m_dragScale = m_momentScale = f;
      } else {
        const int count = FloatArray(n, &a, 3);
        float* scales[3] = {&m_liftScale, &m_dragScale, &m_momentScale};
        for (int i = 0; i < count; ++i) *scales[i] = a[i];
      }
    } else if (name == strid_airCdiScale.GetID()) {
      FloatValue(n, &m_inducedScale);
    } else if (name == strid_airControl.GetID()) {
      m_flags |= kControl;
    } else if (name == strid_airFlap.GetID()) {
      m_flags |= kFlap;
    } else if (name == strid_airBrake.GetID()) {
      m_flags |= kBrake;
    } else if (name == strid_airSlat.GetID()) {
      m_flags |= kSlat;
    } else if (name == strid_airWing.GetID()) {
      m_flags |= kWing;
    }
  }
}

// Takes the motion through the air in airfoil axes, y forward and z up, and answers the degrees
// left before the stall, negative beyond it. Moving forward and sinking gives a positive angle: v
// = (0, 100, -10) is 5.7 degrees, or 7.7 with an incidence of 2. Without a usable section the
// coefficients stay zero and the margin is 0.
double CAirfoilElement::LookupCoefficients(const double v[3], double deflection, double incidence,
                                           Coefficients* out) {
  *out = Coefficients();
  const AirfoilSection* section = airfoil_sections::Get(m_section);
  // A section without its neutral table gives no force.
  if (!section || !section->tables[AirfoilSection::kNeutral]) return 0;

  double a = std::atan2(-v[2], v[1]) * (180.0 / M_PI) + incidence;
  // atan2 ends at 180, but incidence can carry the sum past it: 178 + 4 = 182 becomes -178.
  if (a > 180) a -= 360;

  double n[6];
  // The first three values are lift, drag and moment. They are read at the angle before the shift
  // made below for wing controls.
  airfoil_sections::Read(section->tables[AirfoilSection::kNeutral], a, n, true);

  const int deflected = deflection > 0 ? AirfoilSection::kDown : AirfoilSection::kUp;
  double margin;
  // A missing deflected table leaves the element on its neutral table.
  if (deflection != 0 && !(m_flags & kNoDeflection) && section->tables[deflected]) {
    double P, Q;
    // P is the stall angle of the neutral table, Q that of the fully deflected one, on the side
    // towards which the surface is deflected.
    if (deflection > 0) {
      P = section->PositiveStall(AirfoilSection::kNeutral);
      Q = section->PositiveStall(AirfoilSection::kDown);
    } else {
      P = section->NegativeStall(AirfoilSection::kNeutral);
      Q = section->NegativeStall(AirfoilSection::kUp);
    }
    const double m = std::fabs(deflection);
    // For a control surface on a wing, the margin and the deflected table use a shifted angle.
    // With P = 16, Q = 12, m = 0.5 and a = 10, the angle becomes 10 + 0.75 * -4 = 7, the stall
    // angle is 14 and the margin 7.
    if ((m_flags & (kWing | kControl)) == (kWing | kControl)) a += (1 - 0.5 * m) * (Q - P);
    const double stall = P + m * (Q - P);
    margin = deflection > 0 ? stall - a : a - stall;
    double d[6];
    airfoil_sections::Read(section->tables[deflected], a, d, true);
    // A blend between the two tables by the size of the deflection: neutral 0.6, deflected 1.0 and
    // m = 0.5 give an increment of 0.2 and a lift of 0.8. The increments are kept apart for the
    // hinge load.
    out->liftIncrement = m * (d[0] - n[0]);
    out->dragIncrement = m * (d[1] - n[1]);
    out->lift = n[0] + out->liftIncrement;
    out->drag = n[1] + out->dragIncrement;
    out->moment = n[2] + m * (d[2] - n[2]);
  } else {
    // The side comes from the sign of the angle here: 5 degrees against a stall at 15 leaves 10,
    // and -4 against -12 leaves 8.
    margin = a > 0 ? section->PositiveStall(AirfoilSection::kNeutral) - a
                   : a - section->NegativeStall(AirfoilSection::kNeutral);
    out->lift = n[0];
    out->drag = n[1];
    out->moment = n[2];
  }
  // The scales touch the totals only; the margin and the two increments stay as read.
  out->lift *= m_liftScale;
  out->drag *= m_dragScale;
  out->moment *= m_momentScale;
  return margin;
}

double CAirfoilElement::LiftSlope(const double v[3]) const {
  const AirfoilSection* section = airfoil_sections::Get(m_section);
  if (!section || !section->tables[AirfoilSection::kNeutral]) return 0;
  double a = std::atan2(-v[2], v[1]) * (180.0 / M_PI) + m_incidence;
  if (a > 180) a -= 360;
  double lo[6], hi[6];
  airfoil_sections::Read(section->tables[AirfoilSection::kNeutral], a - 1.0, lo, false);
  airfoil_sections::Read(section->tables[AirfoilSection::kNeutral], a + 1.0, hi, false);
  const double slope = (hi[0] - lo[0]) / 2.0 * (180.0 / M_PI) * m_liftScale;
  return slope > 0 && std::isfinite(slope) ? slope : 0.0;
}

// Call it once per tick, since each call moves the deflection one step and replaces the remembered
// lift. The matrix must be the airfoil's own, as the point, velocity and force are all expressed
// in its axes.
double CAirfoilElement::ComputeForces(double density, const SmMatrix* matrix, CAirfoil* airfoil) {
  CSmObject* vehicle = airfoil->ElementVehicle();
  CInertia* body = airfoil->ElementBody();

  // Velocity of the point (airfoil axes) and the wind at the airfoil.
  double worldPoint[3];
  smTransformPoint(matrix, m_point, worldPoint);
  double v[3] = {0, 0, 0};
  // Without a body the point counts as at rest; the margin is still worked out from the wind, but
  // no force is applied.
  if (body) {
    double vw[3];
    body->GetPointVelocity(worldPoint, vw);
    ToLocal(matrix, vw, v);
  }
  double windWorld[3];
  airfoil->ElementWind(windWorld);

  // Slipstream of a spinning propeller of the same vehicle.
  if (m_wash) {
    CSmObject* source = smResolve(m_wash);
    if (!source) {
      // The source is gone, so the handle is dropped and not looked up every tick;
      // ResolveElementObjects can set it again.
      m_wash = 0;
    } else if (vehicle && source->GetRoot() == vehicle && source->userData) {
      auto* washer = dynamic_cast<const CAirfoilWashSource*>(static_cast<CGameObject*>(source->userData));
      double mean = 0;
      if (washer && washer->GetWashSpeed(&mean)) {
        // The slipstream blows against the source's z axis: a mean speed of 50 with a scale of 0.8
        // adds 40 that way to the wind.
        const double w = -(mean * m_washScale);
        const SmMatrix* sm = source->GetMatrix();
        for (int j = 0; j < 3; ++j) windWorld[j] += w * sm->L[2][j];
      }
    }
  }
  double wind[3];
  ToLocal(matrix, windWorld, wind);
  // From here on v is the motion through the air, so drag acts against v and a headwind makes it
  // larger.
  for (int i = 0; i < 3; ++i) v[i] -= wind[i];
  // The lift direction used below turns round with v, so the lift coefficient changes sign when
  // the element moves backwards.
  const double s = v[1] < 0 ? -1.0 : 1.0;

  // The deflection moves towards the command at the limited rate.
  if (m_deflection != m_command) {
    const float delta = m_command - m_deflection;
    // Landing exactly on the command keeps the surface from stepping back and forth around it.
    if (std::fabs(delta) <= m_deflectionRate)
      m_deflection = m_command;
    else
      m_deflection += delta > 0 ? m_deflectionRate : -m_deflectionRate;
  }
  // Trim acts at once, outside the rate limit, but shares the range: 0.9 + 0.3 is cut to 1.
  double d = m_deflection + m_trim;
  if (d > 1) d = 1;
  if (d < -1) d = -1;
  // Each direction has its own travel: d = -0.5 with a negative scale of 0.6 gives -0.3.
  const double J = d * (d < 0 ? m_negativeScale : m_positiveScale);

  // The model part that shows the surface follows the deflection.
  if (m_object) {
    CSmObject* part = smResolve(m_object);
    CGameObject* shown = part ? static_cast<CGameObject*>(part->userData) : nullptr;
    if (!part) {
      m_object = 0;
    } else if (shown) {
      const auto setPosition = GetGameObjectServices().setPosition;
      // A control's -1..1 is mapped to 0..1, so its neutral position is 0.5; other surfaces pass
      // their deflection straight on.
      const float position = static_cast<float>((m_flags & kControl) ? (J + 1) * 0.5 : J);
      if (setPosition)
        for (CDOF* dof : shown->GetDOFs()) setPosition(dof, position);
    }
  }

  double force[3] = {0, 0, 0};
  double torque[3] = {0, 0, 0};
  double normalDamping = 0;
  double margin;
  double CL, CD, CM;
  Coefficients c;
  if (!(m_flags & kCylinder)) {
    const double V = std::sqrt(v[1] * v[1] + v[2] * v[2]);
    // The divisions by V below need airflow. The answer 100 leaves the airfoil's least margin
    // alone.
    if (V == 0) return 100;
    margin = LookupCoefficients(v, J, m_incidence, &c);
    CL = s * c.lift;
    CD = c.drag;
    CM = c.moment;
    // A limit of 0 means no damping. Otherwise a jump beyond the limit cuts all coefficients to
    // under a fifth: from 0.2 to 0.6 with a limit of 0.00005, k is almost 0.2 and the lift becomes
    // about 0.12. That damped lift is what the next tick compares with.
    if (m_liftChangeLimit != 0) {
      const double jump = std::fabs(CL - m_previousLift);
      if (jump > m_liftChangeLimit) {
        const double k = 0.2 * (1 - m_liftChangeLimit / jump);
        CL *= k;
        CD *= k;
        CM *= k;
        c.liftIncrement *= k;
        c.dragIncrement *= k;
      }
    }
    // With CL = 0.8, aspect ratio 8 and efficiency 0.8 this is 0.64 / 20.1 = 0.032, halved by a
    // ground effect of 0.5. Aspect ratio and efficiency must not be 0.
    const double CDi = CL * CL / (m_aspectRatio * m_spanEfficiency * 3.14159265359) * m_inducedScale *
                       (vehicle ? airfoil->GetGroundEffect() : 1.0);
    CD += CDi;
    const double qS = m_area * V * V * density * 0.5;
    const double L = qS * CL;
    const double D = qS * CD;
    // Drag opposes the motion and lift stands at right angles to it in the y-z plane: level motion
    // along +y gives (0, -D, L).
    force[0] = -D * v[0] / V;
    force[1] = -D * v[1] / V - L * v[2] / V;
    force[2] = -D * v[2] / V + L * v[1] / V;
    // Only the part of the force caused by the deflection loads the hinge, taken along the
    // element's z axis. The value stays until the next pass, for GetControlLoad.
    m_hingeLoad = static_cast<float>((c.liftIncrement * v[1] - c.dragIncrement * v[2]) / V * qS * 0.005);
    torque[0] = -(m_chord * qS * CM);
    // The normal force falls by qS (dCL/da + CD) / V per unit of airflow
    // along the element's normal; the body's integration needs that figure
    // when the surface is stiff against its turning.
    if (v[1] > 0) normalDamping = qS * (LiftSlope(v) + CD) / V;
  } else {
    // A cylinder along y: the angle is the one between its axis and the flow.
    const double Dx = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    // For flow straight along the axis there is no sideways direction, so a fixed one is used and
    // the division by zero is avoided.
    double cx = 0, cz = 1;
    if (Dx != 0) {
      cx = v[0] / Dx;
      cz = v[2] / Dx;
    }
    // All sideways flow is folded into one component, so the angle does not depend on the
    // direction round the cylinder: v = (3, 10, 4) is looked up as (0, 10, 5).
    const double look[3] = {0, v[1], Dx};
    margin = LookupCoefficients(look, J, m_incidence, &c);
    const double U = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // At rest there is no force, and the division by the speed below would fail.
    if (U == 0) return margin;
    CL = s * c.lift;
    CD = c.drag;
    CM = c.moment;
    if (m_liftChangeLimit != 0) {
      const double jump = std::fabs(CL - m_previousLift);
      if (jump > m_liftChangeLimit) {
        const double k = 0.2 * (1 - m_liftChangeLimit / jump);
        CL *= k;
        CD *= k;
        CM *= k;
      }
    }
    // The ground effect factor is not applied to cylinders.
    CD += CL * CL / (m_aspectRatio * m_spanEfficiency * 3.14159265359) * m_inducedScale;
    const double qS = m_area * U * density * 3.33335;
    const double L = qS * CL;
    // At right angles to the motion, in the plane it shares with the cylinder's axis: v = (3, 10,
    // 4) gives (30, -25, 40), whose product with v is 0. Motion along the axis gives a zero
    // vector, and so no lift.
    double n[3] = {v[0] * v[1], -(v[0] * v[0] + v[2] * v[2]), v[2] * v[1]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len != 0)
      for (double& x : n) x /= len;
    const double speed = std::sqrt(U);
    for (int i = 0; i < 3; ++i) force[i] = L * n[i] - qS * CD * v[i] / speed;
    // The axis (cz, 0, -cx) is at right angles to both the cylinder and the sideways flow, so the
    // moment tilts the cylinder within the plane of the flow.
    torque[0] = m_chord * qS * CM * cz;
    torque[2] = m_chord * qS * CM * -cx;
  }
  // These are the values after damping, with induced drag included.
  m_previousLift = CL;
  m_previousDrag = CD;
  m_previousMoment = CM;

  if (body) {
    CInertia* root = body->GetRootBody();
    // A frozen root body takes no forces, though the deflection, hinge load and margin above are
    // still kept up to date.
    if (!root || !(root->GetFlags() & CInertia::kFrozen)) {
      double fw[3], tw[3];
      ToWorld(matrix, force, fw);
      ToWorld(matrix, torque, tw);
      // Applying the force at the point brings in its lever arm; the separate torque carries only
      // the section's own moment.
      body->ApplyForceAtPoint(fw, worldPoint);
      body->ApplyTorque(tw);
      double flow[3];
      ToWorld(matrix, v, flow);
      body->AddFlowForce(fw, flow);
      // Stays 0 for cylinders and for elements moving backwards, which therefore report no turn
      // response.
      if (normalDamping > 0 && root) {
        // How the force answers the body's turning: the turn rate adds w x r
        // to the airflow at the point (r from the moving body's centre of
        // gravity, not the airfoil's own), a turn a of the body tilts the
        // normal against the airflow by a x n.
        const double up[3] = {0, 0, 1};
        double n[3], r[3], m[3], vw[3], u[3];
        ToWorld(matrix, up, n);
        ToWorld(matrix, v, vw);
        root->GetCGOffset(worldPoint, r);
        // The moment of a unit force along the normal: a point 15 feet behind the centre of
        // gravity, with the normal straight up, gives (-15, 0, 0).
        Cross(r, n, m);
        Cross(n, vw, u);
        body->AddTurnResponse(m, u, normalDamping);
      }
    }
  }
  return margin;
}
