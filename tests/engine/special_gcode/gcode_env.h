#pragma once
// The editor's store under a counting pool (live blocks, a failure on demand) and a small
// configuration made with the project writer: formats N, G, X (signed, 3.3), Y (signed, 3.3),
// F (range 0..100, 3.1), every column shown in one slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/special/gcode/gcode_config.h"
#include "engine/special/gcode/gcode_store.h"
#include "engine/special/gcode/gcode_undo.h"
#include "kq3_gcode.h"

struct CountingPool {
  static inline std::unordered_map<void*, size_t> live;
  static inline long failAfter = -1;  // >= 0: that many more blocks succeed, then null
  static void* Get(size_t n) {
    if (n == 0) return nullptr;
    if (failAfter == 0) return nullptr;
    if (failAfter > 0) --failAfter;
    void* p = std::malloc(n);
    std::memset(p, 0xA5, n);  // the pool does not clear: callers must
    live[p] = n;
    return p;
  }
  static void Free(void* p) {
    if (!p) return;
    ASSERT_EQ(live.erase(p), 1u) << "freed a block the pool never gave";
    std::free(p);
  }
  static void Install() {
    KernelServices.getMem = &Get;
    KernelServices.freeMem = &Free;
    failAfter = -1;
  }
};

inline kq3w::GCodeEditorDesc StandardEditor(int visibleRows = 10) {
  kq3w::GCodeEditorDesc s;
  s.textArea[3] = s.textArea[1] + s.headerHeight + s.rowHeight * visibleRows;
  s.formats = {
      {"N", false, false, 4, 0, 0, 0},
      {"G", false, false, 2, 0, 0, 0},
      {"X", true, false, 3, 3, 0, 0},
      {"Y", true, false, 3, 3, 0, 0},
      {"F", false, true, 3, 1, 100, 0},
  };
  s.columns.push_back({0, 30, 0, 0});
  for (uint16_t f = 0; f < s.formats.size(); ++f) s.columns.push_back({uint16_t(30 + 60 * f), 60, f, 0});
  return s;
}

class GCodeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingPool::Install();
    EmptyGCodeUndo();
    Configure(StandardEditor());
  }
  void TearDown() override {
    RemoveAllGCodeLines(st);
    RemoveAllGCodeLines(other);
    EmptyGCodeUndo();
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks leaked";
    CountingPool::live.clear();
  }
  void Configure(const kq3w::GCodeEditorDesc& desc) {
    cfgBytes = kq3w::BuildGCodeEditorConfig(desc);
    cfg = cfgBytes.data();
    InitState(st);
    InitState(other);
  }
  // The state as the editor's opening leaves it: every column in a slot, an empty program.
  void InitState(GCodeEditorState& s) {
    RemoveAllGCodeLines(s);
    s = GCodeEditorState{};
    s.visibleRows = GCodeVisibleRows(cfg);
    s.slotCount = uint16_t(GCodeColumnCount(cfg));
    for (int c = 0; c < s.slotCount; ++c) {
      const uint8_t* col = GCodeColumnRec(cfg, c);
      s.slots[c].x = GcU16(col, gcfg::kColX);
      s.slots[c].column = uint16_t(c);
      for (int i = 0; i < 4; ++i) s.slots[c].cell[i] = GcI32(col, gcfg::kColCells + 4 * i);
    }
    ClearGCodeEditor(cfg, s);
  }
  static std::string FieldText(const GCodeField* f) {
    std::string s;
    if (f && f->text)
      for (int i = 0; i < f->length; ++i) s.push_back(char(f->text[i]));
    return s;
  }
  std::string Cell(const GCodeEditorState& s, int row, int column) const {
    const GCodeLine* r = ListNth(s.rows, row);
    return r ? FieldText(ListNth(r->fields, column - 1)) : "<no row>";
  }
  std::string Cur() const { return FieldText(CurrentGCodeField(st)); }
  void GoTo(GCodeEditorState& s, int row, int column) {
    SetCurrentRow_GCodeEditor(cfg, s, row);
    SetCurrentColumn_GCodeEditor(cfg, s, column);
    const GCodeField* f = CurrentGCodeField(s);
    s.caretPos = f ? f->length : 0;
  }

  std::vector<uint8_t> cfgBytes;
  const uint8_t* cfg = nullptr;
  GCodeEditorState st{}, other{};
};
