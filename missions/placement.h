// Where the objects of a mission unit start: formation offsets around a
// squadron's leader, the parking grid on a runway, the turn of an offset
// about the leader by the unit's heading, and the setting down of aircraft
// and vehicles on the ground below them (with their wheels on its slope).
//
// Headings here are compass headings in degrees: 0 looks along +y, 90 along
// +x. Runway headings are the same, in radians.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

struct CMsnRunway;

namespace msnplace {

// Formation indexes of the formation table.
enum : int { kVic = 0, kWedge = 1, kLineAbreast = 2, kLineAstern = 3, kStack = 4 };

// The formation offset of a slot for a spacing (slot 0 at (0, 0, 0)).
KORVEL_API void FormationOffset(int formation, int slot, int spacing, double out[3]);

// Slot 0's position plus an offset (x, y) turned about slot 0 by the
// heading; z is slot 0's plus the offset's.
KORVEL_API void TurnOffset(const double origin[3], const double offset[3], double heading,
                           double out[3]);

// The runway whose heading differs least from a heading (radians); the
// first when none is closer than a full turn; -1 for an empty table.
KORVEL_API int ChooseRunway(const CMsnRunway* table, int count, double headingRadians);

// Columns and rows of the parking grid of a runway width.
KORVEL_API void GridSize(int runwayWidth, int spacing, int count, int* rows, int* columns);

// The offsets (along the runway from its threshold, across it from its
// centre line, positive to the right) of a grid cell.
KORVEL_API void CellOffset(int row, int column, int columns, int spacing, double* along,
                           double* across);

// A point of the runway at the offsets: threshold + offsets turned by the
// runway heading; z is the threshold's.
KORVEL_API void RunwayPoint(const CMsnRunway& runway, double along, double across, double out[3]);

// The ground below a point: the probe runs from top down to bottom; false
// when it meets nothing. material: the ground face's material identifier
// (0 when none).
typedef bool (*GroundProbe)(double x, double y, double top, double bottom, double* ground,
                            int32_t* material, void* user);
// The probe the placement uses (null: the scene's segment probe).
KORVEL_API void SetGroundProbe(GroundProbe probe, void* user);
KORVEL_API bool ProbeGround(double x, double y, double top, double bottom, double* ground,
                            int32_t* material);

// True for water, swamp and tree tops, where nothing parks.
KORVEL_API bool IsSoftGround(int32_t material);

// The wheel alignment of an object at pos standing on ground at height g:
// the three wheel points (x, y, z relative to the object, nine numbers)
// are probed from g + reach down to g - reach; the orientation becomes the
// heading rotation followed by the turn of the wheel plane onto the ground
// plane. Answers the ground height under the first wheel's probe chain (g
// when the first wheel probe meets nothing).
KORVEL_API void AlignWheels(const float wheels[9], const double pos[3], double g, double reach,
                            const SmMatrix& heading, SmMatrix* orientation);

}  // namespace msnplace
