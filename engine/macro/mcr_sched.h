#pragma once
// Where the scheduler finds the project's macros.
#include <cstddef>
#include <cstdint>

#include "mcr_req.h"

// A screen configuration's cycle period in ms (16-bit).
constexpr size_t kScrCyclePeriod = 12;
// System settings: the project background macro's offset from the image base, and the table of
// numbered project macros (16-byte entries, the macro's offset first).
constexpr size_t kSysBkgMacro = 80, kSysProjectMacros = 84, kSysProjectMacroCount = 88;

uint32_t ReadProjectBkgMacroOffset();
// Project macro n's first command, null when the project has none.
const uint8_t* ProjectMacroAddress(uint8_t n);
// The start record of project macro n as an event macro (code 40), null when the project has
// no such macro; its code and number are set, its busy byte is the starter's.
McrBkgReq* GetEventMcrReq(uint8_t macro);

struct ScrRec;
// PanelTask's wait for a request in mail box 1 (other mails are kept for their reader).
void WaitOwnMail(const void* own);
// Fills and posts a screen macro request and waits for it: 0 when it could not be posted.
int RunScreenMacro(McrReq& req, intptr_t code, const uint8_t* cfg, const uint8_t* codeBase, uint32_t off,
                   ScrRec* requester);
