// Three flights in one process: field A, field B, field A again, each with
// the person's trainer flying 600 ft behind a hostile AI trainer, which has
// it in its traffic scan. Every flight starts from its own AI set-up (the
// class statics are set up again for each flight, not kept from the one
// before, whatever field that was), so the second flight on field A flies
// the first one's path tick for tick. Field B's data names its aircraft
// classes otherwise (none of them the trainer's): an AI class list kept from
// it would leave the person's trainer out of the hostile's traffic in field
// A's second flight, whose path then parts from the first (at its tick 611).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "foundation/proplist.h"
#include "missions/aipilot.h"
#include "tests/missions/hostile_cruise.h"

namespace {

using Path = std::vector<std::array<double, 3>>;

class AiStatics : public vtest::HostileCruise {
 protected:
  // The hostile trainer's position on every tick of fifteen seconds; with
  // `classes`, the field's aircraft classes are those instead of the data
  // set's.
  Path PathOn(const std::string& field, const char* classes = nullptr) {
    WriteCruise("tail.mis", field, 100, true);
    return Record<std::array<double, 3>>(
        "tail.mis", 15,
        [](CAircraft* ai) {
          const double* p = ai->GetSceneObject()->GetMatrix()->t;
          return std::array<double, 3>{p[0], p[1], p[2]};
        },
        [classes](CGameEngine* engine) {
          if (!classes) return;
          engine->SetGlobalPropList(SM_StrToID("aircraft_set"), SM_ParsePropList(classes));
          CAircraftAI::InitStatics();
        });
  }
  static size_t FirstDifference(const Path& a, const Path& b) {
    for (size_t t = 0; t < a.size() && t < b.size(); ++t)
      if (a[t] != b[t]) return t;
    return std::min(a.size(), b.size());
  }
};

TEST_F(AiStatics, EachFlightsAiFliesFromItsOwnSetUpWhicheverFieldCameBefore) {
  // Field A is the shipped club field, field B the small test field.
  const Path first = PathOn("fields/Clover/clover.sm");
  const Path other = PathOn("field.sm", "(members 'rcglider)");
  const Path again = PathOn("fields/Clover/clover.sm");
  ASSERT_GT(first.size(), 200u);
  ASSERT_GT(other.size(), 200u);
  ASSERT_EQ(again.size(), first.size());
  // The AI flies (it is not parked), so equal paths say something.
  EXPECT_GT(std::fabs(first.back()[0] - first.front()[0]) + std::fabs(first.back()[1] - first.front()[1]), 200.0);
  // Field B is another flight, not field A once more.
  EXPECT_LT(FirstDifference(first, other), other.size()) << "the flight on field B flew field A's path";
  const size_t differing = FirstDifference(first, again);
  EXPECT_EQ(differing, first.size()) << "after field B, field A's AI left its first path at its tick " << differing;
}

}  // namespace
