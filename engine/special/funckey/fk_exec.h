#pragma once
// The function-key executor: the one place where a FuncKeyCode is carried out. PanelTask's
// thread; phase 0 press, 1 release, 2 press and release (a confirmed key).
#include <cstdint>

struct ScrRec;

enum FkSwitch : uint8_t { FK_NONE = 0, FK_PRESS = 1, FK_RELEASE = 2 };
// The switch that handles a code (FK_NONE: the code does nothing).
FkSwitch FkSwitchOf(uint8_t code);

// 0 done, 14 done and repeat while held (codes 10-13), -1 not handled in this phase or refused.
int32_t ExecuteFunctionKey(ScrRec* r, const uint8_t* cfg, uint8_t* state, int phase);

// The back-light level of codes 0 and 1 (4 at start, kept in 0-10).
int32_t& FkBacklightLevel();

// A held key's repeat: codes 0 and 1 step the back-light, 10 and 11 the focused object, 12 and 13
// move the focus; 0 stepped, -1 for every other code.
int32_t RepeatFunctionKey(uint8_t code);
