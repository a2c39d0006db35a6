/*
 * Gathers faces that share one OpenGL state into a single indexed draw call. Add compares want
 * with m_applied; if they differ, the pending faces are drawn under the old state before the new
 * one is applied. It then returns room for the face's vertices, whose position and fog Place can
 * work out. Faces wait until a state or mode change, or a call to Flush, Settle or Begin, draws
 * them.
 */
#include "plugins/opengl/glbatch.h"

#include <cstddef>

namespace plenmor {

void FaceBatch::Begin() {
  Flush();
  want = DrawState{};
  m_applied = want;
}

void FaceBatch::Flush() {
  if (!m_indices.empty()) {
    const GLsizei stride = sizeof(Vertex);
    const Vertex* v = m_vertices.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_FOG_COORDINATE_ARRAY);
    glVertexPointer(4, GL_FLOAT, stride, v->position);
    glColorPointer(4, GL_FLOAT, stride, v->colour);
    glTexCoordPointer(2, GL_FLOAT, stride, v->tex);
    glFogCoordPointer(GL_FLOAT, stride, &v->fog);
    glDrawRangeElements(m_mode, 0, GLuint(m_vertices.size() - 1), GLsizei(m_indices.size()),
                        GL_UNSIGNED_INT, m_indices.data());
    glDisableClientState(GL_FOG_COORDINATE_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  // Cleared even when nothing was drawn, because a triangle-mode face with fewer than three
  // vertices leaves vertices but no indices.
  m_vertices.clear();
  m_indices.clear();
}

void FaceBatch::Settle() {
  Flush();
  Apply();
}

// Forgets the binding, so the next Add that wants a texture binds it again, even the same one.
// Nothing is drawn here, so pending faces keep waiting.
void FaceBatch::TextureTouched() {
  m_applied.bound = DrawState::kNoTexture;
  m_applied.texture = -1;
}

void FaceBatch::Apply() {
  if (want.fog != m_applied.fog && want.fog >= 0) want.fog ? glEnable(GL_FOG) : glDisable(GL_FOG);
  if (want.texture != m_applied.texture && want.texture >= 0)
    want.texture ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
  if (want.smooth != m_applied.smooth && want.smooth >= 0) glShadeModel(want.smooth ? GL_SMOOTH : GL_FLAT);
  if (want.bound != m_applied.bound && want.bound != DrawState::kNoTexture) m_bind(GL_TEXTURE_2D, want.bound);
  if (want.bias != m_applied.bias && want.bias != DrawState::kNoBias) glPolygonOffset(0.0f, want.bias);
  // Unset fields are copied too, so a value set again later is sent again even if OpenGL still
  // holds it.
  m_applied = want;
}

FaceBatch::Vertex* FaceBatch::Add(const G3DeviceFace* f) {
  if (!(want == m_applied)) Settle();
  const GLenum mode = (f->flags & G3FACE_POINTS) ? GL_POINTS : GL_TRIANGLES;
  if (mode != m_mode) {
    Flush();
    m_mode = mode;
  }
  // Taken after both possible flushes, since they restart the numbering at 0. A four-vertex face
  // at base 4 yields 4, 5, 6 and 4, 6, 7.
  const GLuint base = GLuint(m_vertices.size());
  const int n = f->count;
  if (mode == GL_POINTS) {
    for (int i = 0; i < n; ++i) m_indices.push_back(base + GLuint(i));
  } else {
    // The fan's triangles in the order OpenGL makes them, so the last
    // vertex of each (the one flat shading takes) is the same.
    for (int i = 1; i + 1 < n; ++i) {
      m_indices.push_back(base);
      m_indices.push_back(base + GLuint(i));
      m_indices.push_back(base + GLuint(i + 1));
    }
  }
  // Growing may move the storage, so the returned pointer holds only until the next Add.
  m_vertices.resize(m_vertices.size() + std::size_t(n));
  return m_vertices.data() + base;
}

void FaceBatch::Place(const G3DeviceVertex& v, const DepthMap& map, Vertex* out) {
  const double z = map.zNear + (map.zFar - map.zNear) * (v.depth * v.q - map.low) * map.scale;
  if (v.q == 1.0) {
    out->position[0] = GLfloat(v.x);
    out->position[1] = GLfloat(v.y);
    out->position[2] = GLfloat(z);
    out->position[3] = 1.0f;
  } else {
    // Scaling by w cancels in OpenGL's divide but makes interpolation perspective correct: with q
    // 0.5 and x 100, w is 2 and the stored x is 200.
    const double w = 1.0 / v.q;
    out->position[0] = GLfloat(v.x * w);
    out->position[1] = GLfloat(v.y * w);
    out->position[2] = GLfloat(z * w);
    out->position[3] = GLfloat(w);
  }
  // Fog follows the vertex's depth, not the homogeneous eye z that the
  // perspective form hands to OpenGL.
  out->fog = GLfloat(v.depth);
}

}  // namespace plenmor
