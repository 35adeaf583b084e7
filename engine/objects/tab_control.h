#pragma once
// The tab control (type 16): a row of tabs above a page area; each tab has its look, its page
// background and enter, leave and background macros.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "mcr_req.h"

constexpr size_t TAB_CONTROL_CONFIG_SIZE = 84, TAB_REC_SIZE = 68;
constexpr size_t TAB_CONTROL_MAX_TABS = 255;  // the count is one byte

class TabControlCfg : public FixedRec<TAB_CONTROL_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Style() const { return U16<68>(); }
  uint16_t Colour1() const { return U16<70>(); }
  uint16_t Colour2() const { return U16<72>(); }
  uint16_t HighFill() const { return U16<74>(); }
  uint16_t HighLabel() const { return U16<76>(); }
  uint16_t Options() const { return U16<80>(); }
  uint8_t Count() const { return U8<82>(); }
};

class TabRec : public FixedRec<TAB_REC_SIZE> {
 public:
  using FixedRec::FixedRec;
  const int32_t* Rect(int32_t out[4]) const {
    out[0] = I32<0>(), out[1] = I32<4>(), out[2] = I32<8>(), out[3] = I32<12>();
    return out;
  }
  uint32_t Shape() const { return U32<16>(); }
  uint32_t EnterMacro() const { return U32<24>(); }
  uint32_t BkgMacro() const { return U32<28>(); }
  uint32_t LeaveMacro() const { return U32<32>(); }
  uint16_t BkgParam() const { return U16<36>(); }
  uint8_t BackKind() const { return U8<38>(); }
  uint32_t SizeWord() const { return U32<40>(); }
  const uint8_t* BackRec() const { return data() + 44; }
};

struct TabState {
  uint8_t pressed, highlighted, current, tabsOnly, firstDraw;
  McrObjBkgReq bkgReq[TAB_CONTROL_MAX_TABS];  // one background request per tab
};

// The tabs a configuration holds inside the project image (the count byte can claim more).
size_t TabCount(const uint8_t* cfg);

void Init_TabControl(const uint8_t* cfg, uint8_t* state);
void Draw_TabControl(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t TouchDown_TabControl(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_TabControl(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_TabControl(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
// The screen's closing pass: the current tab's background macro stops, its leave macro runs.
void CloseTabMacros(ScrRec* r, const uint8_t* cfg, uint8_t* state);
void RegisterTabControlObject();
