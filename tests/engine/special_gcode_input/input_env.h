/*
 * Builds configurations for an editor and two key groups, ties them to state blocks in a
 * three-entry object list and makes that list the current screen. SetUp prepares the queues, the
 * pool, the method table and the system area, and Open then fills the screen record and
 * initialises the objects. The key, command and field helpers work on the state that Open made, so
 * they need it first. TearDown releases the objects, frees what is kept outside them and then
 * expects an empty pool.
 */
#pragma once
// Base screen 3 in the panel's first slot holds command keys A, a G-code editor (three data
// columns N, X, Y; rows 22 pixels high, 10 visible) and command keys B, opened through the
// method rows under a counting pool. The keyboard window 8049 can be put into a window slot.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core_tasks/core_env.h"
#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/special/gcode/editor_keys.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "gcode_env.h"
#include "kq3_obj_editorkeys.h"

constexpr int kRowH = 22, kVisible = 10;
constexpr uint16_t kKeysA = 0, kEditor = 1, kKeysB = 2;

// At most five data columns are possible, as there are five names. Column 0 is 30 pixels wide and
// has no name; with the default width N, X and Y start at 30, 90 and 150.
inline kq3w::GCodeEditorDesc InputEditor(int dataColumns = 3, uint16_t width = 60, uint8_t fixed = 0) {
  kq3w::GCodeEditorDesc s;
  s.rowHeight = kRowH;
  // The text area's bottom is derived from its top, the header and 10 rows of 22 pixels, so
  // exactly kVisible rows fit.
  s.textArea[3] = s.textArea[1] + s.headerHeight + kRowH * kVisible;
  s.fixedColumns = fixed;
  s.startColumn = uint16_t(fixed + 1);
  s.objectIndex = kEditor;
  const char* names[] = {"N", "X", "Y", "Z", "F"};
  for (int f = 0; f < dataColumns; ++f) s.formats.push_back({names[f], f > 0, false, 4, uint8_t(f > 0 ? 3 : 0), 0, 0});
  s.columns.push_back({0, 30, 0, 0});
  for (uint16_t f = 0; f < dataColumns; ++f) s.columns.push_back({uint16_t(30 + width * f), width, f, 0});
  return s;
}

struct KeyDef {
  int32_t touch[4];
  uint8_t command;
};

// An EditorKeysConfig as the project writer makes it: the form, the condition index and keys.
inline std::vector<uint8_t> EditorKeys(const std::vector<KeyDef>& keys, uint16_t cond = 0, uint8_t form = 0) {
  kq3w::EditorKeysDesc d;
  d.form = form;
  for (const KeyDef& k : keys) {
    kq3w::EditorKeyDef key;
    key.rect = {k.touch[0], k.touch[1], k.touch[2], k.touch[3]};
    key.command = k.command;
    d.keys.push_back(key);
  }
  std::vector<uint8_t> c = kq3w::BuildEditorKeysConfig(d);
  // The index is written into the finished bytes. It selects a record of conds_, which Open hands
  // to the screen.
  std::memcpy(c.data() + EDITOR_KEYS_COND, &cond, 2);
  return c;
}

class GCodeInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseKernelQueues();
    CountingPool::Install();
    ResetObjMethodTable();
    RegisterObjectTypes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys_.data()), sys_.size());
    scr_ = GetScrRecBySlot(0);
    // The slot records and the window order belong to the whole panel, so both are saved here and
    // put back in TearDown.
    saved_ = *scr_;
    savedOrder_ = GetScrOrder();
    GetScrOrder().count = 0;
    scrCfg_.fill(0);
    SetBaseScreen(true);
  }
  void TearDown() override {
    // Objects go in reverse order of their opening, while the screen and the system area are still
    // bound. The signed index lets the loop end at -1, and a test that never called Open releases
    // nothing.
    for (int i = int(objs_.size()) - 1; i >= 0; --i) ObjRelease(objs_[size_t(i)]);
    EmptyGCodeUndo();
    // The file dialog's buffers belong to the panel's function-key machinery, not the editor.
    for (size_t w : {size_t(SW_DIALOG_BUFFER), size_t(SW_FILE_LIST)}) {
      if (void* p = SysHandleWord(w, w == SW_FILE_LIST ? EngineHandleKind::kFileListTable
                                                       : EngineHandleKind::kDialogTextBuffer))
        CountingPool::Free(p);
      // The word is cleared even when it held no buffer, so no stale handle reaches the next test.
      ClearSysHandleWord(w);
    }
    Panel().msgWndBusy = 0;
    *GetScrRecBySlot(1) = ScrRec{};
    GetScrOrder() = savedOrder_;
    *scr_ = saved_;
    SetCurScrRec(nullptr);
    SetCurrentScr(nullptr);
    BindSysArea(nullptr, 0);
    ResetObjMethodTable();
    EXPECT_TRUE(CountingPool::live.empty()) << CountingPool::live.size() << " blocks left";
    // Leaked blocks are reported once and then forgotten, so that they do not fail the tests that
    // follow.
    CountingPool::live.clear();
    KernelServices = TaskServiceBlock{};
  }
  void SetBaseScreen(bool base) {
    // The first two bytes of the screen configuration tell a base screen from a window. The screen
    // record points to this array, so a change also counts after Open.
    const uint16_t kind = base ? 4096 : 4097;
    std::memcpy(scrCfg_.data(), &kind, 2);
  }
  // Opens screen 3 with keys A, the editor and keys B (either group may be empty).
  void Open(const kq3w::GCodeEditorDesc& d, std::vector<uint8_t> keysA = {}, std::vector<uint8_t> keysB = {}) {
    editorCfg_ = kq3w::BuildGCodeEditorConfig(d);
    // An empty group still gets a valid configuration without keys, which keeps the editor at
    // index 1.
    keysA_ = keysA.empty() ? EditorKeys({}) : std::move(keysA);
    keysB_ = keysB.empty() ? EditorKeys({}) : std::move(keysB);
    keysAState_ = std::make_unique<EditorKeysState>();
    keysBState_ = std::make_unique<EditorKeysState>();
    // Open replaces the states without releasing the old objects, so a test that opens twice has
    // to run TearDown and SetUp in between.
    state_ = std::make_unique<GCodeEditorState>();
    objs_ = {ObjEntry{OBJ_EDITOR_KEYS, 0, keysA_.data(), reinterpret_cast<uint8_t*>(keysAState_.get()), 0, 0},
             ObjEntry{OBJ_GCODE_EDITOR, 0, editorCfg_.data(), reinterpret_cast<uint8_t*>(state_.get()), 0, 0},
             ObjEntry{OBJ_EDITOR_KEYS, 0, keysB_.data(), reinterpret_cast<uint8_t*>(keysBState_.get()), 0, 0}};
    *scr_ = ScrRec{};
    scr_->number = 3;
    scr_->config = scrCfg_.data();
    scr_->objs = objs_.data();
    scr_->objCount = uint16_t(objs_.size());
    scr_->condRecs = conds_[0].data();
    scr_->client = PanelRect{0, 0, 400, 240};
    scr_->focus = scr_->pressed = NO_ENTRY;
    SetCurScrRec(scr_);
    SetCurrentScr(scr_);
    // The order matters: a key group before the editor is tied to it, while one after it gets no
    // editor. The screen record is complete and current before the first call.
    for (const ObjEntry& e : objs_) ObjInit(e);
  }
  GCodeEditorState& St() { return *state_; }
  const uint8_t* Cfg() const { return editorCfg_.data(); }
  void Key(uint16_t key) { GCodeEditor_OnKey(Cfg(), reinterpret_cast<uint8_t*>(state_.get()), 99, 0, key); }
  void Special(uint16_t code) { Key(uint16_t(GCE_KEY_SPECIAL | code)); }
  void Typed(const std::string& s) {
    for (char ch : s) Key(uint16_t(uint8_t(ch)));
  }
  void Run(int32_t code) { GCodeEditor_RunCommand(Cfg(), reinterpret_cast<uint8_t*>(state_.get()), code); }
  std::string Field(int row, int column) const {
    const GCodeLine* r = ListNth(state_->rows, row);
    // Data columns count from 1, so Field(0, 1) is N in the first row. A missing row, field or
    // text gives an empty string, and the length rather than a terminator ends the text.
    const GCodeField* f = r ? ListNth(r->fields, column - 1) : nullptr;
    std::string s;
    for (int i = 0; f && f->text && i < f->length; ++i) s.push_back(char(f->text[i]));
    return s;
  }
  // The keyboard window 8049 open in window slot 1 with the given outer rectangle.
  void OpenKeyboardWindowAt(PanelRect outer) {
    ScrRec* w = GetScrRecBySlot(1);
    *w = ScrRec{};
    w->number = 8049;
    w->outer = outer;
    w->owner = scr_;
    // The order list names slot 1 as the only open window. TearDown clears that slot and restores
    // the list.
    GetScrOrder().slot[0] = 1;
    GetScrOrder().count = 1;
  }

  std::array<uint16_t, 2048> sys_{};
  std::array<std::array<uint8_t, 8>, 3> conds_{};
  std::array<uint8_t, 256> scrCfg_{};
  ScrRec* scr_ = nullptr;
  ScrRec saved_{};
  ScrOrderList savedOrder_{};
  std::vector<uint8_t> editorCfg_, keysA_, keysB_;
  std::unique_ptr<EditorKeysState> keysAState_, keysBState_;
  std::unique_ptr<GCodeEditorState> state_;
  std::vector<ObjEntry> objs_;
};
