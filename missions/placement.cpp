// Unit placement: formation offsets, the parking grid on a runway, the turn
// of an offset about the leader, and the setting down of aircraft and
// vehicles on the ground.
#include "missions/placement.h"

#include <cmath>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/stringid.h"
#include "missions/mission.h"
#include "missions/msnunit.h"
#include "scene/sm.h"
#include "scene/smcollide.h"
#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smmath.h"

namespace msnplace {

namespace {

GroundProbe g_probe = nullptr;
void* g_probeUser = nullptr;

constexpr double kPi = 3.14159265358979323846;

// The scene's own probe: a vertical segment against the static scene.
bool SceneProbe(double x, double y, double top, double bottom, double* ground, int32_t* material) {
  CSmSegment* segment = smNewSegment();
  if (!segment) return false;
  const double start[3] = {x, y, top};
  const double end[3] = {x, y, bottom};
  const SmHitData* hit = smSetSegment(segment, start, end);
  bool found = false;
  if (hit) {
    found = true;
    *ground = hit->point[2];
    *material = hit->face ? int32_t(smGetMaterial(hit->face->material)) : 0;
  }
  smDeleteSegment(segment);
  return found;
}

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The normal of the plane through p1, p2, p3: (p1 - p2) x (p3 - p2),
// normalised when its length is not 0.
void PlaneNormal(const double p1[3], const double p2[3], const double p3[3], double out[3]) {
  const double a[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  const double b[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
  Cross(a, b, out);
  const double length = smLength3(out);
  if (length != 0)
    for (int i = 0; i < 3; ++i) out[i] /= length;
}

}  // namespace

void FormationOffset(int formation, int slot, int spacing, double out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (slot <= 0) return;
  const int step = spacing + 150;
  switch (formation) {
    case kVic:
    case kWedge: {
      const int half = step / 2;
      out[0] = (slot & 1) ? -half : half;
      const int y = ((slot + 1) / 2) * step;
      out[1] = formation == kVic ? -y : y;
      break;
    }
    case kLineAbreast: out[0] = double(slot) * step; break;
    case kLineAstern: out[1] = -(double(slot) * step); break;
    case kStack: out[2] = -(double(slot) * step); break;
    default: break;
  }
}

void TurnOffset(const double origin[3], const double offset[3], double heading, double out[3]) {
  const double x = offset[0], y = offset[1];
  const double d = std::sqrt(x * x + y * y);
  double b = y == 0 ? kPi / 2 : std::atan(std::fabs(x) / std::fabs(y));
  if (x >= 0 && y < 0)
    b += 3 * kPi / 2;
  else if (x < 0 && y > 0)
    b += kPi / 2;
  else if (x < 0 && y <= 0)
    b = 3 * kPi / 2 - b;
  const double a = b + (360.0 - heading) * kPi / 180.0;
  out[0] = origin[0] + d * std::cos(a);
  out[1] = origin[1] + d * std::sin(a);
  out[2] = origin[2] + offset[2];
}

int ChooseRunway(const CMsnRunway* table, int count, double headingRadians) {
  if (!table || count <= 0) return -1;
  int best = 0;
  double bestDiff = 2 * kPi;
  for (int i = 0; i < count; ++i) {
    double diff = std::fmod(std::fabs(table[i].heading - headingRadians), 2 * kPi);
    if (diff < bestDiff) {
      bestDiff = diff;
      best = i;
    }
  }
  return best;
}

void GridSize(int runwayWidth, int spacing, int count, int* rows, int* columns) {
  const double free = runwayWidth - spacing > 0 ? double(runwayWidth - spacing) : 0.0;
  int c = int(std::trunc(free / double(spacing + 100) + 1));
  if (c < 1) c = 1;
  *columns = c;
  *rows = count > 0 ? (count + c - 1) / c : 0;
}

void CellOffset(int row, int column, int columns, int spacing, double* along, double* across) {
  const int cell = spacing + 100;
  *along = double(cell) * row + spacing / 2;
  if (columns & 1) {
    *across = double(column - (columns - 1) / 2) * cell;
  } else {
    const int right = columns / 2;  // first column right of the centre line
    if (column >= right)
      *across = double(cell >> 1) + double(column - right) * cell;
    else
      *across = double((-cell) >> 1) - double(right - 1 - column) * cell;
  }
}

void RunwayPoint(const CMsnRunway& runway, double along, double across, double out[3]) {
  const double s = std::sin(runway.heading), c = std::cos(runway.heading);
  // Forward along the runway (sin h, cos h); right of it (cos h, -sin h).
  out[0] = runway.threshold[0] + along * s + across * c;
  out[1] = runway.threshold[1] + along * c - across * s;
  out[2] = runway.threshold[2];
}

void SetGroundProbe(GroundProbe probe, void* user) {
  g_probe = probe;
  g_probeUser = user;
}

bool ProbeGround(double x, double y, double top, double bottom, double* ground, int32_t* material) {
  double g = 0;
  int32_t m = 0;
  const bool found = g_probe ? g_probe(x, y, top, bottom, &g, &m, g_probeUser)
                             : SceneProbe(x, y, top, bottom, &g, &m);
  if (found) {
    if (ground) *ground = g;
    if (material) *material = m;
  }
  return found;
}

bool IsSoftGround(int32_t material) {
  if (!material) return false;
  static const char* const kSoft[] = {"water", "swamp", "treetop"};
  for (const char* name : kSoft)
    if (material == SM_StrToID(name)) return true;
  return false;
}

void AlignWheels(const float wheels[9], const double pos[3], double g, double reach,
                 const SmMatrix& heading, SmMatrix* orientation) {
  double points[3][3];
  double ground[3][3];
  double previous = g;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) points[i][c] = pos[c] + wheels[i * 3 + c];
    double h = 0;
    int32_t material = 0;
    if (ProbeGround(points[i][0], points[i][1], g + reach, g - reach, &h, &material)) previous = h;
    ground[i][0] = points[i][0];
    ground[i][1] = points[i][1];
    ground[i][2] = previous;
  }
  const double w1[3] = {wheels[0], wheels[1], wheels[2]};
  const double w2[3] = {wheels[3], wheels[4], wheels[5]};
  const double w3[3] = {wheels[6], wheels[7], wheels[8]};
  double wheelNormal[3], groundNormal[3];
  PlaneNormal(w1, w2, w3, wheelNormal);
  PlaneNormal(ground[0], ground[1], ground[2], groundNormal);
  if (smLength3(wheelNormal) == 0 || smLength3(groundNormal) == 0) {
    *orientation = heading;
    return;
  }
  SmMatrix turn;
  smRotBetween(wheelNormal, groundNormal, &turn);
  smCompose(&heading, &turn, orientation);
}

}  // namespace msnplace

using namespace msnplace;

// ---- squadrons ------------------------------------------------------------

bool CMsnAircraft::GetSlotCell(int slot, int* row, int* column) const {
  if (slot < 0 || slot >= int(m_slotCells.size()) || m_slotCells[size_t(slot)][0] < 0) return false;
  if (row) *row = m_slotCells[size_t(slot)][0];
  if (column) *column = m_slotCells[size_t(slot)][1];
  return true;
}

void CMsnAircraft::ComputeSlotPosition(int slot) {
  m_slot = slot;
  if (slot < 0 || slot >= m_count || slot >= int(m_startPositions.size())) {
    debug_message("CMsnAircraft::ComputeSlotPosition: squadron %s has no slot %d (%d aircraft)",
                  m_listName.c_str(), slot, m_count);
    return;
  }
  const int s = m_spacing[0];
  double offset[3];
  FormationOffset(m_formation, slot, s, offset);
  SetFormationOffset(slot, offset);

  // Parked on a runway of the named airfield when it is present.
  CMsnAirfield* airfield = m_airfieldName.empty() ? nullptr : MissionFindAirfield(m_airfieldName.c_str());
  int runwayCount = 0;
  const CMsnRunway* table = nullptr;
  if (airfield && airfield->IsPresent()) airfield->GetRunways(&runwayCount, &table);
  if (m_parkRunway == -2 && airfield && airfield->IsPresent()) {
    m_parkRunway = ChooseRunway(table, runwayCount, m_heading * kPi / 180.0);
    if (m_parkRunway >= 0) {
      GridSize(table[m_parkRunway].width, s, m_count, &m_gridRows, &m_gridColumns);
      m_grid.assign(size_t(m_gridRows) * size_t(m_gridColumns), 0);
      m_slotCells.assign(size_t(m_count), {-1, -1});
    }
  }
  if (m_parkRunway >= 0 && m_parkRunway < runwayCount) {
    const CMsnRunway& runway = table[m_parkRunway];
    const int columns = m_gridColumns;
    const int row = (m_count - slot - 1) / columns;
    const int r = smRandom16();
    int column = int(std::trunc((columns - 1) * double(r) / 65536.0 + 0.5));
    uint8_t* cells = &m_grid[size_t(row) * size_t(columns)];
    if (cells[column]) {
      column = 0;
      for (int c = 0; c < columns; ++c)
        if (!cells[c]) {
          column = c;
          break;
        }
    }
    cells[column] = 1;
    m_slotCells[size_t(slot)] = {row, column};
    double position[3];
    if (size_t(slot) < runway.formation.size()) {
      const auto& point = runway.formation[size_t(slot)];
      const double* from = slot == 0 ? runway.threshold : runway.formation[size_t(slot) - 1].data();
      for (int c = 0; c < 3; ++c) position[c] = point[size_t(c)];
      m_heading = int(180.0 - smAngle2D(from[0], from[1], point[0], point[1]));
    } else {
      // A runway with fewer formation points than aircraft parks the rest
      // on the grid.
      if (!runway.formation.empty())
        debug_message("CMsnAircraft::ComputeSlotPosition: runway of %s has %zu formation points; "
                      "slot %d parks on the grid",
                      m_airfieldName.c_str(), runway.formation.size(), slot);
      double along, across;
      CellOffset(row, column, columns, s, &along, &across);
      RunwayPoint(runway, along, across, position);
      m_heading = int(runway.heading * 180.0 / kPi);
    }
    SetStartPosition(slot, position);
    return;
  }

  // In formation about slot 0.
  double lead[3];
  GetStartPosition(0, lead);
  if (slot == 0 || (lead[0] == 0 && lead[1] == 0 && lead[2] == 0)) {
    GetPosition(&lead[0], &lead[1], &lead[2]);
    SetStartPosition(0, lead);
  }
  if (slot == 0) return;
  double position[3];
  if (m_heading != 0 && m_formation != kStack) {
    TurnOffset(lead, offset, m_heading, position);
  } else {
    for (int c = 0; c < 3; ++c) position[c] = lead[c] + offset[c];
  }
  SetStartPosition(slot, position);
}

// ---- ground units ---------------------------------------------------------

bool CMsnUnit::GetVehicleStartPosition(int vehicle, double out[3]) const {
  if (vehicle < 0 || vehicle >= int(m_startPositions.size())) return false;
  for (int c = 0; c < 3; ++c) out[c] = m_startPositions[size_t(vehicle)][size_t(c)];
  return true;
}

void CMsnUnit::ComputeVehiclePosition(int vehicle) {
  if (vehicle < 0 || vehicle >= int(m_startPositions.size())) return;
  auto& out = m_startPositions[size_t(vehicle)];
  if (vehicle == 0) {
    GetPosition(&out[0], &out[1], &out[2]);
    return;
  }
  const auto& lead = m_startPositions[0];
  const double step = double(vehicle) * (m_spacing[0] + 5);
  if (m_heading == 0) {
    out[0] = lead[0];
    out[1] = lead[1] + step;
  } else {
    const double origin[3] = {lead[0], lead[1], lead[2]};
    const double offset[3] = {0, -step, 0};
    double p[3];
    TurnOffset(origin, offset, m_heading, p);
    out[0] = p[0];
    out[1] = p[1];
  }
}

void CMsnUnit::GroundPlace(int vehicle, const float* wheels, SmMatrix* orientation) {
  if (vehicle < 0 || vehicle >= int(m_startPositions.size())) return;
  auto& p = m_startPositions[size_t(vehicle)];
  double g = 0;
  int32_t material = 0;
  if (!ProbeGround(p[0], p[1], 10000.0, -100.0, &g, &material)) {
    p[2] = 6000.0;
    return;
  }
  if (m_velocity > 0) {
    if (!(g + 20 < p[2])) {
      p[2] = std::trunc(g + 200);
      m_altitude = int(p[2]);
      m_position[2] = p[2];
      if (m_velocity < 150) m_velocity = 150;
    }
    return;
  }
  if (wheels) {
    const double pos[3] = {p[0], p[1], p[2]};
    const SmMatrix heading = orientation ? *orientation : SmMatrix{};
    if (orientation) AlignWheels(wheels, pos, g, 100.0, heading, orientation);
    const double firstWheel = p[2] + wheels[2];
    if (!(firstWheel >= g && firstWheel - g <= 0.5)) p[2] = g + std::fabs(double(wheels[2])) + 0.5;
    return;
  }
  p[2] = std::trunc(g);
  m_altitude = int(p[2]);
  m_position[2] = p[2];
  m_velocity = 0;
}
