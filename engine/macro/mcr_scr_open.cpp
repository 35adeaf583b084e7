// A screen's open macro, run for PanelTask and waited for.
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/scr_records.h"
#include "engine/macro/mcr_sched.h"
#include "engine_tables.h"

namespace {
McrReq gReq{};
}  // namespace

// Returns 1 straight away when there is no configuration, no open macro (offset 0) or no image;
// otherwise 0 means that the request could not be posted.
int RunScrOpenMacro(const uint8_t* cfg) {
  if (!cfg) return 1;
  const uint32_t off = ScrCfg(cfg).U32<scfg::kOpenMacro>();
  const auto* image = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (off == 0 || !image) return 1;
  return RunScreenMacro(gReq, MCR_REQ_SCR_OPEN, cfg, image + ScrCfg(cfg).U32<scfg::kMacroBlock>(), off, nullptr);
}

