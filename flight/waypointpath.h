// A route that an AI-driven vehicle or aircraft follows: an ordered list of
// points, each optionally carrying a command list handed to the follower
// when the point is reached, and a cursor at the point being flown to. On
// each reached point the follower receives the shared list holding
// "wayReached" with the reached point's index (-1 after wrapping round).
#pragma once

#include <vector>

class CCommandProcessor;
class CSmPropList;
class CSmPropNode;

struct Waypoint {
  double x = 0, y = 0, z = 0;
  CSmPropList* commands = nullptr;  // owned, may be null
};

class WaypointPath {
 public:
  // Every float-array property of n > 1 values appends n / 2 points (x, y)
  // at z = 0; a nested list is attached to the last point appended so far.
  explicit WaypointPath(const CSmPropNode* list);
  WaypointPath(const WaypointPath& other);
  WaypointPath& operator=(const WaypointPath&) = delete;
  ~WaypointPath();

  // Deletes the shared reached-list.
  static void FreeStatics();

  // Sends the point at the cursor as reached and moves on; true when the
  // cursor wrapped round to 0 (and for an empty path).
  bool Advance(CCommandProcessor* follower);
  // Back to the start, then reaches points until the cursor is at n.
  void Skip(int n, CCommandProcessor* follower);
  // The point's position; zeros when the path is empty.
  void GetWayPoint(int index, double out[3]) const;
  // The end index of the segment nearest the point, from segment `start`
  // on, among those running along the direction; 0 when none qualifies.
  int FindNearestSegment(const double point[3], int start) const;
  int FindNearestSegment(const double point[3], const double direction[3], int start) const;

  int GetCursor() const { return m_cursor; }
  int GetCount() const { return int(m_points.size()); }

 private:
  void Clear();
  // Appends a point (the path keeps the commands).
  void Append(double x, double y, double z, CSmPropList* commands);

  int m_cursor = 0;
  std::vector<Waypoint> m_points;
};
