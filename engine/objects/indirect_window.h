#pragma once
// The indirect window (type 74): shows, inside its area, the window screen a device word names
// (window mode), or runs its opening, background and closing macros while its control bit is on.
#include <cstddef>
#include <cstdint>

#include "engine/core/scr_records.h"
#include "mcr_req.h"

constexpr size_t INDIRECT_WINDOW_CONFIG_SIZE = 58;

class IndirectWindowCfg : public FixedRec<INDIRECT_WINDOW_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Area() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  uint16_t Options() const { return U16<22>(); }
  bool WindowMode() const { return (Options() & 0x0002) != 0; }
  uint16_t VisibilityIndex() const { return U16<24>(); }
  uint8_t DataType() const { return U8<28>(); }
  uint32_t OpenMacro() const { return U32<32>(); }
  uint32_t BkgMacro() const { return U32<36>(); }
  uint32_t CloseMacro() const { return U32<40>(); }
  uint16_t BkgParam() const { return U16<44>(); }
  uint8_t BackKind() const { return U8<46>(); }
  uint32_t SizeWord() const { return U32<48>(); }
  const uint8_t* BackRec() const { return data() + 52; }
};

struct IndirectWindowState {
  uint8_t shown, pending;
  uint16_t shownWindow;  // the window open inside the area, 0 none (written by the handler)
  uint8_t lastData[4];
  McrObjBkgReq bkgReq;
  ScrRec* child;  // written by the handler
  uint16_t requested;
};

int CloseSubWindow_IndirectWindow(ScrRec* r, const uint8_t* cfg, uint8_t* state);
// PanelTask's handler of MSG_WS_RESULT (the loop frees the record).
void OnWsResult(void* rec);
void RegisterIndirectWindowObject();
