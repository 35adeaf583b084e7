#pragma once
// File actions: PanelTask turns the pending PanelActionRec into a FileOpReq for
// FileOperationTask (load, save, export, copy, delete), prepares screen captures and prints on
// its own screens, and hands camera pictures to the runtime program.
#include <cstddef>
#include <cstdint>

#include "engine/logging/file_action_rec.h"
#include "file_req.h"

// 0 started, refused or finished; -1 window 8012 is busy (PanelTask posts the record again).
int ExecFileAction(PanelActionRec* rec);
// 1 posted, 0 when FileActionReq is busy.
int PostFileOpReq(uint32_t kind, const char16_t* path, PanelActionRec* rec);
// The refusal: requester 2 gets ActionFailReply (status -2) in queue 2, others are free again.
void ReplyActionFailed(PanelActionRec* rec);
extern FileOpReq ActionFailReply;

// The storage root with its trailing backslash into `out` (cap characters with the NUL);
// its length.
size_t GetStorageRootPath(char16_t* out, size_t cap);

bool IsDlNumberDefined(uint32_t number);
bool IsCameraNumberValid(uint32_t number);

// Captures and prints: the screen manager calls this once the off-screen screen is ready.
void OnCaptureScrReady();
// 0 waiting for window 8012 (the action comes back), 1 posted, -1 ScrCaptureReq busy, -2
// the record could not be posted again.
int CaptureScrAction(PanelActionRec* rec, const uint8_t* scrCfg, uint16_t scr);
// -1 ScrCaptureReq busy (or the name does not fit), 1 posted.
int PostScrCaptureReq(PanelActionRec* rec, const uint8_t* scrCfg, uint16_t scr);
// Loads screen `scr` into the off-screen slot: mode 1 capture, 2 print; 0 when it cannot.
int LoadScrForCapture(uint16_t scr, uint32_t mode);

// The runtime program's print (26) and capture (70) entries; until the program gives one,
// a call does nothing and answers 0.
using ShellMediaFn = int (*)(int code, const void* a, const void* b, uintptr_t c);
void SetShellMediaEntry(ShellMediaFn fn);
// Calls the entry (0 without one).
int CallShellMedia(int code, const void* a, const void* b, uintptr_t c);
