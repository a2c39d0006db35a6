// The airfoil section tables of the default data set, read as the flight
// model reads them (property file, data table resampled round the circle),
// against published characteristics of each section.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "foundation/datatable.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "tests/support/scratch_roots.h"

namespace {

// A section's tables by name, loaded from one file.
class SectionFile {
 public:
  explicit SectionFile(const char* path) {
    file_ = OpenPropertyFile(path, 1);
    if (!file_) return;
    for (CSmPropList* list = GetProps(file_); list; list = GetNextProps(file_, list)) {
      int32_t name = 0;
      for (CSmPropNode* n = SM_FirstPropRef(list); n; n = SM_NextPropRef(n)) {
        if (n->Type() == SM_PROP_STRING && n->Name() == SM_StrToID("obData")) name = n->Value().id;
        if (n->Type() == SM_PROP_LIST && name != 0) {
          auto table = std::make_unique<CDataTable>();
          if (table->Load(n)) tables_[SM_IDToStr(name)] = std::move(table);
        }
      }
    }
  }
  ~SectionFile() { DeletePropertyFile(file_); }

  bool IsOpen() const { return file_ != nullptr; }
  const CDataTable* Table(const std::string& name) const {
    auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : it->second.get();
  }

 private:
  CPropertyFile* file_ = nullptr;
  std::map<std::string, std::unique_ptr<CDataTable>> tables_;
};

// A column at an angle in degrees, interpolated between the table's rows
// as the flight model does.
double At(const CDataTable* t, double degrees, int column) {
  double units = std::fmod(degrees, 360.0);
  if (units < 0) units += 360.0;
  const double row = units * 256.0 / 360.0;
  const int k = static_cast<int>(row);
  const double f = row - k;
  return t->GetValue(k, column) * (1.0 - f) + t->GetValue(k + 1, column) * f;
}

double ZeroLiftAngle(const CDataTable* t) {
  for (double a = -10.0; a < 10.0; a += 0.05)
    if (At(t, a, 0) <= 0.0 && At(t, a + 0.05, 0) > 0.0) return a;
  return NAN;
}

// The largest lift coefficient between 0 and 25 degrees and where it is.
std::pair<double, double> MaxLift(const CDataTable* t) {
  std::pair<double, double> best{-10.0, 0.0};
  for (double a = 0.0; a <= 25.0; a += 0.25)
    if (At(t, a, 0) > best.first) best = {At(t, a, 0), a};
  return best;
}

double MinDrag(const CDataTable* t) {
  double best = 10.0;
  for (double a = -10.0; a <= 10.0; a += 0.25) best = std::min(best, At(t, a, 1));
  return best;
}

// A section file's neutral, down and up tables.
struct Deflected {
  Deflected(const char* path, const std::string& section)
      : file(path), n(file.Table(section)), dn(file.Table(section + "dn")), up(file.Table(section + "up")) {}
  bool ok() const { return n && dn && up; }
  SectionFile file;
  const CDataTable *n, *dn, *up;
};

class Sections : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roots_.Start("sections", vtest::ScratchRoots::kSplit));
    ASSERT_TRUE(mfSetRORoot(VELTARO_SOURCE_DIR "/media/"));
  }
  void TearDown() override { roots_.Stop(); }
  vtest::ScratchRoots roots_;
};

struct Published {
  const char* file;
  const char* section;
  double zeroLiftLow, zeroLiftHigh;  // degrees
  double slopeLow, slopeHigh;        // per degree, from -2 to 4 degrees
  double maxLiftLow, maxLiftHigh;
  double stallLow, stallHigh;        // degrees
  double minDragLow, minDragHigh;
  double moment0Low, moment0High;    // at 0 degrees
};

// Clark Y: NACA Report 502 and XFOIL at Re 2.5e5; NACA 0009: Sheldahl and
// Klimas (Sandia, 1981) at Re 1-2e5; NACA 3409: a thin cambered section of
// the same class at Re 1.5e5.
const Published kPublished[] = {
    {"airfoils/ClarkY.mpf", "ClarkY", -4.5, -3.0, 0.085, 0.11, 1.15, 1.45, 10, 15, 0.007, 0.013, -0.11, -0.06},
    {"airfoils/NACA0009.mpf", "NACA0009", -0.1, 0.1, 0.085, 0.13, 0.75, 0.95, 8, 11, 0.008, 0.013, -0.01, 0.01},
    {"airfoils/NACA3409.mpf", "NACA3409", -3.0, -1.0, 0.09, 0.13, 1.05, 1.35, 8, 13, 0.010, 0.018, -0.10, -0.05},
};

TEST_F(Sections, NeutralTablesMatchPublishedCharacteristics) {
  for (const Published& p : kPublished) {
    SCOPED_TRACE(p.section);
    SectionFile file(p.file);
    ASSERT_TRUE(file.IsOpen());
    const CDataTable* t = file.Table(p.section);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetColumns(), 6u);
    const double a0 = ZeroLiftAngle(t);
    EXPECT_GE(a0, p.zeroLiftLow);
    EXPECT_LE(a0, p.zeroLiftHigh);
    const double slope = (At(t, 4.0, 0) - At(t, -2.0, 0)) / 6.0;
    EXPECT_GE(slope, p.slopeLow);
    EXPECT_LE(slope, p.slopeHigh);
    const auto [maxLift, stall] = MaxLift(t);
    EXPECT_GE(maxLift, p.maxLiftLow);
    EXPECT_LE(maxLift, p.maxLiftHigh);
    EXPECT_GE(stall, p.stallLow);
    EXPECT_LE(stall, p.stallHigh);
    EXPECT_GE(MinDrag(t), p.minDragLow);
    EXPECT_LE(MinDrag(t), p.minDragHigh);
    EXPECT_GE(At(t, 0.0, 2), p.moment0Low);
    EXPECT_LE(At(t, 0.0, 2), p.moment0High);
    // A flat plate broadside on: drag near 2, no lift.
    EXPECT_NEAR(At(t, 90.0, 1), 2.0, 0.1);
    EXPECT_NEAR(At(t, 90.0, 0), 0.0, 0.05);
    // No buffet in attached flow, some past the stall.
    EXPECT_EQ(At(t, 2.0, 3), 0.0);
    EXPECT_GT(At(t, stall + 5.0, 3), 0.0);
  }
}

TEST_F(Sections, EveryTableCoversTheCircleWithPositiveDrag) {
  for (const Published& p : kPublished) {
    SectionFile file(p.file);
    for (const std::string suffix : {"", "dn", "up"}) {
      const std::string name = std::string(p.section) + suffix;
      SCOPED_TRACE(name);
      const CDataTable* t = file.Table(name);
      ASSERT_NE(t, nullptr);
      for (int k = 0; k < CDataTable::kRows; ++k) {
        EXPECT_GT(t->GetValue(k, 1), 0.0f) << "row " << k;
        EXPECT_LT(std::fabs(t->GetValue(k, 0)), 4.0f) << "row " << k;
      }
      // The wrap round the circle is continuous: +180 and -180 meet.
      EXPECT_NEAR(At(t, 179.9, 0), At(t, -179.9, 0), 0.05);
      EXPECT_NEAR(At(t, 179.9, 1), At(t, -179.9, 1), 0.05);
    }
  }
}

TEST_F(Sections, DeflectedTablesMoveLiftAndMomentTheRightWay) {
  for (const Published& p : kPublished) {
    SCOPED_TRACE(p.section);
    const Deflected t(p.file, p.section);
    ASSERT_TRUE(t.ok());
    const CDataTable *n = t.n, *dn = t.dn, *up = t.up;
    // Trailing edge down: more lift, more nose-down moment, earlier stall.
    EXPECT_GT(At(dn, 0.0, 0), At(n, 0.0, 0) + 0.5);
    EXPECT_LT(At(up, 0.0, 0), At(n, 0.0, 0) - 0.5);
    EXPECT_LT(At(dn, 0.0, 2), At(n, 0.0, 2));
    EXPECT_GT(At(up, 0.0, 2), At(n, 0.0, 2));
    EXPECT_LT(MaxLift(dn).second, MaxLift(n).second);
    // A deflected surface costs drag.
    EXPECT_GT(At(dn, 0.0, 1), At(n, 0.0, 1));
  }
}

// A control surface's lift is the neutral table blended towards the
// deflected one by the throw (a table stands for 60 degrees of flap). At
// every throw a tail or aileron uses, the blended lift must follow flap
// theory in attached flow (the zero-lift angle moves by tau x eta per degree
// of flap, eta 0.7 for a plain flap) and change smoothly with the angle of
// attack, with no step that would kick the model in pitch or roll.
TEST_F(Sections, DeflectedSurfacesFollowFlapTheorySmoothly) {
  struct Surface {
    const char* file;
    const char* section;
    double flapChord;  // fraction of the chord
  };
  const Surface kSurfaces[] = {{"airfoils/NACA0009.mpf", "NACA0009", 0.30}, {"airfoils/ClarkY.mpf", "ClarkY", 0.25}};
  for (const Surface& s : kSurfaces) {
    SCOPED_TRACE(s.section);
    const Deflected t(s.file, s.section);
    ASSERT_TRUE(t.ok());
    const CDataTable *n = t.n, *dn = t.dn, *up = t.up;
    const double slope = (At(n, 4.0, 0) - At(n, -2.0, 0)) / 6.0;
    const double theta = std::acos(2.0 * s.flapChord - 1.0);
    const double tau = 1.0 - (theta - std::sin(theta)) / M_PI;
    for (double throwDeg : {5.0, 10.0, 15.0, 25.0}) {
      const double m = throwDeg / 60.0;
      auto lift = [&](const CDataTable* d, double a) { return At(n, a, 0) + m * (At(d, a, 0) - At(n, a, 0)); };
      const double expected = tau * 0.7 * slope * throwDeg;
      EXPECT_NEAR(lift(dn, 0.0) - At(n, 0.0, 0), expected, 0.15 * expected) << throwDeg;
      EXPECT_NEAR(At(n, 0.0, 0) - lift(up, 0.0), expected, 0.15 * expected) << throwDeg;
      for (const CDataTable* d : {dn, up})
        for (double a = -40.0; a < 40.0; a += 0.5)
          ASSERT_LT(std::fabs(lift(d, a + 0.5) - lift(d, a)), 0.12)
              << "a step in the lift between " << a << " and " << a + 0.5 << " degrees at " << throwDeg
              << " degrees of throw";
    }
  }
}

// A symmetric tail section by thin-airfoil theory: no lift and no moment at
// 0 degrees, a lift slope near 2 pi per radian, the same lift either way.
TEST_F(Sections, TheTailSectionIsSymmetricWithTheThinAirfoilSlope) {
  SectionFile file("airfoils/NACA0009.mpf");
  const CDataTable* t = file.Table("NACA0009");
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(At(t, 0.0, 0), 0.0, 0.005);
  EXPECT_NEAR(At(t, 0.0, 2), 0.0, 0.005);
  for (double a = 0.5; a <= 6.0; a += 0.5) {
    EXPECT_NEAR(At(t, a, 0) / (a * M_PI / 180.0), 2 * M_PI, 0.15 * 2 * M_PI) << a;
    EXPECT_NEAR(At(t, a, 0), -At(t, -a, 0), 0.01) << a;
  }
}

TEST_F(Sections, CylinderFollowsTheCrossFlowPrinciple) {
  SectionFile file("airfoils/CYL.mpf");
  const CDataTable* t = file.Table("CYL");
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(At(t, 0.0, 1), 0.4, 0.01);
  EXPECT_NEAR(At(t, -90.0, 1), 1.1, 0.02);
  EXPECT_NEAR(At(t, -180.0, 1), 0.4, 0.01);
  EXPECT_NEAR(At(t, -45.0, 1), 0.4 * std::pow(std::cos(M_PI / 4), 3) + 1.1 * std::pow(std::sin(M_PI / 4), 3),
              0.03);
}

}  // namespace
