// The modelview stack, projections, the viewport and the texture transform.
#include <cmath>
#include <cstring>

#include "g3/g3.h"
#include "foundation/smbase.h"

namespace {

// Degrees to radians with the library's value of pi.
const double kPi = 3.14159265;
const double kDegToRad = kPi / 180.0;

typedef double Mat[4][4];

Mat& Current() { return g3.context->stack[g3.context->stackdepth]; }

// M <- A * M, through a temporary so that A and M never alias.
void PreMultiply(const Mat& a) {
  Mat& m = Current();
  Mat r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = a[i][0] * m[0][j] + a[i][1] * m[1][j] + a[i][2] * m[2][j] + a[i][3] * m[3][j];
  std::memcpy(m, r, sizeof r);
}

void FromSm(const SmMatrix* s, Mat& out) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = s->L[i][j];
    out[i][3] = 0.0;
  }
  for (int j = 0; j < 3; ++j) out[3][j] = s->t[j];
  out[3][3] = 1.0;
}

// Every matrix change executes the pending batch first and invalidates the
// combined matrix.
bool BeginChange() {
  if (!g3.context) return false;
  g3flushbatch();
  g3.matrixvalid = 0;
  return true;
}

void ProjectionChanged(double n, double f) {
  g3.projnear = n;
  g3.projfar = f;
  g3computebandratios();
  g3updatestate();
}

}  // namespace

extern "C" {

void g3loadidentity(void) {
  if (!BeginChange()) return;
  static const Mat id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::memcpy(Current(), id, sizeof(Mat));
}

void g3loadfloatmatrix(const SmMatrix* m) {
  if (!m || !BeginChange()) return;
  FromSm(m, Current());
}

void g3multfloatmatrix(const SmMatrix* m) {
  if (!m || !BeginChange()) return;
  Mat f;
  FromSm(m, f);
  PreMultiply(f);
}

void g3multmatrix(const double* m16) {
  if (!m16 || !BeginChange()) return;
  Mat a;
  std::memcpy(a, m16, sizeof a);
  PreMultiply(a);
}

void g3rotx(double degrees) {
  if (!BeginChange()) return;
  double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  const Mat r = {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
  PreMultiply(r);
}

void g3roty(double degrees) {
  if (!BeginChange()) return;
  double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  const Mat r = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
  PreMultiply(r);
}

void g3rotz(double degrees) {
  if (!BeginChange()) return;
  double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  const Mat r = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  PreMultiply(r);
}

void g3translate(double x, double y, double z) {
  if (!BeginChange()) return;
  const Mat t = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
  PreMultiply(t);
}

void g3scale(double x, double y, double z) {
  if (!BeginChange()) return;
  const Mat s = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}};
  PreMultiply(s);
}

void g3pushmatrix(void) {
  if (!BeginChange()) return;
  G3Context* c = g3.context;
  if (c->stackdepth >= 15) {
    g3reportlimit(G3OVER_STACK, "matrix stack full, push ignored");
    return;
  }
  std::memcpy(c->stack[c->stackdepth + 1], c->stack[c->stackdepth], sizeof(Mat));
  ++c->stackdepth;
}

void g3popmatrix(void) {
  if (!BeginChange()) return;
  G3Context* c = g3.context;
  if (c->stackdepth <= 0) {
    g3reportlimit(G3OVER_STACK, "matrix stack empty, pop ignored");
    return;
  }
  --c->stackdepth;
}

void g3getmatrix(double* m16) {
  if (!g3.context || !m16) return;
  std::memcpy(m16, Current(), sizeof(Mat));
}

void g3getfloatmatrix(SmMatrix* m) {
  if (!g3.context || !m) return;
  const Mat& c = Current();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->L[i][j] = static_cast<float>(c[i][j]);
  for (int j = 0; j < 3; ++j) m->t[j] = c[3][j];
  m->kind = 0;
}

void g3ortho(double l, double r, double b, double t, double n, double f) {
  if (!BeginChange()) return;
  Mat& p = g3.context->projection;
  std::memset(p, 0, sizeof(Mat));
  p[0][0] = 1.0 / (r - l);
  p[1][1] = 1.0 / (t - b);
  p[2][2] = -1.0 / (f - n);
  p[3][0] = -l / (r - l);
  p[3][1] = -b / (t - b);
  p[3][2] = -n / (f - n);
  p[3][3] = 1.0;
  ProjectionChanged(n, f);
}

void g3frustum(double l, double r, double b, double t, double n, double f) {
  if (!BeginChange()) return;
  Mat& p = g3.context->projection;
  std::memset(p, 0, sizeof(Mat));
  p[0][0] = n / (r - l);
  p[1][1] = n / (t - b);
  p[2][0] = l / (r - l);
  p[2][1] = b / (t - b);
  p[2][2] = f / (n - f);
  p[2][3] = -1.0;
  p[3][2] = n * f / (n - f);
  ProjectionChanged(n, f);
}

void g3perspective(double fovy, double aspect, double n, double f) {
  double g = n * std::tan(fovy * kPi / 360.0);
  g3frustum(-aspect * g, aspect * g, -g, g, n, f);
}

void g3setprojection(const double* m16, double n, double f) {
  if (!m16 || !BeginChange()) return;
  std::memcpy(g3.context->projection, m16, sizeof(Mat));
  ProjectionChanged(n, f);
}

void g3getprojection(double* m16, double* n, double* f) {
  if (g3.context && m16) std::memcpy(m16, g3.context->projection, sizeof(Mat));
  if (n) *n = g3.projnear;
  if (f) *f = g3.projfar;
}

void g3setviewport(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  G3Context* c = g3.context;
  if (!c) return;
  c->viewport[0] = static_cast<int16_t>(x0);
  c->viewport[1] = static_cast<int16_t>(x1);
  c->viewport[2] = static_cast<int16_t>(y0);
  c->viewport[3] = static_cast<int16_t>(y1);
  g3.vpwidth = c->viewport[1] - c->viewport[0];
  g3.vpheight = c->viewport[3] - c->viewport[2];
  g3.sx = g3.vpwidth - kG3EdgeInset;
  g3.sy = g3.vpheight - kG3EdgeInset;
}

void g3getviewport(int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1) {
  G3Context* c = g3.context;
  if (!c) return;
  if (x0) *x0 = c->viewport[0];
  if (x1) *x1 = c->viewport[1];
  if (y0) *y0 = c->viewport[2];
  if (y1) *y1 = c->viewport[3];
}

void g3setscreentransform(const SmMatrix* m) {
  if (!m || !BeginChange()) return;
  G3Context* c = g3.context;
  // Clip coordinates run 0..w across the viewport: a pixel is w / width.
  const double vw = c->viewport[1] - c->viewport[0] > 0 ? c->viewport[1] - c->viewport[0] : c->width;
  const double vh = c->viewport[3] - c->viewport[2] > 0 ? c->viewport[3] - c->viewport[2] : c->height;
  Mat& s = c->screentransform;
  std::memset(s, 0, sizeof s);
  s[0][0] = m->L[0][0];
  s[1][0] = vw > 0 && vh > 0 ? m->L[1][0] * vh / vw : 0.0;
  s[0][1] = vw > 0 && vh > 0 ? m->L[0][1] * vw / vh : 0.0;
  s[1][1] = m->L[1][1];
  s[3][0] = vw > 0 ? m->t[0] / vw : 0.0;
  s[3][1] = vh > 0 ? m->t[1] / vh : 0.0;
  s[2][2] = 1.0;
  s[3][3] = 1.0;
  c->screentransformon = 1;
}

void g3clearscreentransform(void) {
  if (!g3.context || !g3.context->screentransformon || !BeginChange()) return;
  g3.context->screentransformon = 0;
}

void g3settexturetransform(const SmMatrix* m) {
  if (!m || !g3.context) return;
  g3flushbatch();
  FromSm(m, g3.context->texturetransform);
  g3.context->texturetransformoff = m->kind == 0 ? 1 : 0;
}

void g3cleartexturetransform(void) {
  if (!g3.context) return;
  g3flushbatch();
  g3.context->texturetransformoff = 1;
}

}  // extern "C"
