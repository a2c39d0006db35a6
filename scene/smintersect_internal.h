// Used only inside scene/: the intersection tests. An object's centre
// motion, a segment probe or an object's collision points are tested
// against the collision faces of another object, in that object's model
// space. Hits and point contacts go to the tested object's collision record.
#pragma once

#include <cstdint>

#include "scene/smcollrec.h"
#include "scene/smdbformat.h"
#include "scene/smtypes.h"

struct SmCollisionPair;

// What one side of a pair record remembers between frames: the test kind
// and, for models of SM_CACHE_MIN_FACES faces or more, the four faces
// nearest the last full scan.
struct SmPairSide {
  uint32_t kind;
  uint16_t faces[4];
  double a[3];
  double b[3];
  double clearance;
  double cacheRadius;
};

enum : uint32_t {
  SM_SIDE_NONE = 0,      // the other object has no collision geometry
  SM_SIDE_DESCEND = 1,   // no test of the object itself; its descendants are tested
  SM_SIDE_MOVER = 2,
  SM_SIDE_POINTS = 3,
  SM_SIDE_SEGMENT = 4,
};

// Target flag: collision points also meet faces whose plane lies up to the
// record's extent behind the carrier's centre.
constexpr uint32_t SMOBJ_DEEP_POINTS = 0x400;

// Models with at least this many collision faces keep the four-face cache.
constexpr int SM_CACHE_MIN_FACES = 17;
// An empty slot of the face cache.
constexpr uint16_t SM_NO_FACE = 0xffff;

// The full scans of the mover, collision-points and segment tests visit the faces of models of
// at least this many collision faces through the model's face index
// (smfaceindex.h); smaller models are scanned face by face.
constexpr int SM_FACE_INDEX_MIN_FACES = 64;
// Sets that face count (tests compare the indexed scan with the plain one)
// and returns the previous value.
int smSetFaceIndexMinFaces(int count);
// Builds the face index of a new model large enough to be scanned through
// one, so that the first collision test does not pay for it.
void smPrepareFaceIndex(CSmModel* model);

// A new side: kind 1, both points far away, no clearance, no cache.
void smInitPairSide(SmPairSide* side);

// The collision faces of an object's model (the leading polygons of its
// finest level) and their number; null when there are none.
const SmPolyList* smObjCollisionGeometry(CSmObject* o, int* count = nullptr);

// n . (v0 - p): positive behind the face, negative in front of it.
double smPlaneDistance(const SmFace* face, const double p[3]);
// The plane distance measured along the face's dominant axis; 0 for axis
// code 3.
double smAxisDistance(const SmFace* face, const double p[3]);
// The face's dominant axis: 0 x, 1 y, 2 z, 3 none (every test fails).
inline int smFaceAxis(const SmFace* face) {
  return (face->flags & SMFACE_AXIS_MASK) >> SMFACE_AXIS_SHIFT;
}

// Even-odd point-in-polygon tests in the face's projection along its
// dominant axis. The near forms also lower *best2 to the squared distance
// from the point to the polygon's boundary in that projection.
bool smPointInFaceYZ(const double p[3], const SmFace* face);
bool smPointInFaceXZ(const double p[3], const SmFace* face);
bool smPointInFaceXY(const double p[3], const SmFace* face);
bool smPointInFace(const double p[3], const SmFace* face);
bool smPointInFaceNearYZ(const double p[3], const SmFace* face, double* best2);
bool smPointInFaceNearXZ(const double p[3], const SmFace* face, double* best2);
bool smPointInFaceNearXY(const double p[3], const SmFace* face, double* best2);
bool smPointInFaceNear(const double p[3], const SmFace* face, double* best2);

// A motion from P0 (plane distance d0) to P1 (d1) in the target's model
// space; only a crossing from the front of the face to its back counts.
// The hit goes to the tested object with the crossing fraction.
bool smCrossFace(const SmFace* face, double d0, double d1, CSmObject* tested, CSmObject* target,
                 const double P0[3], const double P1[3]);
bool smCrossFaceNear(const SmFace* face, double d0, double d1, CSmObject* tested,
                     CSmObject* target, const double P0[3], const double P1[3], double* best2);

bool smTestMoverVsGeometry(SmCollisionPair* pair, SmPairSide* side, CSmObject* tested,
                           CSmObject* target);
bool smTestPointsVsGeometry(SmCollisionPair* pair, SmPairSide* side, CSmObject* tested,
                            CSmObject* target);
// Always false: a probe's hits lead to no descent.
bool smTestSegmentVsGeometry(SmCollisionPair* pair, SmPairSide* side, CSmObject* probe,
                             CSmObject* target);

// The carrier's collision points in the target's model space, made on the
// first face that needs them.
struct SmPointFrame {
  bool ready = false;
  SmMatrix toTarget{};
};
void smTestPointsVsFace(const SmFace* face, CSmObject* carrier, CSmObject* target,
                        SmPointFrame* frame);
