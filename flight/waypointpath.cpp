// The waypoint path: reading, advancing, skipping and the nearest segment.
#include "flight/waypointpath.h"

#include "foundation/classstatics.h"
#include "foundation/persist.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smmath.h"

namespace {

// FreeStatics is given for both the set-up and the tear-down, so a run of either drops the shared
// list.
ClassStaticsEntry s_statics("WaypointPath", &WaypointPath::FreeStatics, &WaypointPath::FreeStatics);

SM_DECLARE_STRID_CLASS(wayReached);
CSmStrID_wayReached strid_wayReached;

// The list handed to followers and its one node.
CSmPropList* g_reached = nullptr;
CSmPropNode* g_reachedNode = nullptr;

// Builds the list on first use. The constructors and Advance call it, so the list comes back after
// FreeStatics.
void MakeReachedList() {
  if (g_reached) return;
  g_reached = SM_NewPropList();
  g_reachedNode = g_reached->SetProperty(strid_wayReached.GetID(), SM_PROP_POINTER, SmPropValue::Number(0));
}

}  // namespace

void WaypointPath::FreeStatics() {
  SM_DeletePropList(g_reached);
  g_reached = nullptr;
  g_reachedNode = nullptr;
}

WaypointPath::WaypointPath(const CSmPropNode* list) {
  MakeReachedList();
  Clear();
  m_cursor = 0;
  for (CSmPropNode* n = list ? SM_FirstPropRef(list) : nullptr; n; n = SM_NextPropRef(n)) {
    if (n->Type() == SM_PROP_FLOATARRAY && n->Value().array) {
      const int count = n->Value().array->count;
      if (count <= 1) continue;
      const float* f = n->Value().array->floats();
      // An odd last value is dropped: 5 floats give two points, from values 0 to 3.
      for (int i = 0; i + 1 < count; i += 2) Append(f[i], f[i + 1], 0, nullptr);
    } else if (n->Type() == SM_PROP_LIST && !m_points.empty()) {
      // A list before the first point is ignored. The first list after a point is copied because
      // the path deletes it later; further ones are added to that copy.
      Waypoint& last = m_points.back();
      if (!last.commands)
        last.commands = SM_CopyPropList(n);
      else
        AppendPropList(n, last.commands);
    }
  }
}

// Commands are copied too, since each path deletes its own in Clear.
WaypointPath::WaypointPath(const WaypointPath& other) : m_cursor(other.m_cursor) {
  MakeReachedList();
  for (const Waypoint& p : other.m_points)
    Append(p.x, p.y, p.z, p.commands ? SM_CopyPropList(p.commands) : nullptr);
}

WaypointPath::~WaypointPath() { Clear(); }

void WaypointPath::Clear() {
  for (Waypoint& p : m_points) SM_DeletePropList(p.commands);
  m_points.clear();
}

void WaypointPath::Append(double x, double y, double z, CSmPropList* commands) {
  m_points.push_back(Waypoint{x, y, z, commands});
}

// The cursor moves before the follower is called, so a follower that reads it sees the next point.
// The commands are fetched first because they belong to the point just reached.
bool WaypointPath::Advance(CCommandProcessor* follower) {
  if (m_points.empty()) return true;
  CSmPropList* commands = m_points[size_t(m_cursor)].commands;
  bool wrapped = false;
  if (++m_cursor >= int(m_points.size())) {
    m_cursor = 0;
    wrapped = true;
  }
  MakeReachedList();
  // With 3 points, leaving cursor 0 sends 0, and leaving cursor 2 wraps to 0 and sends -1.
  g_reachedNode->SetValue(SM_PROP_FLOAT, SmPropValue::Float(float(m_cursor - 1)));
  if (follower) {
    follower->ProcessCommands(g_reached);
    if (commands) follower->ProcessCommands(commands);
  }
  return wrapped;
}

void WaypointPath::Skip(int n, CCommandProcessor* follower) {
  m_cursor = 0;
  while (m_cursor < n) {
    // At the last point Advance wraps to 0, and on an empty path the cursor stays put, so without
    // this stop an n beyond the last index would loop for ever.
    if (m_points.empty() || m_cursor == int(m_points.size()) - 1) {
      Advance(follower);
      break;
    }
    Advance(follower);
  }
}

void WaypointPath::GetWayPoint(int index, double out[3]) const {
  if (m_points.empty() || index < 0 || index >= int(m_points.size())) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const Waypoint& p = m_points[size_t(index)];
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

int WaypointPath::FindNearestSegment(const double point[3], int start) const {
  const double none[3] = {0, 0, 0};
  return FindNearestSegment(point, none, start);
}

int WaypointPath::FindNearestSegment(const double point[3], const double direction[3], int start) const {
  const int count = int(m_points.size());
  // A start past the last point gives the last index without measuring.
  if (start > 0 && start >= count) return count > 0 ? count - 1 : 0;
  // Segment a joins points a - 1 and a, so the first is 1.
  if (start <= 0) start = 1;
  int best = 0;
  double bestDistance = 1e18;
  for (int a = start; a < count; ++a) {
    const Waypoint& p = m_points[size_t(a - 1)];
    const Waypoint& q = m_points[size_t(a)];
    const double from[3] = {p.x, p.y, p.z}, to[3] = {q.x, q.y, q.z};
    const double along = (to[0] - from[0]) * direction[0] + (to[1] - from[1]) * direction[1] +
                         (to[2] - from[2]) * direction[2];
    // The zero direction of the shorter overload gives 0 here, so it rules out no segment.
    if (along < 0) continue;
    const double d = smDistToSegmentSquared3D(from, to, point);
    // On equal distances the earlier segment wins.
    if (d < bestDistance) {
      best = a;
      bestDistance = d;
    }
  }
  return best;
}
