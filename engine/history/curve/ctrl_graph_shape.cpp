// The curve editor's model: loading and saving the curve block, selection, the shapers through
// the anchors (straight lines, quadratic and cubic Bezier pieces, in float32), the whole-curve
// operations with their amount limits, and the undo and redo rings.
#include <algorithm>
#include <cstring>

#include "engine/core/sys_area.h"
#include "engine/history/curve/ctrl_graph.h"

namespace {

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The value words start ten words into the block, one to a point. The anchor bits follow the n
// value words, sixteen to a word. With n = 100, point 35 has its value in word 45 and its anchor
// in bit 3 of word 112.
uint16_t* ValueWord(CtrlGraphState* st, int32_t i) { return st->curveBlock + 10 + i; }
uint16_t* MaskWord(CtrlGraphState* st, int32_t i) { return st->curveBlock + 10 + st->n + i / 16; }

void CopyCurve(CurvePoint* to, const CurvePoint* from, uint16_t n) { std::memcpy(to, from, sizeof(CurvePoint) * n); }

// A full ring gives up its oldest entry by moving head on one slot, so a push always finds room.
// The curve is copied into the slot, and later edits to the live curve leave the stored entry as
// it was.
void RingPush(CurveRing& r, const CurvePoint* c, uint16_t n) {
  if (r.count == CTRL_GRAPH_HISTORY) {
    r.head = (r.head + 1) % CTRL_GRAPH_HISTORY;
    --r.count;
  }
  CopyCurve(r.slots[(r.head + r.count) % CTRL_GRAPH_HISTORY], c, n);
  ++r.count;
}
// Needs a count of at least 1. Undo and Redo test the count before they call it.
CurvePoint* RingNewest(const CurveRing& r) { return r.slots[(r.head + r.count - 1) % CTRL_GRAPH_HISTORY]; }

// Block values are thousandths, so 500 becomes 0.5. The selected flags are not touched here, so
// the caller decides whether they are set anew or kept.
void ReadBlock(CtrlGraphState* st) {
  for (int32_t i = 0; i < st->n; ++i) {
    CurvePoint& p = st->curve[i];
    p.value = float(*ValueWord(st, i)) * 0.001f;
    p.index = uint16_t(i);
    p.anchor = uint8_t((*MaskWord(st, i) >> (i % 16)) & 1);
  }
}

// The selection goes out counted from 1, while selIndex counts from 0.
void WriteSelWords(const CtrlGraphState* st) {
  WriteSysWord(SW_CG_SEL, uint16_t(st->selIndex + 1));
  WriteSysWord(SW_CG_VALUE, Thousandths(st->selValue));
}

// After an undo or redo: the selection follows the restored curve.
void FollowSelection(CtrlGraphState* st) {
  // The selected flags travel with the ring's copies, so the flagged point is the one that was
  // selected when the entry was pushed. If none is flagged, selIndex stays as it is.
  for (int32_t i = 0; i < st->n; ++i)
    if (st->curve[i].selected) {
      st->selIndex = i;
      break;
    }
  st->selValue = st->curve[st->selIndex].value;
  WriteSelWords(st);
}

// Rebuilds the list on each call, in rising point order, and returns its length. The shapers rely
// on that order for their spans to be positive.
int32_t ListAnchors(CtrlGraphState* st) {
  int32_t m = 0;
  for (int32_t i = 0; i < st->n; ++i)
    if (st->curve[i].anchor) st->anchorList[m++] = i;
  return m;
}

float Mean(const CurvePoint* c, uint16_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += c[i].value;
  return sum / float(n);
}

// trunc(v) bounded to -999..999 (a tiny divisor gives a huge quotient).
int16_t Limit(float v) { return v <= -999.0f ? -999 : v >= 999.0f ? 999 : int16_t(v); }

}  // namespace

// Adding half a thousandth before scaling makes the truncation round to the nearest: 0.4996 gives
// 500.1 and so 500, while 0.4994 gives 499.9 and so 499. Negative input ends at 0 and large input
// at 65535.
uint16_t Thousandths(float v) {
  const float t = (v + 0.0005f) * 1000.0f;
  // Written as the object's words: never an undefined conversion, NaN included.
  if (!(t > 0.0f)) return 0;
  return t >= 65535.0f ? 65535 : uint16_t(t);
}

// Point i sits at the end of step i + 1 of n equal steps. In a horizontal plot with left 10, width
// 200 and 100 points, point 0 is at 13 and point 99 at 211. In a vertical plot the positions fall
// from the bottom edge upwards.
int32_t PointPos_CtrlGraph(const uint8_t* cfg, int32_t i) {
  const CtrlGraphCfg c(cfg);
  // A count of 0 is taken as 1, so the division below is defined.
  const int32_t n = c.PointCount() ? c.PointCount() : 1;
  const PanelRect r = c.PlotRect();
  if (!c.Vertical()) return r.left + ((i + 1) * int32_t(c.PlotWidth())) / n + 1;
  return r.bottom - ((i + 1) * int32_t(c.PlotHeight())) / n;
}

// Zero counts are enough to empty the rings. The slots keep their buffers and are overwritten by
// later pushes.
void ClearHistory_CtrlGraph(CtrlGraphState* st) {
  st->undo.head = st->undo.count = 0;
  st->redo.head = st->redo.count = 0;
}

void PushUndo_CtrlGraph(const uint8_t*, CtrlGraphState* st) { RingPush(st->undo, st->curve, st->n); }

void LoadCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  ReadBlock(st);
  bool allZero = true;
  for (int32_t i = 0; i < st->n; ++i) allZero = allZero && *ValueWord(st, i) == 0;
  // A block holding nothing but zero values becomes a flat line at half height. It is written to
  // the curve and to the block alike (0.5 and 500), and the mask bits of both end points are set.
  if (allZero) {
    for (int32_t i = 0; i < st->n; ++i) {
      st->curve[i].value = 0.5f;
      st->curve[i].anchor = 0;
      *ValueWord(st, i) = 500;
    }
    *MaskWord(st, 0) |= 1;
    *MaskWord(st, st->n - 1) |= uint16_t(1u << ((st->n - 1) % 16));
  }
  // Both ends are anchors whatever the mask says, because the shapers take the first and last list
  // entries as the ends of the curve.
  st->curve[0].anchor = st->curve[st->n - 1].anchor = 1;
  for (int32_t i = 0; i < st->n; ++i) st->curve[i].selected = i == st->selIndex;
  // The history restarts with the loaded curve as its single entry. Undo needs two entries to act,
  // so the loaded curve is the earliest state it can return to until a full ring drops it.
  ClearHistory_CtrlGraph(st);
  PushUndo_CtrlGraph(cfg, st);
}

// Unlike LoadCurve, this takes an all-zero block as it is and keeps the selected flags. The
// selection stays on the same point and only its value is read again.
void ReloadCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  ReadBlock(st);
  st->curve[0].anchor = st->curve[st->n - 1].anchor = 1;
  UpdateSelValue_CtrlGraph(cfg, st);
  UpdateExtremes_CtrlGraph(st, cfg);
  ClearHistory_CtrlGraph(st);
  PushUndo_CtrlGraph(cfg, st);
}

// Changes just the mask bits of points 0 to n - 1, so spare bits in the last mask word survive.
// The call at the end also refreshes the amount limit words.
void SaveCurve_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg) {
  for (int32_t i = 0; i < st->n; ++i) {
    *ValueWord(st, i) = Thousandths(st->curve[i].value);
    const uint16_t bit = uint16_t(1u << (i % 16));
    if (st->curve[i].anchor)
      *MaskWord(st, i) |= bit;
    else
      *MaskWord(st, i) &= uint16_t(~bit);
  }
  UpdateExtremes_CtrlGraph(st, cfg);
}

// The caller sets selIndex first. This moves the flag and publishes the value, but does not write
// the selection word.
void SelectPoint_CtrlGraph(const uint8_t*, CtrlGraphState* st) {
  // The bound of 0.999 keeps the published word within 0 to 999, even where a curve shaper has
  // left 1.0 in the point.
  st->selValue = Clamp(st->curve[st->selIndex].value, 0.0f, 0.999f);
  for (int32_t i = 0; i < st->n; ++i) st->curve[i].selected = i == st->selIndex;
  WriteSysWord(SW_CG_VALUE, Thousandths(st->selValue));
}

void UpdateSelValue_CtrlGraph(const uint8_t*, CtrlGraphState* st) {
  st->selValue = Clamp(st->curve[st->selIndex].value, 0.0f, 0.999f);
  WriteSysWord(SW_CG_VALUE, Thousandths(st->selValue));
}

// Sorts the selection by its place and by the number of inner anchors, and hands back the
// neighbouring anchors. With anchors 0, 4 and 9 of ten points, selecting 0, 4 or 9 gives 2, 3 or
// 4. With a further anchor at 6, selecting 0, 4 or 9 gives 5, 7 or 6. An end without a neighbour
// on one side gets itself as that neighbour.
int SelClass_CtrlGraph(const CtrlGraphState* st, int32_t* prev, int32_t* next) {
  const int32_t s = st->selIndex, last = st->n - 1;
  int32_t p = 0, q = last;
  for (int32_t i = s - 1; i > 0; --i)
    if (st->curve[i].anchor) {
      p = i;
      break;
    }
  for (int32_t i = s + 1; i < last; ++i)
    if (st->curve[i].anchor) {
      q = i;
      break;
    }
  *prev = p;
  *next = q;
  auto nextAnchor = [&](int32_t from) {
    for (int32_t i = from + 1; i < last; ++i)
      if (st->curve[i].anchor) return i;
    return last;
  };
  auto prevAnchor = [&](int32_t from) {
    for (int32_t i = from - 1; i > 0; --i)
      if (st->curve[i].anchor) return i;
    return int32_t(0);
  };
  // The order of the tests matters: an end point with no inner anchors would also pass the test
  // for class 3, so classes 0 and 1 are settled first.
  if (s == 0 && q == last) return 0;
  if (s == last && p == 0) return 1;
  if (s == 0 && nextAnchor(q) == last) return 2;
  if (p == 0 && q == last) return 3;
  if (s == last && prevAnchor(p) == 0) return 4;
  if (s == 0) return 5;
  if (s == last) return 6;
  return 7;
}

// Interpolates over pixel positions instead of indexes, so the line looks straight on the panel
// even where integer division spaces the points unevenly. Between positions 10 and 20 with values
// 0.2 and 0.6, a point at 15 gets 0.4. The anchors themselves are not written, and a run from a
// point to itself is empty.
void ShapeLinear_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st, int32_t prev, int32_t s, int32_t next) {
  auto run = [&](int32_t a, int32_t b) {
    const int32_t pa = PointPos_CtrlGraph(cfg, a), pb = PointPos_CtrlGraph(cfg, b);
    const float va = st->curve[a].value, vb = st->curve[b].value;
    for (int32_t i = a + 1; i < b; ++i) {
      // Points that share a column with A (n large against the plot) take A's value.
      const float v = pb == pa ? va
                               : float(PointPos_CtrlGraph(cfg, i) - pa) * (vb - va) / float(pb - pa) + va;
      st->curve[i].value = Clamp(v, 0.0f, 0.999f);
    }
  };
  run(prev, s);
  run(s, next);
}

// Fits one quadratic Bezier piece through three neighbouring anchors that include s. Below three
// anchors it does nothing. The selection has to be an anchor already, since it is looked up in the
// list.
void ShapeQuadratic_CtrlGraph(CtrlGraphState* st, int32_t s) {
  const int32_t m = ListAnchors(st);
  if (m < 3) return;
  const int32_t* L = st->anchorList;
  int32_t k = 0;  // list position of a
  // The last anchor takes the last three, the first anchor the first three, and an inner one sits
  // in the middle of its window.
  if (s == L[m - 1]) {
    k = m - 3;
  } else if (s != L[0]) {
    int32_t j = 0;
    while (j < m && L[j] != s) ++j;
    k = j - 1;
  }
  const int32_t a = L[k], b = L[k + 1], c = L[k + 2];
  const float va = st->curve[a].value, vb = st->curve[b].value, vc = st->curve[c].value;
  const float span = float(c - a);
  const float tb = float(b - a) / span, ub = 1.0f - tb;
  // Solves the Bezier equation at b for the control value C, so that the piece passes through vb.
  // With b halfway, va = vc = 0 and vb = 0.5, C is 1.0. The anchors are distinct and in order,
  // which keeps tb strictly between 0 and 1 and the divisor above zero.
  const float C = (vb - ub * ub * va - tb * tb * vc) / (2.0f * ub * tb);
  // A selected end reshapes just the piece next to it, while an inner selection reshapes both of
  // its sides.
  int32_t from = a, to = c;
  if (s == L[0]) to = b;
  else if (s == L[m - 1]) from = b;
  for (int32_t i = from + 1; i < to; ++i) {
    if (i == s) continue;
    const float t = float(i - a) / span, u = 1.0f - t;
    st->curve[i].value = Clamp(2.0f * u * t * C + u * u * va + t * t * vc, 0.0f, 1.0f);
  }
}

// Slides a window of four anchors along the list and fits a cubic to each. Windows overlap and
// later ones overwrite earlier ones: with five anchors, the first piece comes from window 0 and
// the other three from window 1. Anchors are never written, so one window's result cannot disturb
// the next fit.
void ShapeCubic_CtrlGraph(CtrlGraphState* st) {
  const int32_t m = ListAnchors(st);
  if (m < 4) return;
  const int32_t* L = st->anchorList;
  for (int32_t w = 0; w + 3 < m; ++w) {
    const int32_t a = L[w], b = L[w + 1], c = L[w + 2], d = L[w + 3];
    const float va = st->curve[a].value, vb = st->curve[b].value, vc = st->curve[c].value, vd = st->curve[d].value;
    const float span = float(d - a);
    const float tb = float(b - a) / span, ub = 1.0f - tb;
    const float tc = float(c - a) / span, uc = 1.0f - tc;
    // Two equations in C1, C2 through b and c, by Cramer's rule.
    const float a11 = 3.0f * ub * ub * tb, a12 = 3.0f * ub * tb * tb;
    const float a21 = 3.0f * uc * uc * tc, a22 = 3.0f * uc * tc * tc;
    const float r1 = vb - va * ub * ub * ub - vd * tb * tb * tb;
    const float r2 = vc - va * uc * uc * uc - vd * tc * tc * tc;
    const float det = a11 * a22 - a12 * a21;
    // The determinant equals 9 ub tb uc tc (tc - tb), which is above zero for anchors in rising
    // order. The test covers a product that rounds to zero, and such a window leaves its points
    // alone.
    if (det == 0.0f) continue;
    const float C1 = (r1 * a22 - a12 * r2) / det, C2 = (a11 * r2 - r1 * a21) / det;
    for (int32_t i = a + 1; i < d; ++i) {
      if (st->curve[i].anchor) continue;
      const float t = float(i - a) / span, u = 1.0f - t;
      const float v = va * u * u * u + 3.0f * u * u * t * C1 + 3.0f * u * t * t * C2 + vd * t * t * t;
      st->curve[i].value = Clamp(v, 0.0f, 1.0f);
    }
  }
}

void SetValue_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st, int history) {
  const int32_t s = st->selIndex;
  // The flag has to be set before shaping: ShapeQuadratic searches the anchor list for the
  // selection, and ShapeCubic would overwrite a point that is not an anchor.
  st->curve[s].anchor = 1;
  st->curve[s].value = st->selValue;
  int32_t prev, next;
  const int cls = SelClass_CtrlGraph(st, &prev, &next);
  const bool line = cls <= 1 || st->valueMode == CGV_LINEAR;
  // Modes above CGV_QUADRATIC set the one point and leave its neighbours alone.
  if (st->valueMode <= CGV_QUADRATIC) {
    // The class limits the shape to what the anchors can carry: two anchors give a line in each
    // shaping mode, three give at most a quadratic, and a cubic needs four.
    if (line)
      ShapeLinear_CtrlGraph(cfg, st, prev, s, next);
    else if (cls <= 4 || st->valueMode == CGV_QUADRATIC)
      ShapeQuadratic_CtrlGraph(st, s);
    else
      ShapeCubic_CtrlGraph(st);
  }
  UpdateExtremes_CtrlGraph(st, cfg);
  if (history) {
    PushUndo_CtrlGraph(cfg, st);
    // A new edit drops the redo entries, since they continue from a curve that has just been
    // replaced.
    st->redo.head = st->redo.count = 0;
  }
}

void ToggleAnchor_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const int32_t s = st->selIndex;
  // The ends stay anchors. For inner points the flag changes but no values are reshaped; that
  // waits for the next SetValue.
  if (s == 0 || s == st->n - 1) return;
  st->curve[s].anchor ^= 1;
  PushUndo_CtrlGraph(cfg, st);
  st->redo.head = st->redo.count = 0;
}

// The first point wins a tie, because both comparisons are strict.
void UpdateExtremes_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg) {
  st->maxValue = 0.0f;
  st->minValue = 1.0f;
  st->maxIndex = st->minIndex = 0;
  for (int32_t i = 0; i < st->n; ++i) {
    const float v = st->curve[i].value;
    if (v > st->maxValue) st->maxValue = v, st->maxIndex = i;
    if (v < st->minValue) st->minValue = v, st->minIndex = i;
  }
  // Snapping a tiny minimum to exactly 0 matters to UpdateAmountLimits, which compares it with
  // 0.0f.
  if (st->minValue < 0.001f) st->minValue = 0.0f;
  if (st->maxValue > 0.999f) st->maxValue = 0.999f;
  UpdateAmountLimits_CtrlGraph(st, cfg);
}

// Finds how far the amount, in thousandths, may go before the lowest point reaches 0 or 1. It uses
// the extremes stored in the state, so UpdateExtremes has to set them first.
void UpdateAmountLimits_CtrlGraph(CtrlGraphState* st, const uint8_t*) {
  const float lo = st->minValue, hi = st->maxValue;
  int16_t low, high;
  switch (st->opMode) {
    case CGOP_SHIFT: {
      const float mean = Mean(st->curve, st->n);
      // A curve of zeros has no mean to divide by: the amount may only grow.
      if (mean <= 0.0f) {
        low = 0, high = 999;
        break;
      }
      // ApplyCurveOp moves each point by mean * k. With lo = 0.2 and mean = 0.5, an amount of -400
      // moves the lowest point by -0.2, to 0. The upper limit works out at 1600 and is cut to 999.
      low = lo == 0.0f ? 0 : Limit(-1000.0f * lo / mean);
      high = Limit(1000.0f * (1.0f - lo) / mean);
      break;
    }
    case CGOP_SCALE_MIN:
      low = lo == 0.0f ? 0 : -999;
      high = 999;
      break;
    case CGOP_SCALE_MAX:
      // A flat curve has no spread to divide by, so it gets the full range.
      if (hi == lo) {
        low = -999, high = 999;
        break;
      }
      // Here the lowest point moves by (hi - lo) * k. With lo = 0.25 and hi = 0.75 the lower limit
      // is -500, and the upper one, 1500, is cut to 999.
      low = lo < 0.001f ? 0 : Limit(-1000.0f * lo / (hi - lo));
      high = Limit(1000.0f * (1.0f - lo) / (hi - lo));
      break;
    default: return;
  }
  // Negative limits go out in two's complement: -400 is written as 65136.
  WriteSysWord(SW_CG_AMOUNT_LOW, uint16_t(low));
  WriteSysWord(SW_CG_AMOUNT_HIGH, uint16_t(high));
}

// Works from the snapshot, not from the live curve, so trying several amounts in a row does not
// add them up. TakeSnapshot has to come first, as it also sets the extremes used here.
void ApplyCurveOp_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const float k = float(st->amount) * 0.001f;
  const float mean = Mean(st->snapshot, st->n);
  for (int32_t i = 0; i < st->n; ++i) {
    const float v = st->snapshot[i].value;
    switch (st->opMode) {
      case CGOP_SHIFT: st->curve[i].value = Clamp(v + mean * k, 0.0f, 1.0f); break;
      // The minimum stays put and the other points move away from it or towards it. With a minimum
      // of 0.2 and an amount of 500, a point at 0.6 goes to 0.8.
      case CGOP_SCALE_MIN: st->curve[i].value = Clamp(v + (v - st->minValue) * k, 0.0f, 1.0f); break;
      case CGOP_SCALE_MAX: st->curve[i].value = Clamp(v + (st->maxValue - v) * k, 0.0f, 0.999f); break;
      default: break;
    }
  }
  UpdateSelValue_CtrlGraph(cfg, st);
  PushUndo_CtrlGraph(cfg, st);
  st->redo.head = st->redo.count = 0;
}

// Clearing the amount together with the copy makes an amount of 0 stand for the curve just saved.
void TakeSnapshot_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  UpdateExtremes_CtrlGraph(st, cfg);
  CopyCurve(st->snapshot, st->curve, st->n);
  WriteSysWord(SW_CG_AMOUNT, 0);
  st->amount = st->prevAmount = 0;
}

void Undo_CtrlGraph(const uint8_t*, CtrlGraphState* st) {
  // The newest entry is the state after the last recorded edit, so going back takes a second entry
  // beneath it.
  if (st->undo.count <= 1) return;
  // In amount mode a curve that still equals its snapshot has no operation to take back, so undo
  // stops there.
  if (st->editMode == CGE_AMOUNT) {
    bool same = true;
    for (int32_t i = 0; i < st->n && same; ++i) same = st->curve[i].value == st->snapshot[i].value;
    if (same) return;
  }
  // The newest entry moves to the redo ring first. After the count drops, the entry below it is
  // the newest and becomes the curve.
  RingPush(st->redo, RingNewest(st->undo), st->n);
  --st->undo.count;
  CopyCurve(st->curve, RingNewest(st->undo), st->n);
  FollowSelection(st);
}

void Redo_CtrlGraph(const uint8_t*, CtrlGraphState* st) {
  if (st->redo.count == 0) return;
  // Pushing the entry back onto the undo ring keeps that ring's newest entry equal to the restored
  // curve. Both reads of the redo entry come before its count drops.
  RingPush(st->undo, RingNewest(st->redo), st->n);
  CopyCurve(st->curve, RingNewest(st->redo), st->n);
  --st->redo.count;
  FollowSelection(st);
}
