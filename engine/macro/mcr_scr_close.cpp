// A screen's close macro, run for PanelTask and waited for.
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/scr_records.h"
#include "engine/macro/mcr_sched.h"
#include "engine_tables.h"

namespace {
McrReq gReq{};
}  // namespace

int RunScrCloseMacro(ScrRec* r) {
  if (!r || !r->config) return 1;
  const uint32_t off = ScrCfg(r->config).U32<scfg::kCloseMacro>();
  if (off == 0 || !r->macroBlock) return 1;
  return RunScreenMacro(gReq, MCR_REQ_SCR_CLOSE, r->config, r->macroBlock, off, r);
}

