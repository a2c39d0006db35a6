// Used only inside scene/: a spatial index of a model's collision faces, so
// that a full scan of a large model visits only the faces near the tested
// object instead of every face.
//
// Faces are grouped by their dominant axis and kept in one uniform grid per
// axis over the face's projection along that axis (the plane in which the
// point-in-face tests work). A face is listed in every cell its projected
// box overlaps. The boxes are the exact bounds of the faces' float vertices,
// so a point whose projection lies outside a face's box is outside the face
// by the projection test itself. Faces without a usable box (no vertices,
// no dominant axis, non-finite coordinates) and faces too large for the
// grid are kept in a list that every query returns.
//
// The index is built in the model's own frame from the model's copy of its
// level, which nothing edits after loading, so it serves moving and turned
// objects alike; it is rebuilt when the model's collision list changes and
// freed with the model.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/smdbformat.h"

class CSmModel;

class SmFaceIndex {
 public:
  // Builds the index of the first count faces of list.
  SmFaceIndex(const SmPolyList* list, int count);

  bool BuiltFor(const SmPolyList* list, int count) const { return list == list_ && count == count_; }
  int Count() const { return count_; }
  // A typical cell side, the smallest useful search reach.
  double CellSize() const { return typicalCell_; }
  // Bytes held (for tests and measurements).
  size_t Bytes() const;

  // One query: Begin starts an empty result; each Add call adds the faces
  // not yet found whose projected box may meet the box lo..hi (model
  // space) in the projection along the face's own axis; AddAlways adds the
  // faces that every query must visit. Found() lists the faces found so
  // far, in the order they were found.
  void Begin();
  void Add(const double lo[3], const double hi[3]);
  void AddAlways();
  bool Found(int face) const { return stamp_[size_t(face)] == serial_; }
  std::vector<uint16_t>& Result() { return found_; }
  // The Chebyshev distance in every projection beyond which a cube about p
  // covers every face of the grids.
  double CoveringReach(const double p[3]) const;

  // Faces grouped by their exact normal: per group the normal, the range
  // of n . v0 over its faces, the largest |coordinate| of their first
  // vertices, and its faces in ascending order; the segment test bounds
  // the plane distances of a whole group at once. Faces without vertices
  // are listed in Ungrouped() instead.
  struct PlaneGroup {
    float n[3];
    double cLow, cHigh;
    double vMax;
    uint32_t first, count;  // range of GroupFaces()
    // Whether every face of the group gives any point the same plane
    // distance, to the bit: the normal has one non-zero component and the
    // first vertices share that coordinate (all finite).
    bool level;
  };
  const std::vector<PlaneGroup>& Groups() const { return groups_; }
  const std::vector<uint16_t>& GroupFaces() const { return groupFaces_; }
  const std::vector<uint16_t>& Ungrouped() const { return ungrouped_; }
  // The group of a face; -1 for an ungrouped one.
  int GroupOf(int face) const { return groupOf_[size_t(face)]; }

  // Set while a scan uses the result, so that a nested scan of the same
  // model (from a hook) takes the plain path.
  bool busy = false;

 private:
  struct Grid {
    double u0 = 0, v0 = 0;      // corner of the cell at (0, 0)
    double u1 = 0, v1 = 0;      // the far corner of the faces' bounds
    double inv = 1;             // cells per unit
    int nu = 0, nv = 0;
    std::vector<uint32_t> start;  // nu * nv + 1 offsets into cells
    std::vector<uint16_t> cells;  // face indices, cell by cell, ascending
    int Cell(double c, double origin, int n) const;
  };
  void AddFromGrid(int axis, double ulo, double vlo, double uhi, double vhi);

  const SmPolyList* list_;
  int count_;
  double typicalCell_ = 1.0;
  // Per face: u low, v low, u high, v high of its projection.
  std::vector<float> box_;
  Grid grid_[3];
  std::vector<uint16_t> always_;
  std::vector<uint32_t> stamp_;
  uint32_t serial_ = 0;
  std::vector<uint16_t> found_;
  std::vector<PlaneGroup> groups_;
  std::vector<uint16_t> groupFaces_;
  std::vector<uint16_t> ungrouped_;
  std::vector<int32_t> groupOf_;
  void BuildGroups(const SmFace* faces);
};

// The index of a model's collision faces, built on first use; null when
// the index could not be made (memory).
SmFaceIndex* smModelFaceIndex(CSmModel* model, const SmPolyList* list, int count);
// Frees a model's index (the model's destructor).
void smFreeFaceIndex(SmFaceIndex* index);
