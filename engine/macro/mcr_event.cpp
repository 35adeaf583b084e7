// The event macros' start records (the scanner macro, the start event macro): one per project
// macro number, code 40, its busy byte held from the start until MacroTask ends the macro.
#include "engine/macro/mcr_sched.h"

McrBkgReq* GetEventMcrReq(uint8_t macro) {
  static McrBkgReq reqs[256];
  if (!ProjectMacroAddress(macro)) return nullptr;
  McrBkgReq* r = &reqs[macro];
  r->code = MCR_REQ_PROJECT_BKG;
  r->number = macro;
  return r;
}
