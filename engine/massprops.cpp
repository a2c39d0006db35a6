// Mass elements, their shapes and composition, weight sharing over an
// assembly, and the rebuild of a body's derived mass data.
#include "engine/massprops.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "engine/inertia.h"
#include "engine/inertiamath.h"
#include "foundation/debug.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

using namespace inertia;

namespace {

CSmStrID s_phyPounds("phyPounds");
CSmStrID s_phyLBS("phyLBS");
CSmStrID s_phyRelDensity("phyRelDensity");
CSmStrID s_phyInertia("phyInertia");
CSmStrID s_phySphereInertia("phySphereInertia");
CSmStrID s_phyBoxInertia("phyBoxInertia");
CSmStrID s_phyCylXInertia("phyCylXInertia");
CSmStrID s_phyCylYInertia("phyCylYInertia");
CSmStrID s_phyCylZInertia("phyCylZInertia");
CSmStrID s_phyConeXInertia("phyConeXInertia");
CSmStrID s_phyConeYInertia("phyConeYInertia");
CSmStrID s_phyConeZInertia("phyConeZInertia");
CSmStrID s_phyCG("phyCG");
CSmStrID s_plus("plus");

// The object that messages name: the owner of the body being parsed or
// rebuilt.
CInertiaOwner* g_current = nullptr;

// The numbers of a float or float-array node; a single float counts as an
// array of one. False for any other kind of value.
bool NumbersOf(const CSmPropNode* node, float* one, int* count, const float** values) {
  // A single float is copied into the caller's own variable and values points at it, so that
  // variable must outlive the use of values.
  if (node->Type() == SM_PROP_FLOAT) {
    *one = node->Value().f;
    *count = 1;
    *values = one;
    return true;
  }
  if (node->Type() == SM_PROP_FLOATARRAY && node->Value().array) {
    *count = node->Value().array->count;
    *values = node->Value().array->floats();
    return *count >= 0;
  }
  return false;
}

// The extents x, y, z and the wall thickness; numbers not given are 0.
struct Extents {
  double x = 0, y = 0, z = 0, t = 0;
};

Extents ReadExtents(int count, const float* v, const char* countMessage) {
  // A wrong count is reported but reading goes on: two numbers leave z and t at 0, and a fifth is
  // ignored.
  if (count != 3 && count != 4) CInertia::ReportError(false, countMessage);
  Extents e;
  double* out[4] = {&e.x, &e.y, &e.z, &e.t};
  for (int i = 0; i < count && i < 4; ++i) *out[i] = v[i];
  return e;
}

void CheckAligned(double a, double b, const char* message) {
  // The shape is still built when this reports; the check only prints a message.
  CInertia::ReportError(std::fabs(a - b) < 0.0001, message);
}

// Volume and the three moments per unit mass into the element.
void StoreShape(MassProps* e, double volume, double ixx, double iyy, double izz) {
  // The volume goes in before SetTensor, which scales the moments by a positive mass only when
  // there is a volume. With six numbers SetTensor leaves the volume alone.
  e->volume = float(volume);
  const double n[6] = {ixx, iyy, izz, 0.0, 0.0, 0.0};
  e->SetTensor(6, n);
}

// A cylinder along one axis: length L and radius r of the cross extents.
void Cylinder(MassProps* e, double L, double r, double t, int axis) {
  // For radius 2 and L 6 this gives a volume of 24 pi, 2 about the axis and (12 + 36) / 12 = 4
  // across it.
  auto shape = [L](double radius, double* volume, double* ax, double* other) {
    *volume = 3.14159265359 * radius * radius * L;
    *ax = radius * radius / 2.0;
    *other = (3.0 * radius * radius + L * L) / 12.0;
  };
  double v, a, o;
  shape(r, &v, &a, &o);
  // The hollow is as long as the outside, so the volume counts no end caps: r 2, t 1 and L 1 leave
  // 4 pi - pi = 3 pi.
  if (t != 0.0) {
    double vi, ai, oi;
    shape(r - t, &vi, &ai, &oi);
    v -= vi;
    a -= ai;
    o -= oi;
  }
  double m[3] = {o, o, o};
  m[axis] = a;
  StoreShape(e, v, m[0], m[1], m[2]);
}

// A cone along one axis, h two thirds of its extent along that axis.
void Cone(MassProps* e, double extent, double r, double t, int axis) {
  const double h = 0.6666666666666666 * extent;
  // An extent of 3 makes h 2; with radius 1 the volume is then about 2.09, and the moments are 0.3
  // about the axis and 0.0375 x (4 + 4) = 0.3 across it.
  auto shape = [h](double radius, double* volume, double* ax, double* other) {
    *volume = 1.0471975511966667 * radius * radius * h;
    *ax = 0.30000000000000004 * radius * radius;
    *other = 0.037500000000000006 * (4.0 * radius * radius + h * h);
  };
  double v, a, o;
  shape(r, &v, &a, &o);
  if (t != 0.0) {
    double vi, ai, oi;
    shape(r - t, &vi, &ai, &oi);
    v -= vi;
    a -= ai;
    o -= oi;
  }
  double m[3] = {o, o, o};
  m[axis] = a;
  StoreShape(e, v, m[0], m[1], m[2]);
}

// The radius of the circle through the corners of an a by b rectangle: 2 by 2 gives about 1.414.
double HalfDiagonal(double a, double b) { return 0.5 * std::sqrt(a * a + b * b); }

// s must be 1 to 31; 0 or 32 would shift a 32-bit value by its full width, which is undefined.
uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// Adds the bytes as 32-bit words, turning the sum before each so that order matters. A tail
// shorter than four bytes is not counted, and memcpy spares p any alignment rule.
uint32_t Fold(uint32_t sum, const void* p, size_t bytes) {
  const unsigned char* c = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    uint32_t w;
    std::memcpy(&w, c + i, 4);
    sum = Rotl(sum, 5) + w;
  }
  return sum;
}

}  // namespace

// ---- MassProps --------------------------------------------------------------

void MassProps::Reset() {
  // A negative mass is a relative density, so -1 means density 1: an element with a volume and no
  // stated mass takes part in weight sharing. The next pointer is cleared without freeing what it
  // led to; a caller that still needs the chain must save it first.
  mass = -1.0f;
  volume = 0.0f;
  cg[0] = cg[1] = cg[2] = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) tensor[i][j] = i == j ? 1.0 : 0.0;
  next = nullptr;
}

// The next pointer stays as it is, so values can move between elements without disturbing either
// chain.
void MassProps::CopyValues(const MassProps& o) {
  mass = o.mass;
  volume = o.volume;
  std::memcpy(cg, o.cg, sizeof cg);
  std::memcpy(tensor, o.tensor, sizeof tensor);
}

// Frees the followers but not this element, since a chain's head may be a member of another
// object, as in CInertia.
void MassProps::FreeChain() {
  MassProps* e = next;
  next = nullptr;
  while (e) {
    MassProps* n = e->next;
    delete e;
    e = n;
  }
}

int MassProps::ChainLength() const {
  int n = 0;
  for (const MassProps* e = this; e; e = e->next) ++n;
  return n;
}

// Divides a positive old mass out of the tensor before applying the new one, so repeated changes
// do not pile up. With a volume, a moment of 2 per unit mass reads 10 at mass 5 and 6 after a
// change to mass 3.
void MassProps::SetMass(float m) {
  if (mass > 0.0f)
    for (auto& row : tensor)
      for (double& x : row) x /= double(mass);
  mass = m;
  // For a relative density (m negative) the tensor stays per unit mass until DistributeMass sets a
  // real mass.
  if (m > 0.0f && volume != 0.0f)
    for (auto& row : tensor)
      for (double& x : row) x *= double(m);
}

// Takes the numbers in the order xx, yy, zz, xy, yz, xz, volume; the first six not given become 0,
// while a missing volume keeps its old value. They are per unit mass, so a mass set earlier is
// multiplied in here, which lets weight and shape come in either order.
void MassProps::SetTensor(int count, const double* numbers) {
  double n[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < count && i < 7; ++i) n[i] = numbers[i];
  tensor[0][0] = n[0];
  tensor[1][1] = n[1];
  tensor[2][2] = n[2];
  tensor[0][1] = tensor[1][0] = n[3];
  tensor[1][2] = tensor[2][1] = n[4];
  tensor[0][2] = tensor[2][0] = n[5];
  if (count >= 7) volume = float(n[6]);
  if (mass > 0.0f && volume != 0.0f)
    for (auto& row : tensor)
      for (double& x : row) x *= double(mass);
}

void MassProps::Parse(const CSmPropNode* list) {
  if (!list) return;
  for (const CSmPropNode* node = list->First(); node; node = node->Next()) {
    const int32_t name = node->Name();
    int count = 0;
    float one = 0.0f;
    const float* v = nullptr;
    if (name == s_phyPounds.GetID() || name == s_phyLBS.GetID()) {
      if (node->Type() == SM_PROP_FLOAT) SetMass(float(double(node->Value().f) * kPoundsToSlugs));
    } else if (name == s_phyRelDensity.GetID()) {
      if (node->Type() == SM_PROP_FLOAT) SetMass(-node->Value().f);
    } else if (name == s_plus.GetID()) {
      if (node->Type() == SM_PROP_LIST) AddPart(node);
    } else if (!NumbersOf(node, &one, &count, &v)) {
      // The test above has filled count and v for the branches below, so names that take numbers
      // must come after it and names with their own type check before it.
      continue;
    } else if (name == s_phyInertia.GetID()) {
      double n[7] = {0, 0, 0, 0, 0, 0, 0};
      for (int i = 0; i < count && i < 7; ++i) n[i] = v[i];
      SetTensor(count, n);
    } else if (name == s_phyCG.GetID()) {
      // Components that are not given keep their value, unlike the tensor's, which become 0.
      for (int i = 0; i < count && i < 3; ++i) cg[i] = v[i];
    } else if (name == s_phySphereInertia.GetID()) {
      CInertia::SphereInertia(this, count, v);
    } else if (name == s_phyBoxInertia.GetID()) {
      CInertia::BoxInertia(this, count, v);
    } else if (name == s_phyCylXInertia.GetID()) {
      CInertia::CylXInertia(this, count, v);
    } else if (name == s_phyCylYInertia.GetID()) {
      CInertia::CylYInertia(this, count, v);
    } else if (name == s_phyCylZInertia.GetID()) {
      CInertia::CylZInertia(this, count, v);
    } else if (name == s_phyConeXInertia.GetID()) {
      CInertia::ConeXInertia(this, count, v);
    } else if (name == s_phyConeYInertia.GetID()) {
      CInertia::ConeYInertia(this, count, v);
    } else if (name == s_phyConeZInertia.GetID()) {
      CInertia::ConeZInertia(this, count, v);
    }
  }
}

// The new element goes to the end of the chain and reads its own list. A "plus" nested in that
// list is appended behind it, so nesting still gives one flat chain.
void MassProps::AddPart(const CSmPropNode* list) {
  MassProps* e = new MassProps();
  MassProps* last = this;
  while (last->next) last = last->next;
  last->next = e;
  e->Parse(list);
}

// Shortens a chain in place: shaped elements are composed into the first of them, and weights are
// added up until a relative density ends the run. Weights 2 and 3, a density, then weight 4 become
// 5, the density, 4. Pointers to elements taken before the call may dangle after it.
void MassProps::Consolidate(MassProps* head) {
  if (!head || !head->next) return;
  bool headGone = false;
  bool anyShaped = false, anyWeight = false;
  MassProps* shaped = nullptr;
  MassProps* run = nullptr;
  MassProps* prev = nullptr;
  for (MassProps* e = head; e;) {
    MassProps* following = e->next;
    bool drop = false;
    if (e->IsShaped()) {
      anyShaped = true;
      if (!shaped) {
        shaped = e;
      } else {
        CInertia::Compose(shaped, e, nullptr);
        drop = true;
      }
    } else if (e->IsWeightOnly()) {
      anyWeight = true;
      if (!run) {
        run = e;
      } else {
        run->mass += e->mass;
        drop = true;
      }
    } else if (e->IsRelativeDensity()) {
      run = nullptr;
    } else {
      drop = true;
    }
    // The head belongs to the caller and cannot be deleted, so it is only marked here and
    // overwritten from its successor at the end.
    if (drop && e != head) {
      prev->next = following;
      delete e;
    } else {
      if (drop) headGone = true;
      prev = e;
    }
    e = following;
  }
  // A shaped element already brings its own mass, so the chain's separate weights are dropped
  // rather than counted beside it.
  if (anyShaped && anyWeight) {
    prev = head;
    if (head->IsWeightOnly()) headGone = true;
    for (MassProps* e = head->next; e;) {
      MassProps* following = e->next;
      if (e->IsWeightOnly()) {
        prev->next = following;
        delete e;
      } else {
        prev = e;
      }
      e = following;
    }
  }
  // When the head is the last element left it stays, dropped or not, as there is nothing to copy
  // into it.
  if (headGone && head->next) {
    MassProps* first = head->next;
    head->CopyValues(*first);
    head->next = first->next;
    delete first;
  }
}

// Works on the raw bits of the values, so 0.0 and -0.0 give different sums, and so in general does
// the same set of elements in another order.
uint32_t MassProps::Checksum() const {
  uint32_t sum = 0;
  for (const MassProps* e = this; e; e = e->next) {
    sum = Fold(sum, &e->mass, sizeof e->mass);
    sum = Fold(sum, &e->volume, sizeof e->volume);
    sum = Fold(sum, e->cg, sizeof e->cg);
    sum = Fold(sum, e->tensor, sizeof e->tensor);
    sum = Rotl(sum, 7) + 0x9e3779b9u;  // the number of elements counts too
  }
  return sum;
}

// ---- Shapes -----------------------------------------------------------------

void CInertia::SphereInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phySphereInertia is wrong");
  CInertia::ReportError(std::fabs(x.y - x.z) < 0.0001 && std::fabs(x.x - x.z) < 0.0001,
                        "misaligned phySphereInertia");
  // The float constant widened to double differs from 0.4 in the later digits; writing 0.4 would
  // change the results slightly.
  const double fifths = double(0.4f);
  // Half the space diagonal of the extents: 2, 2, 2 gives a radius of about 1.732.
  const double r = 0.5 * std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
  double v = 4.188790204786667 * r * r * r;
  double m = fifths * r * r;
  if (x.t != 0.0) {
    const double ri = r - x.t;
    v -= 4.188790204786667 * ri * ri * ri;
    m -= fifths * ri * ri;
  }
  StoreShape(e, v, m, m, m);
}

void CInertia::BoxInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyBoxInertia");
  const double twelfth = double(1.0f / 12.0f);
  auto box = [twelfth](double a, double b, double c, double m[4]) {
    m[0] = a * b * c;
    m[1] = (b * b + c * c) * twelfth;
    m[2] = (a * a + c * c) * twelfth;
    m[3] = (a * a + b * b) * twelfth;
  };
  double o[4];
  box(x.x, x.y, x.z, o);
  if (x.t != 0.0) {
    double in[4];
    // The wall takes t from both ends of each extent: a 4 x 4 x 4 box with t 1 has a hollow of 2 x
    // 2 x 2 and a volume of 64 - 8 = 56.
    box(x.x - 2.0 * x.t, x.y - 2.0 * x.t, x.z - 2.0 * x.t, in);
    for (int i = 0; i < 4; ++i) o[i] -= in[i];
  }
  StoreShape(e, o[0], o[1], o[2], o[3]);
}

void CInertia::CylXInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyCylXInertia");
  CheckAligned(x.y, x.z, "misaligned phyCylXInertia");
  Cylinder(e, x.x, HalfDiagonal(x.y, x.z), x.t, 0);
}

void CInertia::CylYInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyCylYInertia");
  CheckAligned(x.x, x.z, "misaligned phyCylYInertia");
  Cylinder(e, x.y, HalfDiagonal(x.x, x.z), x.t, 1);
}

void CInertia::CylZInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyCylZInertia");
  CheckAligned(x.x, x.y, "misaligned phyCylZInertia");
  Cylinder(e, x.z, HalfDiagonal(x.x, x.y), x.t, 2);
}

void CInertia::ConeXInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyConeXInertia");
  CheckAligned(x.y, x.z, "misaligned phyConeXInertia");
  Cone(e, x.x, HalfDiagonal(x.y, x.z), x.t, 0);
}

void CInertia::ConeYInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyConeYInertia");
  CheckAligned(x.x, x.z, "misaligned phyConeYInertia");
  Cone(e, x.y, HalfDiagonal(x.x, x.z), x.t, 1);
}

void CInertia::ConeZInertia(MassProps* e, int count, const float* values) {
  Extents x = ReadExtents(count, values, "number of params for phyConeZInertia");
  CheckAligned(x.x, x.y, "misaligned phyConeZInertia");
  Cone(e, x.z, HalfDiagonal(x.x, x.y), x.t, 2);
}

// ---- Messages ---------------------------------------------------------------

namespace {

void ReportText(const char* message) {
  CSmObject* object = g_current ? smResolve(g_current->InertiaHandle()) : nullptr;
  if (!object) {
    debug_message("INERTIA ERROR: %s: %s", "", message);
    return;
  }
  CSmObject* root = object->GetRoot();
  // The root is named as well only when it is another object with another owner, so that a part's
  // message tells which assembly it sits in.
  if (!root || root == object || InertiaOwnerOf(root) == g_current)
    debug_message("INERTIA ERROR: %s: %s", object->GetName(), message);
  else
    debug_message("INERTIA ERROR: %s on %s: %s", object->GetName(), root->GetName(), message);
}

}  // namespace

// Only prints; callers carry on with the values they have.
void CInertia::ReportError(bool condition, const char* message) {
  if (!condition) ReportText(message);
}

void CInertia::SetMessageObject(CInertiaOwner* owner) { g_current = owner; }

// ---- Composition ------------------------------------------------------------

void CInertia::Compose(MassProps* A, const MassProps* B, const SmMatrix* T) {
  // Weights and unresolved densities add nothing to a composite; they count only through the
  // masses that DistributeMass gives out.
  if (!B->IsShaped()) return;
  float cB[3];
  if (T) {
    for (int j = 0; j < 3; ++j)
      cB[j] = B->cg[0] * T->L[0][j] + B->cg[1] * T->L[1][j] + B->cg[2] * T->L[2][j] + float(T->t[j]);
  } else {
    std::memcpy(cB, B->cg, sizeof cB);
  }
  const float M = A->mass + B->mass;
  if (M == 0.0f) {
    // Reset clears the next pointer, and A may be an element inside a chain (see Consolidate), so
    // its followers are saved and put back.
    MassProps* keep = A->next;
    A->Reset();
    A->next = keep;
    return;
  }
  float c[3];
  // The common centre is the mass-weighted mean: mass 1 at x = 0 and mass 3 at x = 4 give x = 3.
  for (int j = 0; j < 3; ++j) c[j] = (A->mass * A->cg[j] + B->mass * cB[j]) / M;
  double IB[3][3];
  if (T) {
    float Rinv[3][3];
    InverseRotation(T, Rinv);
    TurnTensor(B->tensor, Rinv, T->L, IB);
  } else {
    std::memcpy(IB, B->tensor, sizeof IB);
  }
  // An accumulator without mass may still hold a tensor, such as the identity from Reset, which
  // must not enter the sum.
  if (A->mass == 0.0f)
    for (auto& row : A->tensor)
      for (double& x : row) x = 0.0;
  double dA[3], dB[3];
  for (int j = 0; j < 3; ++j) {
    dA[j] = double(A->cg[j] - c[j]);
    dB[j] = double(cB[j] - c[j]);
  }
  const double mA = A->mass, mB = B->mass;
  const double qA = Dot(dA, dA), qB = Dot(dB, dB);
  double I[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      const double e = i == j ? 1.0 : 0.0;
      // The parallel axis theorem moves both tensors to the common centre. In the example above
      // the distances are -3 and 1, so yy and zz grow by 1 x 9 + 3 x 1 = 12 and xx by nothing. Off
      // the diagonal only the products, with a minus sign, remain.
      I[i][j] = A->tensor[i][j] + IB[i][j] + mA * (qA * e - dA[i] * dA[j]) + mB * (qB * e - dB[i] * dB[j]);
      I[j][i] = I[i][j];
    }
  std::memcpy(A->tensor, I, sizeof I);
  A->mass = M;
  ReportError(M >= 0.0f, "Composition of mass properties resulted in negative mass");
  std::memcpy(A->cg, c, sizeof c);
  A->volume += B->volume;
}

// ---- Weight sharing ---------------------------------------------------------

void CInertia::DistributeMass(CSmObject* object, std::vector<MassProps*>* pending, float* RV,
                              float* FM) {
  // Works from the children up, so a weight stated deeper in the tree is settled before one above
  // it shares out the remainder. What no weight here covers is handed to the caller: pending
  // elements, their density x volume in RV, and settled mass in FM.
  if (!object) return;
  CInertiaOwner* owner = InertiaOwnerOf(object);
  if (!owner || owner->InertiaWeightPending()) return;
  std::vector<MassProps*> P;
  float rv = 0.0f, fm = 0.0f;
  for (CSmAttachedObject* c = object->GetFirstChild(); c; c = c->nextSibling)
    DistributeMass(c, &P, &rv, &fm);
  if (CInertia* body = owner->InertiaBody()) {
    // This must come before element pointers go into P, because it deletes and moves elements.
    MassProps::Consolidate(&body->m_head);
    float W = 0.0f;
    for (MassProps* e = &body->m_head; e; e = e->next) {
      if (e->IsShaped()) {
        fm += e->mass;
      } else if (e->IsWeightOnly()) {
        W += e->mass;
      } else if (e->IsRelativeDensity()) {
        rv += -e->mass * e->volume;
        P.push_back(e);
      }
    }
    if (W != 0.0f) {
      if (rv == 0.0f) {
        ReportError(false, "Object with mass needs inertia spec");
      } else {
        // The stated weight covers the whole subtree, so mass already settled comes off first.
        // With W 10, fm 4 and two elements of density 1 and 2, each of volume 2, rv is 6 and k is
        // 1: they get masses 2 and 4, and the total is 10.
        const float k = (W - fm) / rv;
        // The settled parts already weigh more than the stated weight; the pending elements then
        // keep their densities.
        if (k < 0.0f) {
          char text[96];
          std::snprintf(text, sizeof text, "Object has [%g] mass", double(k));
          ReportText(text);
        } else {
          for (MassProps* e : P) e->SetMass(-e->mass * e->volume * k);
        }
        // To the objects above, this subtree now counts as a settled mass of W with nothing left
        // to share.
        fm = W;
        rv = 0.0f;
        P.clear();
      }
    }
  }
  pending->insert(pending->end(), P.begin(), P.end());
  *RV += rv;
  *FM += fm;
}

// ---- Rebuild ----------------------------------------------------------------

void CInertia::Build() {
  if (!(m_flags & kDirty)) return;
  // The root goes first because its weight may cover this part's densities, which a sharing that
  // starts at the part cannot see.
  if (m_flags & kMerged) {
    CInertia* root = GetRootBody();
    if (root && root != this) root->Build();
  }
  // Set after the root's rebuild, which points the messages at the root's owner.
  g_current = m_owner;
  CSmObject* object = OwnerObject();
  if (object) {
    std::vector<MassProps*> pending;
    float rv = 0.0f, fm = 0.0f;
    DistributeMass(object, &pending, &rv, &fm);
  }
  if (!m_state) MakeDynamic();
  InertiaState* s = m_state;
  MassProps& C = s->composite;

  // Sharing may have turned densities into masses, so elements can merge that could not before. An
  // object whose weight is still pending was skipped there and is consolidated only here.
  MassProps::Consolidate(&m_head);
  // Cleared by hand instead of with Reset, whose mass of -1 and identity tensor would falsify the
  // sums.
  C.mass = 0.0f;
  C.volume = 0.0f;
  C.cg[0] = C.cg[1] = C.cg[2] = 0.0f;
  for (auto& row : C.tensor)
    for (double& x : row) x = 0.0;
  C.next = nullptr;
  bool started = false;
  for (const MassProps* e = &m_head; e; e = e->next) {
    if (!started) {
      if (e->IsShaped()) {
        C.CopyValues(*e);
        started = true;
      }
    } else {
      Compose(&C, e, nullptr);
    }
  }

  SmMatrix O;
  if (object) {
    O = *object->GetPrevMatrix();
    SmMatrix Oinv;
    smSetIdentity(&Oinv);
    smInvert(&O, &Oinv);
    std::deque<SmHandle> parts;
    object->GetDescendantsParentFirst(parts);
    for (SmHandle h : parts) {
      CSmObject* d = smResolve(h);
      CInertiaOwner* partOwner = d ? InertiaOwnerOf(d) : nullptr;
      CInertia* body = partOwner ? partOwner->InertiaBody() : nullptr;
      if (!body) continue;
      MassProps::Consolidate(&body->m_head);
      SmMatrix T;
      // Rows multiply from the left, so T takes a point from the part's axes to the world and then
      // into the owner's axes.
      smCompose(d->GetPrevMatrix(), &Oinv, &T);
      for (const MassProps* e = &body->m_head; e; e = e->next) Compose(&C, e, &T);
    }
  } else {
    smSetIdentity(&O);
  }

  // With an inverse mass of 0, forces scaled by it give no acceleration, and no division by zero
  // takes place.
  s->invMass = C.mass != 0.0f ? 1.0 / double(C.mass) : 0.0;
  Invert3(C.tensor, s->invBodyTensor);
  float Rinv[3][3];
  InverseRotation(&O, Rinv);
  TurnTensor(s->invBodyTensor, Rinv, O.L, s->invWorldTensor);
  {
    const double c[3] = {C.cg[0], C.cg[1], C.cg[2]};
    smTransformPoint(&O, c, s->worldCG);
  }
  m_flags |= kWorldCurrent;

  // The angular velocity is kept and the momentum recomputed, so a change of mass does not alter
  // the spin rate. A merged part's spin is in its own axes and takes the composite tensor as it
  // is; a root's is in world axes and needs the turned one.
  if (m_flags & kMerged) {
    RowTimes(s->angularVelocity, C.tensor, s->angularMomentum);
  } else {
    double worldTensor[3][3];
    TurnTensor(C.tensor, Rinv, O.L, worldTensor);
    RowTimes(s->angularVelocity, worldTensor, s->angularMomentum);
    // The composite starts from zero at each rebuild, so the offset does not accumulate.
    for (int j = 0; j < 3; ++j) C.cg[j] += m_cgOffset[j];
  }
  // Cleared last, since MakeDynamic above marks the body dirty when it creates the state.
  m_flags &= ~kDirty;
}
