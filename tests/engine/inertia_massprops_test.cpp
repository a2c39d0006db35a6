// Mass elements, shapes, composition, weight sharing and the rebuild of a
// body's composite, against values worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/massprops.h"
#include "inertia_fixture.h"

using namespace rigid;

namespace {

constexpr double kSlug = 0.03105590062111801;
// The mass in slugs that a weight in pounds reads as.
float Slugs(float pounds) { return float(double(pounds) * kSlug); }
double Twelfth() { return double(1.0f / 12.0f); }
double Fifths() { return double(0.4f); }

struct Expect {
  double mass, volume, cg[3], I[3];  // I: the diagonal (mass x moments)
};

void CheckComposite(const InertiaState& s, const Expect& e, const std::string& what) {
  const MassProps& c = s.composite;
  EXPECT_NEAR(c.mass, e.mass, 1e-6 * std::max(1.0, e.mass)) << what;
  EXPECT_NEAR(c.volume, e.volume, 1e-5 * std::max(1.0, e.volume)) << what;
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.cg[j], e.cg[j], 1e-6) << what << " cg " << j;
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(c.tensor[j][j], e.I[j], 1e-6 * std::max(1.0, std::fabs(e.I[j]))) << what << " I" << j;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      EXPECT_NEAR(c.tensor[i][j], 0.0, 1e-9) << what;
    }
}

}  // namespace

// One object's own properties, and the composite its body gets from them.
TEST_F(Physics, SingleObjectCompositesAsWorkedByHand) {
  const double r3 = 0.5 * std::sqrt(3.0);
  const double rs = 0.5 * std::sqrt(12.0), ri = rs - 0.1;
  const double rTall = 0.5 * std::sqrt(1.0 + 1.0 + double(1.001f) * double(1.001f));
  const double rc = 0.5 * std::sqrt(2.0);    // circular cross-section 1 x 1
  const double hc = 0.6666666666666666 * 3;  // cone height, extent 3
  struct Case {
    const char* props;
    Expect want;
    const char* message;  // expected log text, or null for none
  } cases[] = {
      {"(phyPounds 32.2 phyBoxInertia 1 2 3)",
       {1, 6, {0, 0, 0}, {13 * Twelfth(), 10 * Twelfth(), 5 * Twelfth()}},
       nullptr},
      {"(phyBoxInertia 1 2 3 phyPounds 32.2)",
       {1, 6, {0, 0, 0}, {13 * Twelfth(), 10 * Twelfth(), 5 * Twelfth()}},
       nullptr},
      {"(phyLBS 64.4 phyBoxInertia 2 2 2 0.5 phyCG 0 1 0)",
       {2, 8 - 1, {0, 1, 0},
        {2 * (8 - 2) * Twelfth(), 2 * (8 - 2) * Twelfth(), 2 * (8 - 2) * Twelfth()}},
       nullptr},
      {"(phyPounds 32.2 phySphereInertia 2 2 2 0.1)",
       {1, 4.188790204786667 * (rs * rs * rs - ri * ri * ri), {0, 0, 0},
        {Fifths() * (rs * rs - ri * ri), Fifths() * (rs * rs - ri * ri), Fifths() * (rs * rs - ri * ri)}},
       nullptr},
      {"(phyPounds 32.2 phySphereInertia 1 1 1)",
       {1, 4.188790204786667 * r3 * r3 * r3, {0, 0, 0}, {Fifths() * 0.75, Fifths() * 0.75, Fifths() * 0.75}},
       nullptr},
      {"(phyPounds 32.2 phySphereInertia 1 1 1.001)",
       {1, 4.188790204786667 * rTall * rTall * rTall, {0, 0, 0},
        {Fifths() * rTall * rTall, Fifths() * rTall * rTall, Fifths() * rTall * rTall}},
       "INERTIA ERROR: Body: misaligned phySphereInertia\n"},
      {"(phyPounds 32.2 phyCylZInertia 1 1 4)",
       {1, 3.14159265359 * rc * rc * 4, {0, 0, 0},
        {(3 * rc * rc + 16) / 12, (3 * rc * rc + 16) / 12, rc * rc / 2}},
       nullptr},
      {"(phyPounds 32.2 phyCylXInertia 4 1 1.5)",
       {1, 3.14159265359 * (0.25 * (1 + 2.25)) * 4, {0, 0, 0},
        {0.25 * (1 + 2.25) / 2, (3 * 0.25 * (1 + 2.25) + 16) / 12, (3 * 0.25 * (1 + 2.25) + 16) / 12}},
       "INERTIA ERROR: Body: misaligned phyCylXInertia\n"},
      {"(phyPounds 32.2 phyConeYInertia 1 3 1)",
       {1, 1.0471975511966667 * rc * rc * hc, {0, 0, 0},
        {0.037500000000000006 * (4 * rc * rc + hc * hc), 0.30000000000000004 * rc * rc,
         0.037500000000000006 * (4 * rc * rc + hc * hc)}},
       nullptr},
      {"(phyPounds 32.2 phyBoxInertia 1 2)",
       {0, 0, {0, 0, 0}, {0, 0, 0}},  // z = 0: a flat box has no volume, so it is a bare weight
       "INERTIA ERROR: Body: number of params for phyBoxInertia\n"
       "INERTIA ERROR: Body: Object with mass needs inertia spec\n"},
      // Six numbers and no shape: a bare weight, never composed.
      {"(phyPounds 32.2 phyInertia 1 1 1 0 0 0)", {0, 0, {0, 0, 0}, {0, 0, 0}},
       "INERTIA ERROR: Body: Object with mass needs inertia spec\n"},
      // The seventh number is the volume: now it counts.
      {"(phyPounds 32.2 phyInertia 1 2 3 0 0 0 2)", {1, 2, {0, 0, 0}, {1, 2, 3}}, nullptr},
      // A shaped explicit weight drops the object's bare weight.
      {"(phyPounds 32.2 plus (phyPounds 64.4 phyBoxInertia 1 1 1))",
       {2, 1, {0, 0, 0}, {2 * 2 * Twelfth(), 2 * 2 * Twelfth(), 2 * 2 * Twelfth()}},
       nullptr},
      // Two equal shaped elements at (+-1, 0, 0): mass 2m at 0, Iyy and Izz
      // each grow by 2m * 1^2.
      {"(phyPounds 32.2 phyBoxInertia 1 1 1 phyCG 1 0 0 plus (phyPounds 32.2 phyBoxInertia 1 1 1 phyCG -1 0 0))",
       {2, 2, {0, 0, 0}, {2 * 2 * Twelfth(), 2 * 2 * Twelfth() + 2, 2 * 2 * Twelfth() + 2}},
       nullptr},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    TestOwner* o = Root("Body", At(0, 0, 0), c.props);
    o->body->Build();
    const std::string log = testing::internal::GetCapturedStderr();
    CheckComposite(State(o), c.want, c.props);
    EXPECT_EQ(log, c.message ? c.message : "") << c.props;
    EXPECT_EQ(o->body->GetFlags() & CInertia::kDirty, 0u);
  }
}

// Key order does not change the element: the mass goes into the tensor
// whether it comes before or after the shape.
TEST_F(Physics, ShapeAndWeightInEitherOrderGiveTheSameElement) {
  TestOwner* a = Root("A", At(0, 0, 0), "(phyPounds 50 phyCylYInertia 1 3 1 0.1)");
  TestOwner* b = Root("B", At(0, 0, 0), "(phyCylYInertia 1 3 1 0.1 phyPounds 50)");
  const MassProps* ea = a->body->GetHeadElement();
  const MassProps* eb = b->body->GetHeadElement();
  EXPECT_EQ(ea->mass, eb->mass);
  EXPECT_EQ(ea->volume, eb->volume);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(ea->tensor[i][j], eb->tensor[i][j]);
  EXPECT_EQ(ea->Checksum(), eb->Checksum());
}

// Weights stated for a sub-assembly are shared by relative density x
// volume, and the sub-assembly reports its weight upwards.
TEST_F(Physics, WeightIsSharedByRelativeDensityAndVolume) {
  // Plane states 3 slugs; Wing states 1 slug for itself and its two
  // panels (densities 1 and 2); the tail (density 1) gets what is left.
  TestOwner* plane = Root("Plane", At(10, 0, 0), "(phyPounds 96.6)");
  TestOwner* wing = Part(plane, "Wing", At(0, 0, 0), "(phyPounds 32.2)");
  TestOwner* left = Part(wing, "Left", At(-1, 0, 0), "(phyRelDensity 1 phyBoxInertia 1 1 1)");
  TestOwner* right = Part(wing, "Right", At(1, 0, 0), "(phyRelDensity 2 phyBoxInertia 1 1 1)");
  TestOwner* tail = Part(plane, "Tail", At(0, -3, 0), "(phyRelDensity 1 phyBoxInertia 1 1 1)");
  testing::internal::CaptureStderr();
  plane->body->Build();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const float W = Slugs(32.2f), W0 = Slugs(96.6f);
  EXPECT_NEAR(left->body->GetHeadElement()->mass, W / 3, 1e-6);
  EXPECT_NEAR(right->body->GetHeadElement()->mass, 2 * W / 3, 1e-6);
  EXPECT_NEAR(tail->body->GetHeadElement()->mass, W0 - W, 1e-6);
  const MassProps& c = State(plane).composite;
  EXPECT_NEAR(c.mass, W0, 1e-5);
  // Centre of gravity: (-1 * 1/3 + 1 * 2/3) / 3 along x, -3 * 2 / 3 along y.
  EXPECT_NEAR(c.cg[0], (1.0 / 3) / 3, 1e-6);
  EXPECT_NEAR(c.cg[1], -2.0, 1e-6);
  EXPECT_NEAR(c.volume, 3.0, 1e-6);
}

TEST_F(Physics, ExplicitWeightsBelowAStatedWeightTakeTheirShareFirst) {
  TestOwner* root = Root("Plane", At(0, 0, 0), "(phyPounds 96.6)");
  TestOwner* heavy = Part(root, "Engine", At(0, 1, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  TestOwner* rest = Part(root, "Body", At(0, -1, 0), "(phyRelDensity 5 phyBoxInertia 1 1 1)");
  root->body->Build();
  EXPECT_NEAR(heavy->body->GetHeadElement()->mass, Slugs(32.2f), 1e-6);
  EXPECT_NEAR(rest->body->GetHeadElement()->mass, Slugs(96.6f) - Slugs(32.2f), 1e-6);
  EXPECT_NEAR(State(root).composite.mass, Slugs(96.6f), 1e-5);
}

TEST_F(Physics, ExplicitWeightsAboveTheStatedWeightShareNothing) {
  TestOwner* root = Root("Plane", At(0, 0, 0), "(phyPounds 32.2)");
  Part(root, "Engine", At(0, 1, 0), "(phyPounds 64.4 phyBoxInertia 1 1 1)");
  TestOwner* rest = Part(root, "Body", At(0, -1, 0), "(phyRelDensity 1 phyBoxInertia 1 1 1)");
  testing::internal::CaptureStderr();
  root->body->Build();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "INERTIA ERROR: Plane: Object has [-1] mass\n");
  // The unresolved density element keeps its negative mass and does not count.
  EXPECT_EQ(rest->body->GetHeadElement()->mass, -1.0f);
  EXPECT_NEAR(State(root).composite.mass, Slugs(64.4f), 1e-6);
}

TEST_F(Physics, AWeightWithNothingToCarryItIsReported) {
  TestOwner* root = Root("Plane", At(0, 0, 0));
  Part(root, "Gear", At(0, 0, -1), "(phyPounds 10)");
  testing::internal::CaptureStderr();
  root->body->Build();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "INERTIA ERROR: Plane: Object with mass needs inertia spec\n");
  EXPECT_EQ(State(root).composite.mass, 0.0f);
}

// Messages while a part's properties are read name the part and its root.
TEST_F(Physics, MessagesNameThePartAndItsRoot) {
  TestOwner* root = Root("Plane", At(0, 0, 0));
  testing::internal::CaptureStderr();
  Part(root, "Prop", At(0, 2, 0), "(phyCylZInertia 1 2 0.1 0.01 5)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "INERTIA ERROR: Prop on Plane: number of params for phyCylZInertia\n"
            "INERTIA ERROR: Prop on Plane: misaligned phyCylZInertia\n");
}

// Parts carry their frames into the composite; a catalogue part still
// waiting for its weight is left out, as is everything below it.
TEST_F(Physics, PartsComposeInTheRootFrame) {
  SmMatrix turned;
  smRotZ(90, &turned);  // the root's x axis points along world y
  turned.t[0] = 5;
  turned.kind = SM_MATRIX_GENERAL;
  TestOwner* root = Root("Plane", turned);
  // A long box along the part's own x, the part turned 90 degrees about z
  // in the root's frame and 2 feet forward.
  SmMatrix local;
  smRotZ(90, &local);
  local.t[1] = 2;
  local.kind = SM_MATRIX_GENERAL;
  Part(root, "Boom", local, "(phyPounds 32.2 phyBoxInertia 4 1 1)");
  TestOwner* pending = Part(root, "Engine", At(0, -2, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  pending->weightPending = true;
  Part(pending, "Mount", At(0, -1, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  root->body->Build();
  const MassProps& c = State(root).composite;
  // Weight sharing leaves the pending subtree out, the composite does not:
  // only shared weights depend on the mark.
  EXPECT_NEAR(c.mass, 3.0, 1e-6);
  // The boom's long axis lies along the root's y: its small moment is Iyy.
  const double small = 2 * Twelfth(), big = 17 * Twelfth();
  const double cy = (2.0 - 2.0 - 3.0) / 3;
  EXPECT_NEAR(c.cg[1], cy, 1e-6);
  EXPECT_NEAR(c.tensor[1][1], small + 2 * 2 * Twelfth(), 1e-5);
  const double dy[3] = {2 - cy, -2 - cy, -3 - cy};
  EXPECT_NEAR(c.tensor[0][0], big + 2 * 2 * Twelfth() + dy[0] * dy[0] + dy[1] * dy[1] + dy[2] * dy[2], 1e-5);
  // World centre of gravity: the root's y axis is world -x.
  EXPECT_NEAR(State(root).worldCG[0], 5 - cy, 1e-5);
  EXPECT_NEAR(State(root).worldCG[1], 0.0, 1e-5);
}

TEST_F(Physics, BodyWithAllItsMassInPartsRebuildsTheSame) {
  TestOwner* root = Root("Plane", At(0, 0, 0));
  Part(root, "Wing", At(0, 2, 0), "(phyPounds 32.2 phyBoxInertia 1 1 1)");
  Bare(root, "Light", At(0, 0, 1));
  root->body->Build();
  MassProps first;
  first.CopyValues(State(root).composite);
  EXPECT_NEAR(first.mass, 1.0, 1e-6);
  EXPECT_NEAR(first.cg[1], 2.0, 1e-6);
  root->body->MarkDirty();
  root->body->Build();
  EXPECT_EQ(State(root).composite.Checksum(), first.Checksum());
}

// Consolidation keeps the first shaped element, runs of bare weights and
// the density elements; the head is never freed.
TEST(MassElements, ConsolidationMergesRunsAndDropsEmptyElements) {
  auto make = [](float mass, float volume) {
    MassProps* e = new MassProps();
    e->mass = mass;
    e->volume = volume;
    return e;
  };
  MassProps head;  // empty: it has to go
  head.next = make(2, 0);
  head.next->next = make(3, 0);
  head.next->next->next = make(-1, 2);  // a density element ends the run
  head.next->next->next->next = make(4, 0);
  MassProps::Consolidate(&head);
  ASSERT_EQ(head.ChainLength(), 3);
  EXPECT_EQ(head.mass, 5.0f);
  EXPECT_EQ(head.next->mass, -1.0f);
  EXPECT_EQ(head.next->next->mass, 4.0f);
  head.FreeChain();

  MassProps lone;  // nothing remains: the head stays as it is
  lone.mass = -1;
  lone.next = make(0, 0);
  MassProps::Consolidate(&lone);
  EXPECT_EQ(lone.ChainLength(), 1);
  EXPECT_EQ(lone.mass, -1.0f);
}

TEST(MassElements, SetMassKeepsMomentsPerUnitMass) {
  MassProps e;
  const double n[7] = {1, 2, 3, 0.5, 0, 0, 4};
  e.SetTensor(7, n);
  EXPECT_EQ(e.volume, 4.0f);
  EXPECT_EQ(e.tensor[0][1], 0.5);  // no mass yet: moments per unit mass
  e.SetMass(2);
  EXPECT_EQ(e.tensor[2][2], 6.0);
  EXPECT_EQ(e.tensor[1][0], 1.0);
  e.SetMass(3);
  EXPECT_EQ(e.tensor[2][2], 9.0);
  e.SetMass(-1);  // a density element holds moments per unit mass again
  EXPECT_EQ(e.tensor[2][2], 3.0);
}

// The mass keys mark the body dirty only when they change the elements;
// SetWeight rescales the tensor.
TEST_F(Physics, OnlyChangedMassDataMarksTheBodyDirty) {
  TestOwner* o = Root("Body", At(0, 0, 0), "(phyPounds 32.2 phyBoxInertia 1 2 3)");
  o->body->Build();
  Read(o, "(obSomething 1)");
  EXPECT_EQ(o->body->GetFlags() & CInertia::kDirty, 0u);
  o->body->SetWeight(o->body->GetHeadElement()->mass);
  EXPECT_EQ(o->body->GetFlags() & CInertia::kDirty, 0u);
  o->body->SetWeight(2.0f);
  EXPECT_NE(o->body->GetFlags() & CInertia::kDirty, 0u);
  o->body->Build();
  EXPECT_NEAR(State(o).composite.tensor[0][0], 2 * 13 * Twelfth(), 1e-6);
  EXPECT_DOUBLE_EQ(State(o).invMass, 0.5);
  Read(o, "(phyCG 0 0 1)");
  EXPECT_NE(o->body->GetFlags() & CInertia::kDirty, 0u);
}

// A body of bare weights has no inverse tensor: it gets a zero one, so it
// moves but does not turn, and nothing infinite appears.
TEST_F(Physics, SingularTensorGivesAFiniteZeroInverse) {
  TestOwner* o = Root("Point", At(0, 0, 0), "(phyPounds 32.2 phyInertia 0 0 0 0 0 0 1)");
  o->body->Build();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(State(o).invBodyTensor[i][j], 0.0);
      EXPECT_EQ(State(o).invWorldTensor[i][j], 0.0);
    }
  const double j[3] = {0, 0, 1}, p[3] = {1, 0, 0};
  o->body->ApplyImpulseAtPoint(j, p);
  Tick({o});
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(State(o).angularVelocity[k]));
    EXPECT_EQ(State(o).angularVelocity[k], 0.0);
  }
  EXPECT_NEAR(State(o).velocity[2], (1.0 - o->body->GetGravityStep()) * o->body->GetLinearDamping(), 1e-12);
}
