#pragma once
// The curve editor on the headless history screen: one type-80 object whose curve block lies in
// the panel's word area 0; the PLC's part writes the control block into panel memory and the
// block is delivered as event 1, the actual values as event 26.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/sys_area.h"
#include "engine/history/curve/ctrl_graph.h"
#include "graphics/gq_api.h"
#include "kq3_obj_ctrlgraph.h"
#include "req_slot.h"
#include "tests/support/history_screen.h"

namespace tcurve {

inline std::vector<std::u16string>& RunLogLines() {
  static std::vector<std::u16string> lines;
  return lines;
}
inline intptr_t KeepRunLog(const char16_t* line) {
  RunLogLines().push_back(line);
  return 0;
}

class CurveScreen : public tsupport::HistoryScreenTest {
 public:
  using Block = std::array<uint16_t, CTRL_GRAPH_BLOCK_WORDS>;

 protected:
  static constexpr uint32_t kCurveAt = 300, kCtrlAt = 200, kActualAt = 880;
  void SetUp() override {
    HistoryScreenTest::SetUp();
    RegisterCtrlGraphObject();
    RunLogLines().clear();
    SetEngineRunLog(KeepRunLog);
  }
  void TearDown() override {
    SetEngineRunLog(nullptr);
    HistoryScreenTest::TearDown();
  }

 public:
  static kq3w::CtrlGraphDesc Desc(uint16_t n = 12) {
    kq3w::CtrlGraphDesc d;
    d.pointCount = n;
    d.rect = {10, 10, 249, 169};
    d.plotRect = {30, 20, 230, 140};
    d.plotWidth = 200;
    d.plotHeight = 120;
    d.xScale.rect = {30, 142, 230, 160};
    d.yScale.rect = {12, 20, 28, 140};
    return d;
  }

 protected:
  // Opens the screen; `preset` fills panel memory first (the curve block at kCurveAt) and
  // `blockWords` is the room the curve descriptor's area leaves (0: the whole area).
  bool Open(const kq3w::CtrlGraphDesc& d, const std::function<void(uint16_t*)>& preset = nullptr,
            uint32_t curveAt = kCurveAt) {
    std::vector<uint8_t> desc(dad::kSize, 0);
    desc[dad::kAccess] = 0xC0;
    dad::SetU16(desc.data(), dad::kDevType, 0);
    dad::SetU32(desc.data(), dad::kAddress, curveAt);
    dad::SetU16(desc.data(), dad::kCount, uint16_t(CurveBlockWords(d.pointCount)));
    kq3w::EngineScreen s;
    s.devAddrDescs = {desc};
    s.areaSize = 64 + uint32_t(sizeof(CtrlGraphState)) + 64;
    kq3w::EngineObject o;
    o.type = OBJ_CTRL_GRAPH;
    o.stateOffset = 64;
    o.flags = OBJ_TOUCHABLE;
    o.config = kq3w::BuildCtrlGraphConfig(d);
    s.objects = {o};
    Engine.gqDrawPoly = reinterpret_cast<uintptr_t>(&gqDrawPoly);
    return LoadHistoryScreen(s, [&] {
      // System words the object must leave alone until it writes them.
      for (size_t w = SW_CG_ECHO0; w <= SW_CG_538; ++w) WriteSysWord(w, 0xA5A5);
      WriteSysWord(SW_CG_3000, 0xA5A5);
      if (preset) preset(Words());
    }, [](kq3w::EngineParts& e) {
      // Room for 510-point curve blocks and system word 3000.
      e.area0Words = 1024;
      e.sysWords = 3100;
      e.index16 = 0x3900;
      e.index32 = 0x3A00;
      e.poolBytes = 0x100000;  // 202 history copies of the curve
    });
  }
  uint16_t* Words() { return reinterpret_cast<uint16_t*>(PtrTable.slot[PPT_WORD_AREA0]); }
  uint16_t* Curve() { return Words() + kCurveAt; }
  const ObjEntry& Obj() { return Base()->objs[0]; }
  CtrlGraphState* St() { return CtrlGraphSt(Obj().state); }
  const uint8_t* Cfg() { return Obj().config; }
  // The PLC writes its block into panel memory; the engine delivers it.
  int32_t Send(const Block& b) {
    std::copy(b.begin(), b.end(), Words() + kCtrlAt);
    return ObjNotify(OBJ_CTRL_GRAPH, Cfg(), Obj().state, 1, Words() + kCtrlAt, sizeof(uint16_t) * b.size());
  }
  int32_t SendActual(const std::vector<uint16_t>& w) {
    std::copy(w.begin(), w.end(), Words() + kActualAt);
    return ObjNotify(OBJ_CTRL_GRAPH, Cfg(), Obj().state, 26, Words() + kActualAt, uint32_t(2 * w.size()));
  }
  // The PLC's block at start: the object's own value mode (1) in word 4.
  static Block Plc() {
    Block b{};
    b[4] = CGV_CURVE;
    return b;
  }
  // Editing on, touch and dragging allowed, then the edit mode.
  void StartEditing(uint16_t mode, Block* b) {
    (*b)[2] = ReadSysWord(SW_CG_SEL);
    (*b)[3] = ReadSysWord(SW_CG_VALUE);
    (*b)[0] = CGC_EDIT;
    Send(*b);
    (*b)[0] = CGC_EDIT | CGC_TOUCH;
    Send(*b);
    (*b)[0] = CGC_EDIT | CGC_TOUCH | CGC_DRAG;
    Send(*b);
    (*b)[12] = mode;
    Send(*b);
    (*b)[2] = ReadSysWord(SW_CG_SEL);
    (*b)[3] = ReadSysWord(SW_CG_VALUE);
  }
  int32_t Down(int32_t x, int32_t y) { return TouchDown_CtrlGraph(x, y, Cfg(), Obj().state); }
  int32_t Move(int32_t x, int32_t y) { return TouchMove_CtrlGraph(x, y, Cfg(), Obj().state); }
  int32_t Up(int32_t x, int32_t y) { return TouchUp_CtrlGraph(x, y, Cfg(), Obj().state); }
};

}  // namespace tcurve
