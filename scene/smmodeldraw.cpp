// Drawing a model: the level of detail for the distance, then its faces
// through the 3D library with as few state changes as the face order allows.
#include <cmath>
#include <cstring>

#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smmodel.h"
#include "g3/g3.h"

namespace {

// Whether faces of this texture pass their light level on to the 3D library:
// not for a texture whose record is loaded without lit variants (its lit
// byte is 0), which has no shades to choose from; untextured faces, ids out
// of range and ids without a record do.
bool takesIntensity(int id) {
  if (id <= 0 || id >= G3_TEXTURE_SLOTS) return true;
  const TexCacheEntry* t = g3.textures[id];
  return !(t && t->head[TEXHEAD_LIT] == 0);
}

void drawLevel(CSmModel* m, int index, double d, const double eye[3]) {
  SmPolyList* l = m->levels[index];
  g3setlodthreshold(d);
  void* dl = m->displayLists[index];
  if (dl && dl != reinterpret_cast<void*>(-1) && !(l->faceCount & 0x8000)) {
    g3calllist(dl);
    return;
  }
  const SmMatrix& M = smCurrentObjectMatrix();
  int ownRun = 0, shade = 0, texture = -1, intensityMode = -1, light = 0;
  const SmFace* f = l->Faces();
  for (int i = 0; i < l->faceCount; ++i) {
    const SmFace& face = f[i];
    const int kind = face.Kind();
    if (kind != SMFACE_POLYGON && kind != SMFACE_POLYLINE) continue;
    const bool own = (face.flags & SMFACE_OWN_INTENSITY) != 0;
    if (kind == SMFACE_POLYGON && sm.backFaceReject && !own) {
      double n[3], v[3];
      const SmVertex& v0 = face.vertices[0];
      for (int c = 0; c < 3; ++c) {
        n[c] = face.normal[0] * M.L[0][c] + face.normal[1] * M.L[1][c] + face.normal[2] * M.L[2][c];
        v[c] = v0.x * M.L[0][c] + v0.y * M.L[1][c] + v0.z * M.L[2][c] + M.t[c];
      }
      double facing = n[0] * (eye[0] - v[0]) + n[1] * (eye[1] - v[1]) + n[2] * (eye[2] - v[2]);
      if (!(facing > 0)) continue;
    }
    if (int(own) != ownRun) {
      ownRun = own;
      g3setlit(own ? 0 : 1);
    }
    int s = (face.flags & SMFACE_SHADE_MASK) >> SMFACE_SHADE_SHIFT;
    if (s != shade) {
      shade = s;
      g3setshadeindex(s);
    }
    if (face.textureId != texture) {
      texture = face.textureId;
      if (takesIntensity(texture)) {
        intensityMode = 1;
        light = -1;
      } else {
        intensityMode = 0;
      }
      g3texbind(texture);
    }
    if (intensityMode != 0 && face.lightLevel != light) {
      light = face.lightLevel;
      g3setintensitylevel(face.lightLevel);
      if (own) g3setintensity(face.ownIntensity / 255.0);
    }
    g3begin();
    for (int k = 0; k < face.vertexCount; ++k) {
      const SmVertex& sv = face.vertices[k];
      G3Vertex* v = g3.vtxptr++;
      v->x = sv.x;
      v->y = sv.y;
      v->z = sv.z;
      if (kind == SMFACE_POLYGON) {
        std::memcpy(&v->nx, &sv.pass[0], 4);
        std::memcpy(&v->ny, &sv.pass[1], 4);
        std::memcpy(&v->nz, &sv.pass[2], 4);
      } else {
        v->nx = g3.attrs[2];
        v->ny = g3.attrs[3];
        v->nz = g3.attrs[4];
      }
      if (texture == 0) {
        v->s = g3.attrs[0];
        v->t = g3.attrs[1];
      } else {
        v->s = sv.u;
        v->t = sv.v;
      }
    }
    if (kind == SMFACE_POLYGON)
      g3endpolygon();
    else
      g3endlines();
  }
  if (ownRun) g3setlit(1);
  if (shade != 0) g3setshadeindex(0);
}

}  // namespace

void CSmModel::Draw(float distSq, const double eye[3], float detailScale, bool) {
  const double d = double(distSq) * double(detailScale) * double(detailScale);
  for (int i = SM_MODEL_LODS - 1; i >= 0; --i) {
    SmPolyList* l = levels[i];
    if (!l) continue;
    if (double(l->nearBound) <= d && d < double(l->farBound)) {
      drawLevel(this, i, d, eye);
      return;
    }
  }
}

extern "C" int smDrawModel(CSmModel* model, double distance, float detailScale) {
  if (!model) return 0;
  const double eye[3] = {0, 0, 0};
  model->Draw(float(distance * distance), eye, detailScale, false);
  return 1;
}
