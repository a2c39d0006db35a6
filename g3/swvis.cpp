// The scan-line visibility pass of the software device.
//
// Line by line, the active edges are walked in x order. Between two edge
// positions the set of faces covering x does not change; within such an
// interval the visible opaque face is the nearest of them (the largest
// depth R), which can change only where two faces' depths cross. The pass
// follows the front face through the interval and, at each crossing, hands
// over to the face that becomes nearer. Every change of front face closes a
// run of the old front at the truncated x of the change and opens one for
// the new front at the same column, so a line's opaque runs partition it
// from 0 to the viewport width: each pixel is written by exactly one opaque
// face (or the background). Translucent faces hide nothing: each gets the
// runs where it lies in front of whatever opaque face is visible there.
//
// How a depth crossing moves from line to line: it does not move at all.
// Crossings are not carried over; each line finds them again from the
// depths that the faces' edges carry on that line and the faces' constant
// slopes along x, so a crossing can never drift away from where the two
// faces really meet. A crossing at x gives the pixels from the truncated x
// on to the face that is nearer after it, exactly as an edge at x would, so
// the partition of the line (and with it the one write per pixel) holds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "g3/swpath_internal.h"

namespace {

inline double DepthAt(const G3SwFace* f, double x) {
  return f->lineD0 + (x - f->lineX0) * f->dRdX;
}

// Column of a run boundary: the position truncated toward zero, kept inside
// the line.
inline int32_t Column(double x, int32_t width) {
  if (!(x > 0.0)) return 0;
  if (x >= double(width)) return width;
  return static_cast<int32_t>(x);
}

// A translucent face open on the line. The entries are in no particular
// order: each face's runs go to its own span list, so the order in which
// the faces are walked changes nothing that is drawn.
struct TransEntry {
  G3SwFace* face;
  double start, end;  // the open run; end < start when none is open
};

// The pass's working lists. They are kept from frame to frame (the pass
// runs on the drawing thread only), so a frame allocates nothing once they
// have grown to what the scene needs.
struct PassLists {
  std::vector<G3Edge*> active, merged;
  std::vector<G3SwFace*> cover;   // opaque faces covering x
  std::vector<TransEntry> trans;  // translucent faces covering x
};

PassLists& KeptLists() {
  static PassLists lists;
  return lists;
}

class Pass {
 public:
  Pass(G3SwSpanBlocks* blocks, G3SwFace* background, int width, int height, PassLists& lists)
      : b_(blocks), bg_(background), width_(width), height_(height), active_(lists.active),
        merged_(lists.merged), cover_(lists.cover), trans_(lists.trans) {}

  void Run();

 private:
  void EmitOpaque(G3SwFace* f, int32_t x0, int32_t x1);
  void EmitTrans(G3SwFace* f, double start, double end);
  void SetFront(double x, G3SwFace* next);
  void NextCrossing(double x);
  void Compact();
  void Consider(G3SwFace* o, double x);
  void Resolve(double a, double b);
  void TransPiece(double a, double b, G3SwFace* front);
  void Enter(G3Edge* e, double x);
  void Leave(G3Edge* e, double x);

  G3SwSpanBlocks* b_;
  G3SwFace* bg_;
  int32_t width_, height_;

  std::vector<G3Edge*>& active_;
  std::vector<G3Edge*>& merged_;
  std::vector<G3SwFace*>& cover_;
  std::vector<TransEntry>& trans_;
  G3SwFace* front_ = nullptr;
  int32_t runStart_ = 0;
  // The next place where a covering face becomes nearer than the front.
  G3SwFace* crossFace_ = nullptr;
  double crossX_ = 0.0;
};

// Links the run x0..x1 to face f, from a block of `count` records of which
// `used` are taken; reported and dropped when the block is full.
void LinkSpan(G3SwFace* f, int32_t x0, int32_t x1, G3VisibleSpan* block, size_t count,
              size_t& used) {
  if (x1 <= x0) return;
  if (used >= count) {
    g3reportlimit(G3OVER_SWSPANS, "software frame has more visible runs than its span blocks");
    return;
  }
  G3VisibleSpan* s = &block[used++];
  s->first = x0;
  s->end = x1;
  s->next = f->spans;
  f->spans = s;
}

void Pass::EmitOpaque(G3SwFace* f, int32_t x0, int32_t x1) {
  LinkSpan(f, x0, x1, b_->opaque, b_->opaqueCount, b_->opaqueUsed);
}

void Pass::EmitTrans(G3SwFace* f, double start, double end) {
  LinkSpan(f, Column(start, width_), Column(end, width_), b_->translucent, b_->translucentCount,
           b_->translucentUsed);
}

// The front face changes at x: its run ends there, the next one's begins,
// and the next crossing is looked for again.
void Pass::SetFront(double x, G3SwFace* next) {
  const int32_t c = Column(x, width_);
  EmitOpaque(front_, runStart_, c);
  if (c > runStart_) runStart_ = c;
  front_ = next;
  NextCrossing(x);
}

// Whether covering face o overtakes the front to the right of x, earlier
// than the crossing known so far. Only a steeper face can overtake; of faces
// crossing at the same x the steepest wins, since it stays in front
// afterwards. Each hand-over at a crossing goes to a steeper face, so the
// walk between two edges ends.
void Pass::Consider(G3SwFace* o, double x) {
  const double gF = front_->dRdX;
  if (o == front_ || !(o->dRdX > gF)) return;
  double xc = x + (DepthAt(front_, x) - DepthAt(o, x)) / (o->dRdX - gF);
  if (!(xc > x)) xc = x;
  if (!crossFace_ || xc < crossX_ || (xc == crossX_ && o->dRdX > crossFace_->dRdX)) {
    crossFace_ = o;
    crossX_ = xc;
  }
}

void Pass::NextCrossing(double x) {
  crossFace_ = nullptr;
  size_t n = 0;
  for (G3SwFace* o : cover_) {
    if (static_cast<int8_t>(o->coverage) < 1) {
      o->activeLink = nullptr;
      continue;
    }
    cover_[n++] = o;
    Consider(o, x);
  }
  cover_.resize(n);
}

// Faces that left are taken out of the covering list only when it is next
// walked, so a leave costs nothing however many faces overlap.
void Pass::Compact() {
  size_t n = 0;
  for (G3SwFace* o : cover_) {
    if (static_cast<int8_t>(o->coverage) >= 1)
      cover_[n++] = o;
    else
      o->activeLink = nullptr;
  }
  cover_.resize(n);
}

// Translucent runs over [a, b) in front of `front`. A translucent face is
// shown where its depth is strictly larger than the front's; pieces that
// touch are joined into one run.
void Pass::TransPiece(double a, double b, G3SwFace* front) {
  if (!(b > a)) return;
  const double df = DepthAt(front, a), gf = front->dRdX;
  for (TransEntry& t : trans_) {
    const double d = DepthAt(t.face, a) - df;
    const double g = t.face->dRdX - gf;
    double p = a, q = b;
    if (g == 0.0) {
      if (!(d > 0.0)) q = p;
    } else {
      const double xz = a - d / g;
      if (g > 0.0) {
        if (xz > p) p = xz;
        if (!(d > 0.0) && !(xz < b)) q = p;
      } else {
        if (!(d > 0.0)) q = p;
        else if (xz < q) q = xz;
      }
    }
    if (!(q > p)) continue;
    if (t.end >= t.start && t.end == p) {
      t.end = q;
    } else {
      if (t.end >= t.start) EmitTrans(t.face, t.start, t.end);
      t.start = p;
      t.end = q;
    }
  }
}

// Follows the front face from a to b, handing over at every crossing.
void Pass::Resolve(double a, double b) {
  if (!(b > a)) return;
  double x = a;
  while (crossFace_ && crossX_ < b) {
    const double xc = crossX_ > x ? crossX_ : x;
    if (!trans_.empty()) TransPiece(x, xc, front_);
    SetFront(xc, crossFace_);
    x = xc;
  }
  if (!trans_.empty()) TransPiece(x, b, front_);
}

// A face enters at x. An opaque face strictly nearer than the front takes
// over there (equal depth does not); otherwise it may overtake it later.
void Pass::Enter(G3Edge* e, double x) {
  G3SwFace* f = e->face;
  f->lineX0 = e->x;
  f->lineD0 = e->r;
  const int8_t before = static_cast<int8_t>(f->coverage);
  f->coverage = static_cast<uint8_t>(before + 1);
  if (before + 1 != 1) return;
  if (f->translucent) {
    if (trans_.size() >= size_t(G3SW_TRANS_PER_LINE)) {
      g3reportlimit(G3OVER_SWTRANSLINE, "more than 300 translucent faces on one software line");
      f->transSlot = -1;
      return;
    }
    f->transSlot = intptr_t(trans_.size());
    trans_.push_back(TransEntry{f, 0.0, -1.0});
    return;
  }
  if (!f->activeLink) {  // not still listed from an earlier entry on this line
    f->activeLink = f;
    cover_.push_back(f);
  }
  if (DepthAt(f, x) > DepthAt(front_, x))
    SetFront(x, f);
  else
    Consider(f, x);
}

// A face leaves at x. When it was the front, the nearest covering opaque
// face (the background when none) takes over.
void Pass::Leave(G3Edge* e, double x) {
  G3SwFace* f = e->face;
  const int8_t before = static_cast<int8_t>(f->coverage);
  f->coverage = static_cast<uint8_t>(before - 1);
  if (before != 1) return;
  if (f->translucent) {
    const intptr_t slot = f->transSlot;
    if (slot < 0 || size_t(slot) >= trans_.size() || trans_[size_t(slot)].face != f) return;
    TransEntry& t = trans_[size_t(slot)];
    if (t.end >= t.start) EmitTrans(f, t.start, t.end);
    f->transSlot = -1;
    // The last entry takes its place.
    if (size_t(slot) + 1 != trans_.size()) {
      t = trans_.back();
      t.face->transSlot = slot;
    }
    trans_.pop_back();
    return;
  }
  if (f == front_) {
    G3SwFace* best = bg_;
    double bd = 0.0;
    Compact();
    for (G3SwFace* o : cover_) {
      const double d = DepthAt(o, x);
      if (d > bd || (d == bd && best != bg_ && o->dRdX > best->dRdX)) {
        best = o;
        bd = d;
      }
    }
    SetFront(x, best);
  } else if (f == crossFace_) {
    NextCrossing(x);
  }
}

void Pass::Run() {
  const int lines = height_ > G3_LINES ? G3_LINES : height_;
  // Where the background's right edge lies: the last column is W - 1.
  const double rightEdge = double(width_) - kG3EdgeInset + 0.999;
  bg_->lineX0 = 0.0;
  bg_->lineD0 = 0.0;
  bg_->dRdX = 0.0;
  active_.clear();

  for (int y = 0; y < lines; ++y) {
    g3.opaqueruns[y] = &b_->opaque[b_->opaqueUsed];
    g3.translucentruns[y] = &b_->translucent[b_->translucentUsed];

    // Edges that start here join the active ones, in x order (both lists
    // are sorted); those that ended were dropped when the last line was
    // stepped.
    if (g3.lineedges[y]) {
      merged_.clear();
      size_t i = 0;
      for (G3Edge* e = g3.lineedges[y]; e; e = e->next) {
        if (e->endLine <= y) continue;
        while (i < active_.size() && active_[i]->x <= e->x) merged_.push_back(active_[i++]);
        merged_.push_back(e);
      }
      while (i < active_.size()) merged_.push_back(active_[i++]);
      active_.swap(merged_);
    }

    // Walk the line.
    front_ = bg_;
    runStart_ = 0;
    crossFace_ = nullptr;
    cover_.clear();
    trans_.clear();
    double pos = 0.0;
    for (G3Edge* e : active_) {
      double x = e->x;
      if (x < pos) x = pos;  // sorted, but never step backwards
      if (x > rightEdge) x = rightEdge;
      if (crossFace_ || !trans_.empty()) Resolve(pos, x);
      pos = x;
      if (e->side == 0)
        Enter(e, x);
      else
        Leave(e, x);
    }
    Resolve(pos, rightEdge > pos ? rightEdge : pos);
    // A line's edges come in balanced pairs, so every counter is back at 0
    // here; a face still listed as covering is reset all the same.
    for (TransEntry& t : trans_) {
      if (t.end >= t.start) EmitTrans(t.face, t.start, t.end);
      t.face->coverage = 0;
      t.face->transSlot = -1;
    }
    trans_.clear();
    EmitOpaque(front_, runStart_, width_);
    for (G3SwFace* f : cover_) {
      f->activeLink = nullptr;
      f->coverage = 0;
    }
    cover_.clear();
    front_ = bg_;

    // Step the edges to the next line, dropping those that end there, and
    // restore the x order by insertion.
    size_t n = 0;
    for (G3Edge* e : active_) {
      if (e->endLine <= y + 1) continue;
      e->x += e->dx;
      e->r += e->dr;
      size_t j = n++;
      while (j > 0 && active_[j - 1]->x > e->x) {
        active_[j] = active_[j - 1];
        --j;
      }
      active_[j] = e;
    }
    active_.resize(n);
  }
  for (int y = lines; y < G3_LINES; ++y) {
    g3.opaqueruns[y] = &b_->opaque[b_->opaqueUsed];
    g3.translucentruns[y] = &b_->translucent[b_->translucentUsed];
  }
}

}  // namespace

void g3visibilitypass(G3SwSpanBlocks* blocks, G3SwFace* background, int width, int height) {
  if (blocks && background && width > 0 && height > 0) {
    blocks->opaqueUsed = blocks->translucentUsed = 0;
    background->spans = nullptr;
    background->lineBound = height > G3_LINES ? G3_LINES : height;
    Pass pass(blocks, background, width, height, KeptLists());
    pass.Run();
  }
  // The edge table is consumed by the pass.
  std::memset(g3.lineedges, 0, sizeof g3.lineedges);
  std::memset(g3.linemarks, 0, sizeof g3.linemarks);
}
