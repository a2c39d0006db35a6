// The colour tables of the 8-bit software device.
#include "g3/raster/sw_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Lies above the real thresholds, which end at about 1, so a lookup can tell that there is no next
// level.
constexpr double kSentinel = 2.0;

// The level of x among thresholds X[0..7] (X[8] the sentinel), dithered
// toward the next level by the Bayer value of position p.
int DitheredLevel(double x, const double* X, int p) {
  // Finds the last threshold not above x; k stops at 0 even when rounding leaves X[0] slightly
  // above x.
  int k = 7;
  while (k > 0 && X[k] > x) --k;
  const int k1 = X[k + 1] == kSentinel ? 7 : k + 1;
  // Level 7 is its own next level, so this return also keeps a zero divisor out of the division
  // below.
  if (X[k1] == X[k]) return k1;
  int n = int(16.0 * (x - X[k]) / (X[k1] - X[k]) + 0.5);
  // Squeezes 0..16 into 0..15. Three quarters of the way gives 12, then 11, so 11 of the 16 cells
  // take the upper level; the cell with Bayer value 15 stays on the lower one.
  if (n > 8) n -= 1;
  return int(kG3Bayer[p]) < n ? k1 : k;
}

double IntensityCurve(int k) { return g3rasterintensitycurve(k, 8); }
double FogCurve(int k, int mode) { return g3rasterfogcurve(k, 8, mode); }

// The cube has 64 steps per channel, so the low two bits drop out: (255, 0, 8) reads cell 63 *
// 4096 + 2 = 258050.
inline uint8_t CubeAt(const uint8_t* cube, int r, int g, int b) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  return cube[(r >> 2) * 4096 + (g >> 2) * 64 + (b >> 2)];
}

}  // namespace

extern "C" {

// Falls from about 1 at k = 0 to 0 at k = n - 1, below a straight line: step 4 of 8 gives about
// 0.385, not 0.429.
double g3rasterintensitycurve(int k, int n) {
  if (n < 2) return 1.0;
  const double e = double(n - 1 - k) / double(n - 1);
  return 2.0 * e - (1.0 - std::pow(0.7, e)) * 3.3333332008785725;
}

// Share of the surface colour left at fog step k: about 1 at step 0, 0 at the last. An unknown
// mode gives 0, which is full fog.
double g3rasterfogcurve(int k, int n, int mode) {
  if (n < 2) return 1.0;
  const double e = double(n - 1 - k) / double(n - 1);
  if (mode == kG3FogLinear) return e;
  if (mode == kG3FogExp) return (1.0 - std::pow(0.9, e)) * 9.999997615814777;
  return 0.0;
}

void g3rasterbuildcolourcube(const uint8_t* palette, int count, uint8_t* cube) {
  count = std::clamp(count, 1, 256);
  struct Rec {
    int key;
    int index;
  };
  std::vector<Rec> recs;
  recs.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const uint8_t* c = palette + 4 * i;
    recs.push_back({c[0] * c[0] + c[1] * c[1] + c[2] * c[2], i});
  }
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return a.key < b.key; });
  // End records with keys beyond any colour's squared length (at most 195075) keep the search
  // position inside the list; they repeat real indices, so picking one does no harm.
  recs.insert(recs.begin(), Rec{-1000000, recs.front().index});
  recs.push_back(Rec{1000000, recs.back().index});
  const int nrec = int(recs.size());
  for (int rc = 0; rc < 64; ++rc) {
    for (int gc = 0; gc < 64; ++gc) {
      for (int bc = 0; bc < 64; ++bc) {
        const int R = rc * 4, G = gc * 4, B = bc * 4;
        const int key = R * R + G * G + B * B;
        const int pos = int(std::upper_bound(recs.begin(), recs.end(), key,
                                             [](int k, const Rec& r) { return k < r.key; }) -
                            recs.begin());
        // Only up to 40 records of similar squared length are compared, so the result is the
        // nearest colour within this window, not necessarily in the whole palette.
        const int lo = std::max(0, pos - 21), hi = std::min(nrec - 1, pos + 18);
        int best = recs[size_t(lo)].index, bestDist = -1;
        for (int i = lo; i <= hi; ++i) {
          const uint8_t* c = palette + 4 * recs[size_t(i)].index;
          const int dr = c[0] - R, dg = c[1] - G, db = c[2] - B;
          const int d = dr * dr + dg * dg + db * db;
          if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = recs[size_t(i)].index;
          }
        }
        cube[rc * 4096 + gc * 64 + bc] = uint8_t(best);
      }
    }
  }
}

void g3rasterbuildshadefogmaps(const uint8_t* palette, int count, const uint8_t* cube,
                               const uint8_t fogColour[3], int fogMode, G3ShadeFogMaps* maps) {
  count = std::clamp(count, 1, 256);
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      const double F = FogCurve(b, fogMode), I = IntensityCurve(a);
      // Brightness scales only the surface part. At b = 7, K is 0 and H is 256, so all eight
      // brightness steps give the plain fog colour.
      const int64_t K = int64_t(F * I * 65536.0);
      const int64_t H = int64_t((1.0 - F) * 256.0);
      uint8_t* map = maps->map[8 * a + b];
      for (int i = 0; i < 256; ++i) {
        const uint8_t* c = palette + 4 * (i < count ? i : 0);
        int ch[3];
        for (int j = 0; j < 3; ++j) ch[j] = int(((c[j] * K) / 65536 + (fogColour[j] * H) / 256) & 0xFFFF);
        map[i] = CubeAt(cube, ch[0], ch[1], ch[2]);
      }
    }
  }
}

// The entries point into maps, which must therefore outlive the table.
void g3rasterbuildshadetable(const G3ShadeFogMaps* maps, const uint8_t** table) {
  double bl[9], bf[9];
  for (int k = 0; k < 8; ++k) {
    bl[k] = 1.0 - IntensityCurve(k);
    bf[k] = 1.0 - FogCurve(k, kG3FogExp);
  }
  bl[8] = bf[8] = kSentinel;
  auto map = [maps](int a, int b) { return maps->map[8 * a + b]; };
  for (int u = 0; u < 112; ++u) {
    const double xu = std::min(u / 111.0, 1.0);
    for (int w = 0; w < kG3FogLevels; ++w) {
      const double xw = std::min(w / 111.0, 1.0);
      for (int p = 0; p < 16; ++p) {
        const int kb = DitheredLevel(xu, bl, p), kc = DitheredLevel(xw, bf, p);
        // Levels rise toward light and clear air while map steps rise toward black and fog, hence
        // 7 - k: u = 0 is black, and w = 111 or more has no fog.
        table[(size_t(u) * kG3FogLevels + size_t(w)) * 16 + size_t(p)] = map(7 - kb, 7 - kc);
      }
    }
  }
  const size_t row = kG3ShadeRowEntries;
  for (size_t i = 0; i < row; ++i) table[112 * row + i] = map(0, 0);
  // In this row the fog-level position selects the light level instead.
  for (int u = 0; u < kG3FogLevels; ++u) {
    const double xu = std::min(u / 111.0, 1.0);
    for (int p = 0; p < 16; ++p) table[113 * row + size_t(u) * 16 + size_t(p)] = map(7 - DitheredLevel(xu, bl, p), 0);
  }
  for (size_t i = 0; i < row; ++i) table[114 * row + i] = map(7, 0);
}

void g3rasterbuildtranstable(const uint8_t* palette, int count, const uint8_t* cube, uint8_t colour,
                             G3TransTable* table) {
  count = std::clamp(count, 1, 256);
  const uint8_t* k = palette + 4 * (colour < count ? colour : 0);
  for (int m = 0; m < 4; ++m) {
    const int w = (256 * m) / 3;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = palette + 4 * (i < count ? i : 0);
      int ch[3];
      // Weights sum to 256: for m = 1, frame 200 and tint 100 give (200 * 85 + 100 * 171) >> 8 =
      // 133.
      for (int j = 0; j < 3; ++j) ch[j] = ((p[j] * w + k[j] * (256 - w)) >> 8) & 255;
      table->maps[m][i] = CubeAt(cube, ch[0], ch[1], ch[2]);
    }
  }
  // Level F stands for transparency 1 - F/47, between two of the four maps
  // at thirds, dithered over the 16 cells.
  const float steps[4] = {0.0f, 0.33333334f, 2.0f * 0.33333334f, 3.0f * 0.33333334f};
  // F = 24 gives H of about 0.489, between maps 1 and 2; n is 7, so 7 cells take map 2 and 9 take
  // map 1.
  for (int F = 0; F < kG3OpacityLevels; ++F) {
    const float H = 1.0f - std::min(float(F) * 0.021276595f, 1.0f);
    int I = 0;
    for (int s = 3; s >= 0; --s) {
      if (H >= steps[s]) {
        I = s;
        break;
      }
    }
    int J = I + 1;
    float hi = steps[I] + 0.33333334f;
    if (hi > 1.0f || J == 4) {
      J = 3;
      hi = 1.0f;
    }
    for (int j = 0; j < 16; ++j) {
      int mapIndex;
      // Only H = 1 (F = 0) gets here with an empty interval; map 3 is taken without dividing by
      // zero.
      if (hi == steps[I]) {
        mapIndex = 3;
      } else {
        int n = int(16.0f * (H - steps[I]) / (hi - steps[I]) + 0.5f);
        if (n > 8) n -= 1;
        mapIndex = n > int(kG3Bayer[j]) ? J : I;
      }
      // The cells point into this same table, so a byte copy of it would still refer to the
      // original's maps.
      table->cells[F * 16 + j] = table->maps[mapIndex];
    }
  }
}

void g3rasterbuildfogcopy(int32_t* offsets, int n) {
  double L[9];
  for (int k = 0; k < 8; ++k) L[k] = k / 7.0;
  L[8] = kSentinel;
  const int32_t t = int32_t(n) * int32_t(n);
  for (int v = 0; v < kG3FogLevels; ++v) {
    for (int p = 0; p < 16; ++p) {
      // With n = 64, v = 111 gives offset 0 and v = 0 gives 7 * 4096 = 28672; levels from 112 up
      // also select copy 7.
      const int level = v < 112 ? DitheredLevel(v / 111.0, L, p) : 0;
      offsets[v * 16 + p] = (7 - level) * t;
    }
  }
}

}  // extern "C"
