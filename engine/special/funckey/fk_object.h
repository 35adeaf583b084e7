#pragma once
// The function key (type 26) and its key-bound form (type 62): one press or release runs one
// FuncKeyCode through ExecuteFunctionKey. PanelTask's thread.
#include <cstddef>
#include <cstdint>

constexpr uint16_t OBJ_FUNC_KEY = 26, OBJ_FUNC_KEY_HOTKEY = 62;

// Configuration bytes the object reads beyond the executor's (fk_file.h's fkcfg).
namespace fkobj {
constexpr size_t kRect = 0x04, kHoldDelay = 0x23, kConfirm = 0x24, kSecurity = 0x40, kVisibility = 0x42,
                 kAppearance = 0x48;
constexpr uint16_t kOptHidden = 0x0002, kOptDisabledMark = 0x0020, kOptReleaseAtOnce = 0x0080,
                   kOptRestrictedOk = 0x0800, kOptLatched = 0x1000;
}  // namespace fkobj

// The run-time state; 16 bytes, so the multi-action button's inner key holds it too.
struct FuncKeyState {
  const uint8_t* security;  // the security record, null when none
  uint8_t met;              // bit 0 device bit met, bit 1 user level met
  uint8_t enabled;
  uint8_t shown;
  uint8_t latch;
  uint8_t focusMark;
  uint8_t blinkStyle;       // 0 none, 1 first blink look, other the second
  uint16_t look;            // bit 0 pressed, bit 1 first blink look, bit 3 second
};
static_assert(sizeof(FuncKeyState) <= 16);

void Init_FuncKey(const uint8_t* cfg, uint8_t* state);
int32_t Notify_FuncKey(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
void Draw_FuncKey(const uint8_t* cfg, uint8_t* state, uint32_t mode);
int32_t Tick_FuncKey(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_FuncKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_FuncKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_FuncKey(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchRepeat_FuncKey(const uint8_t* cfg, uint8_t* state);
void OnReply_FuncKey(const uint8_t* cfg, void* reply);

// Restricted operation: the run-mode word has bit 1 or 2.
bool FkRestricted();

void RegisterFuncKeyObjects();
