// Waypoint paths: read from property lists, advanced and skipped with the
// follower told each point reached, and the nearest segment found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/waypointpath.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"

namespace {

// Keeps the text of every list it is handed.
class Follower : public CCommandProcessor {
 public:
  void ProcessCommands(CSmPropList* commands) override { lists.push_back(SM_UnParsePropList(commands)); }
  std::vector<std::string> lists;
};

class WaypointPathTest : public ::testing::Test {
 protected:
  void SetUp() override { smStringInit(); }
  void TearDown() override { WaypointPath::FreeStatics(); }
  static CSmPropList* List(const char* text) { return CSmPropList::Parse(text); }
  std::vector<std::vector<double>> Points(const WaypointPath& path) {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < path.GetCount(); ++i) {
      double p[3];
      path.GetWayPoint(i, p);
      out.push_back({p[0], p[1], p[2]});
    }
    return out;
  }
};

TEST_F(WaypointPathTest, ReadsPairsAndAttachesCommandsToTheLastPoint) {
  struct Case {
    const char* text;
    std::vector<std::vector<double>> points;
    std::vector<std::string> reached;  // what three advances send
  };
  const Case cases[] = {
      // A last odd value is ignored; a list before the first point too.
      {"(early (cmdEarly) way 1 2 3 4 5)", {{1, 2, 0}, {3, 4, 0}}, {"(wayReached 0)", "(wayReached -1)", "(wayReached 0)"}},
      // Commands: copied onto the last point, appended when it has some.
      {"(way 1 2 c (cmdA) d (cmdB) more 7 8)",
       {{1, 2, 0}, {7, 8, 0}},
       {"(wayReached 0)", "(cmdA cmdB)", "(wayReached -1)", "(wayReached 0)", "(cmdA cmdB)"}},
      // One point: every advance wraps.
      {"(way 5 6)", {{5, 6, 0}}, {"(wayReached -1)", "(wayReached -1)", "(wayReached -1)"}},
      // Nothing usable: a single value, a float, a flag.
      {"(way 1 speed 3 flag)", {}, {}},
      // A repeated point is a point like any other.
      {"(way 1 1 1 1 2 2)", {{1, 1, 0}, {1, 1, 0}, {2, 2, 0}}, {"(wayReached 0)", "(wayReached 1)", "(wayReached -1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CSmPropList* list = List(c.text);
    ASSERT_NE(list, nullptr);
    WaypointPath path(list);
    SM_DeletePropList(list);
    EXPECT_EQ(Points(path), c.points);
    Follower f;
    for (int i = 0; i < 3; ++i) path.Advance(&f);
    EXPECT_EQ(f.lists, c.reached);
  }
}

TEST_F(WaypointPathTest, AdvanceWrapsAfterTheLastPointAndAnEmptyPathAnswersWrapped) {
  CSmPropList* list = List("(way 0 0 10 0 10 10)");
  WaypointPath path(list);
  SM_DeletePropList(list);
  Follower f;
  EXPECT_FALSE(path.Advance(&f));
  EXPECT_FALSE(path.Advance(&f));
  EXPECT_EQ(path.GetCursor(), 2);
  EXPECT_TRUE(path.Advance(&f));
  EXPECT_EQ(path.GetCursor(), 0);
  EXPECT_EQ(f.lists.back(), "(wayReached -1)");

  WaypointPath empty(nullptr);
  Follower g;
  EXPECT_TRUE(empty.Advance(&g));
  EXPECT_TRUE(g.lists.empty());
  double p[3] = {1, 1, 1};
  empty.GetWayPoint(0, p);
  EXPECT_EQ(std::vector<double>(p, p + 3), std::vector<double>({0, 0, 0}));
}

TEST_F(WaypointPathTest, SkipRestartsAndStopsAfterTheLastPoint) {
  struct Case {
    const char* text;
    int n;
    int cursor;
    size_t sent;
  };
  const Case cases[] = {
      {"(way 0 0 1 1 2 2)", 0, 0, 0},  // only the reset
      {"(way 0 0 1 1 2 2)", 2, 2, 2},
      {"(way 0 0 1 1 2 2)", 9, 0, 3},  // the last point reached, then it ends
      {"(way 0 0)", 5, 0, 1},
      {"(speed 1)", 3, 0, 0},  // empty: one advance that sends nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " skip " + std::to_string(c.n));
    CSmPropList* list = List(c.text);
    WaypointPath path(list);
    SM_DeletePropList(list);
    Follower f;
    path.Advance(&f);
    f.lists.clear();
    path.Skip(c.n, &f);
    EXPECT_EQ(path.GetCursor(), c.cursor);
    EXPECT_EQ(f.lists.size(), c.sent);
  }
}

TEST_F(WaypointPathTest, CopyKeepsCursorAndOwnCommands) {
  CSmPropList* list = List("(way 0 0 c (cmdA) w 5 5 d (cmdB))");
  auto* path = new WaypointPath(list);
  SM_DeletePropList(list);
  Follower f;
  path->Advance(&f);
  WaypointPath copy(*path);
  delete path;  // the copy's command lists are its own
  EXPECT_EQ(copy.GetCursor(), 1);
  f.lists.clear();
  copy.Advance(&f);
  EXPECT_EQ(f.lists, std::vector<std::string>({"(wayReached -1)", "(cmdB)"}));
}

TEST_F(WaypointPathTest, NearestSegmentByDistanceDirectionAndStart) {
  // An L: east 100 ft, then north 100 ft.
  CSmPropList* list = List("(way 0 0 100 0 100 100)");
  WaypointPath path(list);
  SM_DeletePropList(list);
  // Directions: south-east runs along the first only; south-west against
  // both; east along the first and square to the second, which qualifies.
  const double southEast[3] = {1, -1, 0}, southWest[3] = {-1, -1, 0}, east[3] = {1, 0, 0};
  const double besideFirst[3] = {50, 5, 0}, besideSecond[3] = {95, 60, 0};
  struct Case {
    const char* label;
    const double* point;
    const double* direction;  // null: every segment
    int start;
    int want;
  };
  const Case cases[] = {
      {"start 0 begins at the first segment", besideFirst, nullptr, 0, 1},
      {"beside the second", besideSecond, nullptr, 0, 2},
      {"start 2 skips the first", besideFirst, nullptr, 2, 2},
      {"start past the end: the last index", besideFirst, nullptr, 7, 2},
      {"only the first runs south-east", besideSecond, southEast, 0, 1},
      {"a square segment qualifies", besideSecond, east, 0, 2},
      {"against every segment", besideFirst, southWest, 0, 0},
      {"against both, from start 1", besideSecond, southWest, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.direction)
      EXPECT_EQ(path.FindNearestSegment(c.point, c.direction, c.start), c.want);
    else
      EXPECT_EQ(path.FindNearestSegment(c.point, c.start), c.want);
  }
  // Equally near two segments (the second one a repeated point): the first.
  CSmPropList* twice = List("(way 0 0 100 0 100 0)");
  WaypointPath repeated(twice);
  SM_DeletePropList(twice);
  const double beyondCorner[3] = {100, 10, 0};
  EXPECT_EQ(repeated.FindNearestSegment(beyondCorner, 0), 1);
  // Fewer than two points: no segment.
  CSmPropList* one = List("(way 3 3)");
  WaypointPath single(one);
  SM_DeletePropList(one);
  EXPECT_EQ(single.FindNearestSegment(besideFirst, 0), 0);
  WaypointPath none(nullptr);
  EXPECT_EQ(none.FindNearestSegment(besideFirst, 0), 0);
}

}  // namespace
