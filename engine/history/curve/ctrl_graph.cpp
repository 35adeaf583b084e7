// The curve editor's method row: screen open with its arrays from the pool, the control block
// of event 1 in its ordered rows, the actual values of event 26, the step commands, the system
// words and release.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/history/curve/ctrl_graph.h"
#include "engine/macro/mcr.h"
#include "req_slot.h"

namespace {

constexpr uint32_t EV_CONTROL = 1, EV_ACTUAL = 26;

void* TakeMem(size_t n) { return KernelServices.getMem ? KernelServices.getMem(n ? n : 1) : nullptr; }
void GiveMem(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

void FreeRing(CurveRing& r) {
  if (!r.slots) return;
  for (int i = 0; i < CTRL_GRAPH_HISTORY; ++i) GiveMem(r.slots[i]);
  GiveMem(r.slots);
  r.slots = nullptr;
}

void FreeArrays(CtrlGraphState* st) {
  for (CurvePoint** p : {&st->curve, &st->snapshot, &st->work1, &st->work2}) {
    GiveMem(*p);
    *p = nullptr;
  }
  FreeRing(st->undo);
  FreeRing(st->redo);
  GiveMem(st->anchorList);
  st->anchorList = nullptr;
}

bool TakeRing(CurveRing& r, size_t bytes) {
  r.slots = static_cast<CurvePoint**>(TakeMem(sizeof(CurvePoint*) * CTRL_GRAPH_HISTORY));
  if (!r.slots) return false;
  std::memset(r.slots, 0, sizeof(CurvePoint*) * CTRL_GRAPH_HISTORY);
  for (int i = 0; i < CTRL_GRAPH_HISTORY; ++i)
    if (!(r.slots[i] = static_cast<CurvePoint*>(TakeMem(bytes)))) return false;
  return true;
}

bool TakeArrays(CtrlGraphState* st) {
  const size_t bytes = sizeof(CurvePoint) * st->n;
  for (CurvePoint** p : {&st->curve, &st->snapshot, &st->work1, &st->work2})
    if (!(*p = static_cast<CurvePoint*>(TakeMem(bytes)))) return false;
  st->anchorList = static_cast<int32_t*>(TakeMem(sizeof(int32_t) * st->n));
  return st->anchorList && TakeRing(st->undo, bytes) && TakeRing(st->redo, bytes);
}

// The curve block in panel memory, null when it cannot hold n values and the anchor mask.
uint16_t* FindCurveBlock(const CtrlGraphCfg& c, uint16_t n) {
  const uint8_t* d = ScrDesc(GetCurScrRec(), c.CurveDescIndex());
  if (!d || d[dad::kLink] != 0) return nullptr;
  const McrSpan s = GetMcrOperandSpan(uint8_t(dad::U16(d, dad::kDevType)), uint32_t(d[dad::kBlock]) << 8,
                                      dad::U32(d, dad::kAddress) & 0xFFFF);
  return s.cell && s.left >= CurveBlockWords(n) ? s.cell : nullptr;
}

int16_t SysSigned(size_t w) { return int16_t(ReadSysWord(w)); }

// Rows 3 and 14: the apply action by the block's edit mode; -1 goes on with the next row.
int32_t Apply(const uint8_t* cfg, CtrlGraphState* st, uint16_t mode) {
  if (mode == CGE_SELECT) {
    ToggleAnchor_CtrlGraph(cfg, st);
    return 1;
  }
  if (mode == CGE_AMOUNT) {
    TakeSnapshot_CtrlGraph(cfg, st);
    return 1;
  }
  return mode == CGE_VALUE ? 0 : -1;
}

int32_t ControlBlock(const uint8_t* cfg, CtrlGraphState* st, const uint16_t* w) {
  const uint16_t w0 = w[0], w1 = w[1], mode = w[12];
  const bool on = (w0 & CGC_EDIT) != 0;
  auto changed = [&](uint16_t bit) { return ((w0 ^ st->ackBits) & bit) != 0; };
  auto echo0 = [&](uint16_t v) { WriteSysWord(SW_CG_ECHO0, v); };
  // 1: editing on or off.
  if (changed(CGC_EDIT)) {
    st->showActual = st->showProgress = 0;
    if (on) {
      st->ackBits |= CGC_EDIT;
      st->editing = 1;
      echo0(ReadSysWord(SW_CG_ECHO0) & uint16_t(~0x05CAu));
    } else {
      st->ackBits &= uint16_t(~CGC_EDIT);
      st->editing = 0;
      echo0(ReadSysWord(SW_CG_ECHO0) & uint16_t(~0x05C0u));
    }
    WriteSysWord(SW_CG_3000, 0);
    if (!on) SaveCurve_CtrlGraph(st, cfg);
    return 1;
  }
  // 2-6.
  if (changed(CGC_TOUCH)) {
    st->ackBits = uint16_t((st->ackBits & ~CGC_TOUCH) | (w0 & CGC_TOUCH));
    return 0;
  }
  if ((w0 & CGC_APPLY) && on) {
    echo0(w0 & uint16_t(~CGC_APPLY));
    const int32_t r = Apply(cfg, st, mode);
    if (r >= 0) return r;
  }
  if (changed(CGC_DRAG)) {
    st->ackBits = uint16_t((st->ackBits & ~CGC_DRAG) | (w0 & CGC_DRAG));
    return 0;
  }
  if ((w0 & CGC_UNDO) && on) {
    Undo_CtrlGraph(cfg, st);
    echo0(w0 & uint16_t(~CGC_UNDO));
    return 1;
  }
  if ((w0 & CGC_RELOAD) && on) {
    ReloadCurve_CtrlGraph(cfg, st);
    if (st->editMode == CGE_AMOUNT) std::memcpy(st->snapshot, st->curve, sizeof(CurvePoint) * st->n);
    echo0(w0 & uint16_t(~CGC_RELOAD));
    return 1;
  }
  // 7-10.
  if (changed(CGC_MIRROR)) {
    if (st->editing == 1 && !on) return 0;
    if (!(w0 & CGC_MIRROR)) {
      st->ackBits &= uint16_t(~CGC_MIRROR);
      return 1;
    }
    st->ackBits |= CGC_MIRROR;
  }
  if (changed(CGC_PROGRESS)) {
    st->showProgress = (w0 & CGC_PROGRESS) ? 1 : 0;
    st->ackBits = uint16_t((st->ackBits & ~CGC_PROGRESS) | (w0 & CGC_PROGRESS));
    return 1;
  }
  if (changed(CGC_ACTUAL)) {
    st->showActual = (w0 & CGC_ACTUAL) ? 1 : 0;
    st->ackBits = uint16_t((st->ackBits & ~CGC_ACTUAL) | (w0 & CGC_ACTUAL));
    return 1;
  }
  if ((w0 & CGC_REDO) && on) {
    Redo_CtrlGraph(cfg, st);
    echo0(w0 & uint16_t(~CGC_REDO));
    return 1;
  }
  // 11: the hold bits keep the rest for later.
  if (w0 & CGC_HOLD) return 0;
  if ((w0 & CGC_SAVE) && on) {
    SaveCurve_CtrlGraph(st, cfg);
    echo0(w0 & uint16_t(~CGC_SAVE));
    ClearHistory_CtrlGraph(st);
    PushUndo_CtrlGraph(cfg, st);
    return 1;
  }
  // 13-14: the command word.
  for (int b = 0; b < 4; ++b) {
    const uint16_t bit = uint16_t(1u << b);
    if (!(w1 & bit)) continue;
    WriteSysWord(SW_CG_ECHO1, w1 & uint16_t(~bit));
    if (mode == CGE_VIEW || !on) return 0;
    static int (*const step[4])(CtrlGraphState*, const uint8_t*, uint16_t) = {
        StepRight_CtrlGraph, StepUp_CtrlGraph, StepDown_CtrlGraph, StepLeft_CtrlGraph};
    return step[b](st, cfg, mode);
  }
  if (w1 & CGK_APPLY) {
    WriteSysWord(SW_CG_ECHO1, w1 & uint16_t(~CGK_APPLY));
    if (on) {
      const int32_t r = Apply(cfg, st, mode);
      if (r >= 0) return r;
    }
  }
  // 15-21: the words.
  if (int32_t(w[2]) - 1 != st->selIndex) {
    if (w[2] == 0 || w[2] > st->n) return 0;
    st->selIndex = int32_t(w[2]) - 1;
    SelectPoint_CtrlGraph(cfg, st);
    return 1;
  }
  if (w[3] != Thousandths(st->selValue)) {
    st->selValue = float(w[3]) * 0.001f;
    SetValue_CtrlGraph(cfg, st, 1);
    return 1;
  }
  if (w[5] != st->opMode) {
    st->opMode = w[5];
    TakeSnapshot_CtrlGraph(cfg, st);
    return 0;
  }
  if (int16_t(w[6]) != st->amount && w[6] != 0) {
    if (!on) return 0;
    st->prevAmount = st->amount;
    st->amount = int16_t(w[6]);
    ApplyCurveOp_CtrlGraph(cfg, st);
    return 1;
  }
  if (w[4] != st->valueMode) {
    st->valueMode = w[4];
    return 0;
  }
  if (int32_t(int16_t(w[9])) != st->actualOffset) {
    st->actualOffset = int16_t(w[9]);
    return 1;
  }
  if (mode != st->editMode) {
    st->editMode = mode;
    echo0(mode == CGE_VIEW ? uint16_t(w0 & ~CGC_EDIT) : uint16_t(w0 | CGC_EDIT));
    if (mode == CGE_AMOUNT) TakeSnapshot_CtrlGraph(cfg, st);
    return 0;
  }
  return 0;
}

// Mode 8's amount step within the limits the system words hold.
int StepAmount(CtrlGraphState* st, const uint8_t* cfg, int32_t delta) {
  const int32_t lo = SysSigned(SW_CG_AMOUNT_LOW), hi = SysSigned(SW_CG_AMOUNT_HIGH);
  int32_t v = st->amount + delta;
  if (delta > 0) v = std::min(v, hi);
  else v = std::max(v, lo);
  if (v == st->amount) return 0;
  st->prevAmount = st->amount;
  st->amount = int16_t(v);
  ApplyCurveOp_CtrlGraph(cfg, st);
  WriteSysWord(SW_CG_AMOUNT, uint16_t(st->amount));
  return 1;
}

int StepValue(CtrlGraphState* st, const uint8_t* cfg, float delta) {
  float v = st->selValue + delta;
  if (v > 0.999f) v = 0.999f;
  if (v < 0.0f) v = 0.0f;
  if (v == st->selValue) return 0;
  st->selValue = v;
  SetValue_CtrlGraph(cfg, st, 1);
  WriteSysWord(SW_CG_VALUE, Thousandths(st->selValue));
  return 1;
}

int StepSelection(CtrlGraphState* st, const uint8_t* cfg, int32_t to) {
  if (to == st->selIndex) return 0;
  st->selIndex = to;
  SelectPoint_CtrlGraph(cfg, st);
  WriteSysWord(SW_CG_SEL, uint16_t(st->selIndex + 1));
  return 1;
}

}  // namespace

void UpdateSysWords_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const CtrlGraphCfg c(cfg);
  st->ackBits = uint16_t((c.ShowActualInit() ? CGC_ACTUAL : 0) | (c.ShowProgressInit() ? CGC_PROGRESS : 0));
  WriteSysWord(SW_CG_ECHO0, st->ackBits);
  WriteSysWord(SW_CG_ECHO1, 0);
  WriteSysWord(SW_CG_SEL, uint16_t(st->selIndex + 1));
  WriteSysWord(SW_CG_VALUE, Thousandths(st->selValue));
  WriteSysWord(SW_CG_531, 0);
  WriteSysWord(SW_CG_AMOUNT, 0);
  UpdateAmountLimits_CtrlGraph(st, cfg);
  WriteSysWord(SW_CG_OFFSET, uint16_t(st->actualOffset));
  WriteSysWord(SW_CG_536, 0);
  WriteSysWord(SW_CG_OFFSET_INIT, uint16_t(uint32_t(c.ActualOffsetInit()) & 0xFFFF));
  WriteSysWord(SW_CG_538, 1);
}

void Init_CtrlGraph(const uint8_t* cfg, uint8_t* state) {
  const CtrlGraphCfg c(cfg);
  CtrlGraphState* st = CtrlGraphSt(state);
  *st = CtrlGraphState{};
  st->showActual = c.ShowActualInit();
  st->showProgress = c.ShowProgressInit();
  st->valueMode = CGV_CURVE;
  st->opMode = CGOP_SHIFT;
  st->actualOffset = c.ActualOffsetInit();
  st->dragState = -1;
  st->editMode = CGE_VIEW;
  st->valueScale = c.Vertical() ? c.XScale() : c.YScale();
  st->plot = c.PlotRect();
  if (!c.Vertical())
    st->plot.top = st->plot.bottom - c.PlotHeight();
  else
    st->plot.right = st->plot.left + c.PlotWidth();
  st->valueAxis = st->plot;
  const uint16_t n = c.PointCount();
  st->n = n;
  st->drawnCount = 0;
  if (n < 2 || n > CTRL_GRAPH_MAX_POINTS || !(st->curveBlock = FindCurveBlock(c, n))) {
    st->inert = 1;
    WriteEngineRunLog(u"A curve editor's point count or curve block does not fit: it shows its frame and plot only.");
    return;
  }
  if (!TakeArrays(st)) {
    FreeArrays(st);
    st->inert = 1;
    WriteEngineRunLog(u"A curve editor's arrays could not be taken from the pool: it shows its frame and plot only.");
    return;
  }
  st->selIndex = n / 2 - 1;
  LoadCurve_CtrlGraph(cfg, st);
  st->selValue = st->curve[st->selIndex].value;
  UpdateExtremes_CtrlGraph(st, cfg);
  UpdateSysWords_CtrlGraph(cfg, st);
}

const PanelRect* GetRect_CtrlGraph(const uint8_t* cfg, uint8_t*) { return CtrlGraphCfg(cfg).ObjRect(); }
const PanelRect* GetTouchRect_CtrlGraph(const uint8_t* cfg, uint8_t*) { return CtrlGraphCfg(cfg).PlotRectPtr(); }
void Scroll_CtrlGraph(int32_t, const uint8_t*, uint8_t*, int32_t) {}

int32_t Notify_CtrlGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  CtrlGraphState* st = CtrlGraphSt(state);
  if (st->inert || !data) return 0;
  if (event == EV_CONTROL) {
    uint16_t w[CTRL_GRAPH_BLOCK_WORDS] = {};
    std::memcpy(w, data, std::min<size_t>(len, sizeof w));
    if (st->blockSeen && std::memcmp(w, st->block, sizeof w) == 0) return 0;
    std::memcpy(st->block, w, sizeof w);
    st->blockSeen = 1;
    return ControlBlock(cfg, st, w);
  }
  if (event == EV_ACTUAL) {
    if (len < 2 || st->editing == 1) return 0;
    uint16_t m;
    std::memcpy(&m, data, 2);
    // The values after m are bounded by what arrived, not by m alone.
    const uint32_t arrived = (len - 2) / 2;
    int32_t count = std::min<int32_t>(m, CTRL_GRAPH_MAX_ACTUAL);
    if (m == st->actualCount) return 0;
    st->actualValues = static_cast<const uint16_t*>(data) + 1;
    st->actualWords = uint16_t(std::min<uint32_t>(arrived, CTRL_GRAPH_MAX_ACTUAL + 1));
    st->actualCount = count;
    return 1;
  }
  return 0;
}

void Release_CtrlGraph(const uint8_t*, uint8_t* state) { FreeArrays(CtrlGraphSt(state)); }

int StepRight_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t mode) {
  if (mode == CGE_SELECT) {
    int32_t to = st->n - 1;
    for (int32_t i = st->selIndex + 1; i < st->n; ++i)
      if (st->curve[i].anchor) {
        to = i;
        break;
      }
    if (st->selIndex == st->n - 1) to = st->selIndex;
    return StepSelection(st, cfg, to);
  }
  if (mode == CGE_VALUE) return StepValue(st, cfg, 0.01f);
  if (mode == CGE_AMOUNT) return StepAmount(st, cfg, 10);
  return 0;
}

int StepUp_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t mode) {
  if (mode == CGE_SELECT) return StepSelection(st, cfg, std::min<int32_t>(st->selIndex + 1, st->n - 1));
  if (mode == CGE_VALUE) return StepValue(st, cfg, 0.001f);
  if (mode == CGE_AMOUNT) return StepAmount(st, cfg, 1);
  return 0;
}

int StepDown_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t mode) {
  if (mode == CGE_SELECT) return StepSelection(st, cfg, std::max<int32_t>(st->selIndex - 1, 0));
  if (mode == CGE_VALUE) return StepValue(st, cfg, -0.001f);
  if (mode == CGE_AMOUNT) return StepAmount(st, cfg, -1);
  return 0;
}

int StepLeft_CtrlGraph(CtrlGraphState* st, const uint8_t* cfg, uint16_t mode) {
  if (mode == CGE_SELECT) {
    int32_t to = 0;
    for (int32_t i = st->selIndex - 1; i > 0; --i)
      if (st->curve[i].anchor) {
        to = i;
        break;
      }
    return StepSelection(st, cfg, to);
  }
  if (mode == CGE_VALUE) return StepValue(st, cfg, -0.01f);
  if (mode == CGE_AMOUNT) return StepAmount(st, cfg, -10);
  return 0;
}

void RegisterCtrlGraphObject() {
  ObjColumn col;
  col.init = Init_CtrlGraph;
  col.getRect = col.getPrevRect = GetRect_CtrlGraph;
  col.notify = Notify_CtrlGraph;
  col.draw = Draw_CtrlGraph;
  col.touchDown = TouchDown_CtrlGraph;
  col.touchMove = TouchMove_CtrlGraph;
  col.touchUp = TouchUp_CtrlGraph;
  col.touchRepeat = TouchRepeat_CtrlGraph;
  col.scroll = Scroll_CtrlGraph;
  col.getTouchRect = GetTouchRect_CtrlGraph;
  col.release = Release_CtrlGraph;
  col.configSize = CTRL_GRAPH_CONFIG_BYTES;
  col.stateSize = sizeof(CtrlGraphState);
  RegisterObjColumn(OBJ_CTRL_GRAPH, col);
}
