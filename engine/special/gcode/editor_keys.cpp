// The editor command keys (type 77): a group of keys that look and press like bit buttons and,
// on release, run a command on the G-code editor that bound the group.
#include "engine/special/gcode/editor_keys.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/objects/bit_button.h"
#include "engine/objects/obj_conventions.h"
#include "engine/special/gcode/gcode_input.h"
#include "engine/special/gcode/gcode_object.h"
#include "engine/text/glib_calls.h"
#include "engine/text/obj_frame.h"

// The second editor form's commands (gcode2_cmd.h; its store's text header clashes with the
// object conventions' CountedText function here).
void GCodeEditor2_RunCommand(const uint8_t* cfg, uint8_t* state, int32_t code);

static_assert(offsetof(EditorKeysState, editorCfg) == offsetof(EditorKeysHead, editorCfg) &&
              offsetof(EditorKeysState, editorState) == offsetof(EditorKeysHead, editorState));

namespace {

constexpr size_t kCondRecSize = 8, kCondShowValue = 1, kCondSecurity = 2, kCondLevel = 3;
constexpr size_t kSysUserLevel = 438;
constexpr uint32_t kFullDraw = 0x1100F;
constexpr uint16_t kPressedFlag = 1;

EditorKeysState* St(uint8_t* state) { return reinterpret_cast<EditorKeysState*>(state); }
uint16_t U16(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
int32_t I32(const uint8_t* p, size_t off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

// Keys the record holds: the count, bounded by the state's room and the project image.
int KeyCount(const uint8_t* cfg) {
  uint32_t n;
  std::memcpy(&n, cfg + EDITOR_KEYS_COUNT, 4);
  const size_t room = ObjConfigRoom(cfg);
  const size_t fit = room > EDITOR_KEYS_FIRST ? (room - EDITOR_KEYS_FIRST) / EDITOR_KEY_BYTES : 0;
  return int(std::min<size_t>({n, EDITOR_KEYS_MAX, room ? fit : size_t(EDITOR_KEYS_MAX)}));
}
const uint8_t* Key(const uint8_t* cfg, int k) { return cfg + EDITOR_KEYS_FIRST + EDITOR_KEY_BYTES * size_t(k); }
uint8_t* KeyState(EditorKeysState* st, int k) { return reinterpret_cast<uint8_t*>(&st->keys[k]); }

const uint8_t* CondRec(const uint8_t* cfg) {
  const uint16_t index = U16(cfg, EDITOR_KEYS_COND);
  const ScrRec* r = GetCurScrRec();
  return index && r && r->condRecs ? r->condRecs + size_t(index) * kCondRecSize : nullptr;
}

bool LevelAllows(const uint8_t* cond) { return ReadSysByte(kSysUserLevel) >= cond[kCondLevel]; }

bool InsideKey(const uint8_t* key, int32_t x, int32_t y) {
  return x > I32(key, 64) && x < I32(key, 72) && y > I32(key, 68) && y < I32(key, 76);
}

void ScreenDrawing() {
  if (auto f = EngineFn<void (*)(int32_t)>(Engine.gqSetDrawingMode)) f(0);
}

int32_t VisibilityChange(EditorKeysState* st, bool visible) {
  if (uint8_t(visible) == st->visible) return REDRAW_NONE;
  st->visible = visible;
  return visible ? REDRAW_FULL : REDRAW_HIDDEN;
}

}  // namespace

void Init_EditorKeys(const uint8_t* cfg, uint8_t* state) {
  EditorKeysState* st = St(state);
  std::memset(st, 0, sizeof *st);
  const uint16_t index = U16(cfg, EDITOR_KEYS_COND);
  if (index == 0) {
    st->visible = 1;
  } else {
    // A bit condition keeps the group hidden until its data first arrive.
    const uint8_t* cond = CondRec(cfg);
    st->visible = cond && cond[kCondSecurity] && LevelAllows(cond) ? 1 : 0;
  }
  for (int k = 0; k < KeyCount(cfg); ++k) {
    Init_BitButton(Key(cfg, k), KeyState(st, k));
    st->keys[k].waiting = 0;
  }
}

void Draw_EditorKeys(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  EditorKeysState* st = St(state);
  if (st->pressed || !st->visible) return;
  if (cfg[EDITOR_KEYS_FRAME]) {
    uint32_t w[3];
    std::memcpy(w, cfg + 24, sizeof w);
    const uint32_t e0 = uint32_t(U16(cfg, 36)) | uint32_t(U16(cfg, 38)) << 16;
    const uint32_t e1 = uint32_t(U16(cfg, 40)) | uint32_t(U16(cfg, 42)) << 16;
    DrawObjFrame(I32(cfg, 8), I32(cfg, 12), I32(cfg, 16), I32(cfg, 20), w[0], w[1], w[2], e0, e1, flags);
  }
  for (int k = 0; k < KeyCount(cfg); ++k) Draw_BitButton(Key(cfg, k), KeyState(st, k), kFullDraw);
}

const PanelRect* GetRect_EditorKeys(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + EDITOR_KEYS_RECT);
}

int32_t Notify_EditorKeys(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  EditorKeysState* st = St(state);
  const uint8_t* cond = CondRec(cfg);
  if (!cond) return REDRAW_NONE;
  if (event == EV_VISIBILITY_DATA) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || len == 0) return REDRAW_NONE;
    return VisibilityChange(st, bytes[0] == cond[kCondShowValue]);
  }
  if (event == EV_USER_LEVEL && cond[kCondSecurity]) return VisibilityChange(st, LevelAllows(cond));
  return REDRAW_NONE;
}

int32_t TouchDown_EditorKeys(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  EditorKeysState* st = St(state);
  if (!st->visible) return -1;
  st->pressed = 1;
  for (int k = 0; k < KeyCount(cfg); ++k) {
    if (!InsideKey(Key(cfg, k), x, y)) continue;
    st->keys[k].flags |= kPressedFlag;
    ScreenDrawing();
    Draw_BitButton(Key(cfg, k), KeyState(st, k), kFullDraw);
    return 0;
  }
  return 0;
}

// Also the release with the finger outside the key: the command runs wherever it is lifted.
int32_t TouchUp_EditorKeys(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  EditorKeysState* st = St(state);
  st->pressed = 0;
  for (int k = 0; k < KeyCount(cfg); ++k) {
    if (!(st->keys[k].flags & kPressedFlag)) continue;
    const uint8_t* key = Key(cfg, k);
    st->keys[k].flags &= uint16_t(~kPressedFlag);
    ScreenDrawing();
    if (!(U16(key, 48) & 0x0002) && st->keys[k].visible) Draw_BitButton(key, KeyState(st, k), kFullDraw);
    if (st->editorCfg && st->editorState) {
      if (cfg[EDITOR_KEYS_FORM] == 0) {
        GCodeEditor_RunCommand(st->editorCfg, st->editorState, key[EDITOR_KEY_COMMAND]);
        // The editor shows what the command changed.
        if (GCodeSt(st->editorState)->repaint) Draw_GCodeEditor(st->editorCfg, st->editorState, 8);
      } else {
        GCodeEditor2_RunCommand(st->editorCfg, st->editorState, key[EDITOR_KEY_COMMAND]);
      }
    }
    return 0;
  }
  return 0;
}

int32_t SyncScrollBar_EditorKeys(const uint8_t*, uint8_t*) { return -1; }

void RegisterEditorKeysObject() {
  ObjColumn c;
  c.draw = Draw_EditorKeys;
  c.init = Init_EditorKeys;
  c.getRect = c.getPrevRect = c.getTouchRect = GetRect_EditorKeys;
  c.notify = Notify_EditorKeys;
  c.touchDown = TouchDown_EditorKeys;
  c.touchUp = TouchUp_EditorKeys;
  c.touchMove = ObjTouchZero;
  c.syncScrollBar = SyncScrollBar_EditorKeys;
  c.configSize = EDITOR_KEYS_FIRST;
  c.stateSize = sizeof(EditorKeysState);
  RegisterObjColumn(OBJ_EDITOR_KEYS, c);
}
