// Faces of the OpenGL renderer gathered into vertex arrays: consecutive faces
// that share their drawing state become one glDrawRangeElements call (fans
// split into triangles, point faces as points) instead of a glBegin/glEnd
// pair each. The state the faces need (fog and texture enables, the bound
// texture, the shade model, the polygon offset) is wanted first and applied
// only when a face is added under a state that differs from the one the
// pending faces were gathered under, which then are drawn first.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "g3/g3_bands.h"

namespace plenmor {

struct DrawState {
  static constexpr GLuint kNoTexture = ~GLuint(0);  // not known
  static constexpr float kNoBias = 1e30f;           // not known
  int8_t fog = 0;     // GL_FOG enabled; -1 not known
  int8_t texture = 0; // GL_TEXTURE_2D enabled; -1 not known
  int8_t smooth = 0;  // GL_SMOOTH shading; -1 not known
  GLuint bound = kNoTexture;
  float bias = kNoBias;  // polygon offset units
  bool operator==(const DrawState&) const = default;
};

class FaceBatch {
 public:
  struct Vertex {
    GLfloat position[4];
    GLfloat colour[4];
    GLfloat tex[2];
    GLfloat fog;
  };

  explicit FaceBatch(void (*bind)(GLenum, GLuint)) : m_bind(bind) {}

  // The state at the start of a call: fog and texturing off, flat shading,
  // the bound texture and the polygon offset not known.
  void Begin();
  // Draws the pending faces under the state they were gathered under.
  void Flush();
  // Draws the pending faces and applies the wanted state.
  void Settle();
  // Something outside the batch bound a texture and may have enabled
  // texturing (the texture cache uploading a level); the pending faces must
  // have been drawn before.
  void TextureTouched();
  // A direct call set GL_FOG (after a Flush).
  void FogSet(bool on) { m_applied.fog = want.fog = on; }

  // Room for the face's vertices, added to the pending faces under the
  // wanted state.
  Vertex* Add(const G3DeviceFace* face);

  // Where a vertex's depth lands between the projection's zNear and zFar.
  // The depth OpenGL interpolates across the screen must be affine in
  // screen space, as the vertex's clip-space z over w (depth times q) is:
  // the depth itself, a distance, is not, and two faces in one plane cut
  // into other triangles (the runway on the grass) then cross each other.
  // Each band clears the depth buffer, so the band's own range of z over w
  // (low to low + 1 / scale) is spread over the whole buffer: the far bands
  // hold a sliver of it, too thin for a runway a little above the grass.
  struct DepthMap {
    double zNear = 0.0, zFar = 1.0;
    double low = 0.0, scale = 1.0;
  };
  // The vertex as OpenGL is given it: (x, y, z) with w 1 when q is exactly
  // 1, else multiplied through by w = 1 / q, so that texture coordinates are
  // interpolated with perspective.
  static void Place(const G3DeviceVertex& v, const DepthMap& map, Vertex* out);

  DrawState want;

 private:
  void Apply();

  void (*m_bind)(GLenum, GLuint);
  DrawState m_applied;
  GLenum m_mode = GL_TRIANGLES;
  std::vector<Vertex> m_vertices;
  std::vector<GLuint> m_indices;
};

}  // namespace plenmor
