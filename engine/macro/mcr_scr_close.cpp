// A screen's close macro, run for PanelTask and waited for.
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/scr_records.h"
#include "engine/macro/mcr_sched.h"
#include "engine_tables.h"

namespace {
McrReq gReq{};
uint32_t Cfg32(const uint8_t* cfg, size_t off) {
  uint32_t v;
  std::memcpy(&v, cfg + off, 4);
  return v;
}
}  // namespace

int RunScrCloseMacro(ScrRec* r) {
  if (!r || !r->config) return 1;
  const uint32_t off = Cfg32(r->config, scfg::kCloseMacro);
  if (off == 0 || !r->macroBlock) return 1;
  return RunScreenMacro(gReq, MCR_REQ_SCR_CLOSE, r->config, r->macroBlock, off, r);
}

