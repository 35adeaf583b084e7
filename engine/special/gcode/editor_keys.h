#pragma once
// The editor command keys (object type 77).
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "engine/objects/bit_button.h"

// EditorKeysConfig offsets.
constexpr size_t EDITOR_KEYS_FRAME = 4, EDITOR_KEYS_FORM = 5, EDITOR_KEYS_RECT = 8, EDITOR_KEYS_COND = 46,
                 EDITOR_KEYS_COUNT = 48, EDITOR_KEYS_FIRST = 52, EDITOR_KEY_BYTES = 120, EDITOR_KEY_COMMAND = 56;
constexpr size_t EDITOR_KEYS_MAX = 32;

// Begins as EditorKeysHead (the editor binds itself through that head).
struct EditorKeysState {
  uint8_t visible;
  uint8_t pressed;
  const uint8_t* editorCfg;
  uint8_t* editorState;
  BitButtonState keys[EDITOR_KEYS_MAX];
};
// The room the project writer leaves for a group's state.
static_assert(sizeof(EditorKeysState) <= 24 + 32 * 64);

void Init_EditorKeys(const uint8_t* cfg, uint8_t* state);
void Draw_EditorKeys(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_EditorKeys(const uint8_t* cfg, uint8_t* state);
int32_t Notify_EditorKeys(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t TouchDown_EditorKeys(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_EditorKeys(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t SyncScrollBar_EditorKeys(const uint8_t* cfg, uint8_t* state);
void RegisterEditorKeysObject();
