// Models: loaded geometry shared by any number of scene objects, with up to
// five levels of detail, each drawn within its own band of squared distance.
#pragma once

#include <cstdint>

#include "scene/smdbformat.h"
#include "scene/smtypes.h"

constexpr int SM_MODEL_LODS = 5;

class SmFaceIndex;

class KORVEL_API CSmModel {
 public:
  CSmModel();
  // Frees the level blocks and lowers the model count; the record itself
  // belongs to whoever made it.
  ~CSmModel();
  CSmModel(const CSmModel&) = delete;
  CSmModel& operator=(const CSmModel&) = delete;

  // Computes the axis-aligned box of the vertices of the last present level.
  void ComputeBox();
  // Draws the level whose band holds distSq times detailScale squared, as
  // seen from eye (world space) with the current object matrix of the
  // channel being drawn.
  void Draw(float distSq, const double eye[3], float detailScale, bool flag);

  CSmModel* next;
  uint32_t name;     // string identifier
  uint32_t nameKey;  // CRC-32 of the name's text, or the loader's model key (set with smSetModelKey)
  float radius;      // largest vertex distance from the origin, all levels
  // Present lists are packed from level 0, largest far bound first.
  SmPolyList* levels[SM_MODEL_LODS];
  void* displayLists[SM_MODEL_LODS];
  double boxMax[3];
  double boxMin[3];
  uint32_t boxFlags;  // bit 0: the box is valid
  // What the intersection tests read: the last present level's polygons.
  SmPolyList* summaryList;  // null when that level has no polygons
  uint8_t summaryFlags;     // bit 0: six or fewer polygons, or none
  uint8_t summaryMaterial;  // the most frequent material of those polygons
  float summaryMin[3];
  float summaryMax[3];
  // The spatial index of the collision faces, made by the first full scan
  // that wants it and freed with the model.
  SmFaceIndex* faceIndex;
  // The model's place in the order models were made (the list's order).
  uint64_t serial;
};

// Gives a model the key smFindModelByKey finds it by.
void smSetModelKey(CSmModel* model, uint32_t key);

// Copies one level into a block of its own (header, faces, then the vertex
// arrays of all faces) with its faces ordered: polygons first, then the
// other kinds from the highest, each run by texture id from the highest.
// Null for an empty list.
SmPolyList* smCopyPolyList(const SmPolyList* list);
void smFreePolyList(SmPolyList* list);

extern "C" {
// A model from up to five levels (null entries and empty levels are left
// out); null when none is left.
KORVEL_API CSmModel* smNewModel(uint32_t name, SmPolyList* levels[5]);
KORVEL_API CSmModel* smFindModel(const char* name);
KORVEL_API CSmModel* smFindModelByKey(uint32_t key);
KORVEL_API int smGetModelLODs(CSmModel* model, SmPolyList* out[5]);
KORVEL_API float smGetModelRadius(CSmModel* model);
KORVEL_API int smReplaceModelTexture(CSmModel* model, uint16_t from, uint16_t to);
KORVEL_API int smDrawModel(CSmModel* model, double distance, float detailScale);
KORVEL_API int smStartModelIteration(void);
KORVEL_API CSmModel* smNextModel(void);
}

// Destroys every model (scene-manager shut-down).
void smDestroyAllModels();
