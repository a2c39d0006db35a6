// The set-up's span lists, record by record, for the span shapes that
// matter: heads before the first aligned pixel, whole blocks, tails, the
// block-length rule, and the rounding that ties pieces together.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "g3/raster/raster_setup_internal.h"

namespace {

using g3raster::BuildSpanList;
using g3raster::Gradients;
using g3raster::LineValues;

struct Seg {
  int32_t count, du, dv, df;
};

struct Record {
  uint8_t* dest;
  int32_t u, v, f;
  Seg head;
  std::vector<Seg> blocks;
  Seg tail;
  int32_t blockLength;
};

// Reads one list back, checking its reserved words and its tail pointer.
Record Decode(const int32_t* w, const int32_t* end, bool fog, int32_t blockLength) {
  Record r{};
  r.blockLength = blockLength;
  r.dest = g3raster::GetAddr<uint8_t>(w);
  EXPECT_EQ(*w++, 0);
  r.u = *w++;
  r.v = *w++;
  if (fog) {
    EXPECT_EQ(*w++, 0);
    r.f = *w++;
  }
  const int32_t* tail = g3raster::GetAddr<const int32_t>(w);
  auto seg = [&](bool counted) {
    Seg s{};
    s.count = counted ? *w++ : blockLength;
    s.du = *w++;
    s.dv = *w++;
    if (fog) {
      EXPECT_EQ(*w++, 0);
      s.df = *w++;
    }
    return s;
  };
  r.head = seg(true);
  while (w < tail) r.blocks.push_back(seg(false));
  EXPECT_EQ(w, tail) << "the tail pointer addresses the tail record";
  r.tail = seg(true);
  EXPECT_EQ(w, end) << "the list ends after the tail record";
  return r;
}

struct Frame {
  alignas(32) uint8_t bytes[8192];
};

struct Shape {
  const char* name;
  int offset;  // start address & 3 (the row is 32-aligned)
  int n;       // pixels
  int head, blocks, tail;
};

// u = x texels across, v = 0, 1/w = 1: the block length is 32 and every
// step is exactly one texel, whatever the piece.
const Shape kShapes[] = {
    {"one pixel, aligned", 0, 1, 0, 0, 1},
    {"two pixels before a boundary", 1, 2, 2, 0, 0},
    {"three pixels up to a boundary", 1, 3, 3, 0, 0},
    {"aligned, shorter than a block", 0, 10, 0, 0, 10},
    {"aligned, exactly one block", 0, 32, 0, 1, 0},
    {"aligned, one block and one pixel", 0, 33, 0, 1, 1},
    {"aligned, two blocks and a tail", 0, 71, 0, 2, 7},
    {"head, then a block that ends the span", 1, 35, 3, 1, 0},
    {"head, blocks and a tail", 2, 71, 2, 2, 5},
    {"head of one pixel, then a tail", 3, 20, 1, 0, 19},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class SpanListShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(SpanListShapes, PiecesAndSteps) {
  const Shape& s = GetParam();
  static Frame frame;
  const int x0 = 100 + s.offset;
  uint8_t* start = frame.bytes + x0;
  const Gradients g{65536.0f, 0.0f, 0.0f, 0.0f};
  const LineValues lv{0.0f, 0.0f, 1.0f, 0.0f};
  int32_t list[1024];
  int32_t L = 0;
  int32_t* end = BuildSpanList<false>(g, lv, start, start + s.n, x0, x0 + s.n, list, &L);
  ASSERT_EQ(L, 32);
  const Record r = Decode(list, end, false, L);
  EXPECT_EQ(r.dest, start);
  EXPECT_EQ(r.u, x0 * 65536);
  EXPECT_EQ(r.v, 0);
  EXPECT_EQ(r.head.count, s.head);
  EXPECT_EQ(int(r.blocks.size()), s.blocks);
  EXPECT_EQ(r.tail.count, s.tail);
  // Every piece steps one texel per pixel, except a last piece of one
  // pixel, which starts on the last pixel: its step is never applied.
  const Seg& head = r.head;
  const Seg& tail = r.tail;
  if (s.head > 0) {
    EXPECT_EQ(head.du, s.head == 1 && s.n == 1 ? 0 : 65536);
  } else {
    EXPECT_EQ(head.du | head.dv, 0) << "an empty head is all zeros";
  }
  for (const Seg& b : r.blocks) EXPECT_EQ(b.du, 65536);
  if (s.tail > 0) {
    EXPECT_EQ(tail.du, s.tail == 1 ? 0 : 65536);
  } else {
    EXPECT_EQ(tail.du | tail.dv, 0) << "an empty tail is all zeros";
  }
  EXPECT_EQ(s.head + 32 * s.blocks + s.tail, s.n);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SpanListShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Block length: 32 pixels when 1/w where it is smallest exceeds 206.76 times
// its change per column, else 16.
struct LengthCase {
  const char* name;
  float w0;     // 1/w at the span's first pixel
  float slope;  // change per column
  int n;
  int expect;
};

const LengthCase kLengths[] = {
    {"constant 1/w", 1.0f, 0.0f, 40, 32},
    {"equal to the bound", 206.76f, 1.0f, 40, 16},
    {"just above the bound", std::nextafter(206.76f, 1000.0f), 1.0f, 40, 32},
    // 1/w falling: judged at the last pixel (103.38 + 1 - 2 x 0.5 = 103.38).
    {"falling, equal at the last pixel", 103.38f + 1.0f, -0.5f, 3, 16},
    // The same first value rising: judged at the first pixel, above.
    {"rising, above at the first pixel", 103.38f + 1.0f, 0.5f, 3, 32},
    {"negative 1/w", -1.0f, 0.0f, 8, 16},
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class SpanListLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SpanListLength, Rule) {
  const LengthCase& c = GetParam();
  static Frame frame;
  const Gradients g{0.0f, 0.0f, c.slope, 0.0f};
  const LineValues lv{0.0f, 0.0f, c.w0, 0.0f};
  int32_t list[1024];
  int32_t L = 0;
  BuildSpanList<false>(g, lv, frame.bytes, frame.bytes + c.n, 0, c.n, list, &L);
  EXPECT_EQ(L, c.expect);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpanListLength, ::testing::ValuesIn(kLengths),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// In perspective, stepping the list from its start values lands each piece
// on the rounded true value at the piece's end point: no error carries over
// from one piece to the next.
TEST(SpanList, PiecesEndOnTheTrueValues) {
  static Frame frame;
  for (int offset = 0; offset < 4; ++offset) {
    for (float wslope : {0.002f, -0.002f, 0.0001f}) {
      const int x0 = 37 + offset - 37 % 4, n = 300;
      const Gradients g{3000.0f, -700.0f, wslope, 9000.0f};
      const LineValues lv{12345.0f, 678.0f, 1.5f, 100.0f};
      int32_t list[1024];
      int32_t L = 0;
      uint8_t* start = frame.bytes + x0;
      int32_t* end = BuildSpanList<true>(g, lv, start, start + n, x0, x0 + n, list, &L);
      const Record r = Decode(list, end, true, L);
      auto exact = [&](int x, float a0, float ga) {
        return double(a0 + float(x) * ga) / double(lv.c + float(x) * g.c);
      };
      int64_t u = r.u, v = r.v, f = r.f;
      int x = x0;
      auto check = [&](const Seg& s, bool last) {
        const int len = s.count;
        const int intervals = last ? len - 1 : len;
        u += int64_t(s.du) * intervals;
        v += int64_t(s.dv) * intervals;
        f += int64_t(s.df) * intervals;
        x += intervals;
        // Rounding of the step leaves at most half a unit per interval.
        const double tol = 0.5 * intervals + 1.0;
        EXPECT_NEAR(double(u), exact(x, lv.a, g.a), tol) << "offset " << offset << " x " << x;
        EXPECT_NEAR(double(v), exact(x, lv.b, g.b), tol);
        EXPECT_NEAR(double(f), exact(x, lv.d, g.d), tol);
        if (last) x += 1;
      };
      std::vector<Seg> pieces;
      if (r.head.count) pieces.push_back(r.head);
      for (Seg b : r.blocks) pieces.push_back(b);
      if (r.tail.count) pieces.push_back(r.tail);
      for (size_t i = 0; i < pieces.size(); ++i) check(pieces[i], i + 1 == pieces.size());
      EXPECT_EQ(x, x0 + n);
    }
  }
}

// The fog layout carries the fog level beside u and v, with its reserved
// words zero (Decode checks them).
TEST(SpanList, FogLayoutCarriesTheFogLevel) {
  static Frame frame;
  const Gradients g{65536.0f, 0.0f, 0.0f, 2.0f * 65536.0f};
  const LineValues lv{0.0f, 0.0f, 1.0f, 5.0f * 65536.0f};
  int32_t list[1024];
  int32_t L = 0;
  uint8_t* start = frame.bytes + 1;
  int32_t* end = BuildSpanList<true>(g, lv, start, start + 40, 1, 41, list, &L);
  const Record r = Decode(list, end, true, L);
  EXPECT_EQ(r.f, 7 * 65536);
  EXPECT_EQ(r.head.count, 3);
  EXPECT_EQ(r.head.df, 2 * 65536);
  ASSERT_EQ(r.blocks.size(), 1u);
  EXPECT_EQ(r.blocks[0].df, 2 * 65536);
  EXPECT_EQ(r.tail.count, 5);
  EXPECT_EQ(r.tail.df, 2 * 65536);
}

}  // namespace
