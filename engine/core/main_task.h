#pragma once
// MainTask's start-up: the project tables, the start mails and the start sequence.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Builds ProjectPtrTable, the local areas, the retentive settings and the graphics set-up
// (start-up steps 2-11). False with the reason when the project points outside its image.
bool BuildProjectTables(std::u16string* error);
// Step 19: enable bits, status words and the LinkRuntime records.
bool BuildLinkRuntimes();
// Steps 13-25 and the start sequence. False when a stop request ended the start.
bool RunStartSteps();
// The storage folder request of FileOperationTask (0 the default path, 1 the second path);
// nothing while the last one is still out.
void RequestStorageFolder(int which);
// The storage folder the start sequence (or its dated-folder request) keeps.
const char16_t* DefaultFolderText();
// The dated-folder request's path becomes that folder (file task, before its reply).
void SetDefaultFolderText(const char16_t* text);
// The start delay: 2n + 1 timer records from MainTask's queue; records of other ids taken
// meanwhile go back to the queue, in order, when it ends. False when a stop request ended it.
bool StartDelayCountdown(uint32_t seconds);
// The countdown's digits: the seconds left in a 36 x 16 box centred in a w x h window.
void DrawCountdownDigits(int32_t w, int32_t h, uint32_t seconds);

// PLC links of the project (LinkRuntime records in ProjectPtrTable).
extern std::atomic<size_t> EngineLinkCount;  // read by the kernel's thread too

// The station status byte of a link (1-based engine link number) and station, null outside.
uint8_t* StationStatusByte(unsigned link, unsigned station);
// Stop request of MainTask: true (and acknowledged) when it has come.
bool MainTaskStopRequested();
void AcknowledgeMainTaskStop();

// The start-up picture that stays up after the start: its display rectangle (0 when none is
// shown), a redraw of it at its place in the current drawing mode, its removal (PanelTask is
// asked to redraw the area under it) and the tick's check of its display time.
struct PanelRect;
// The start's pictures: the first for its display time, then the one that stays up.
void ShowStartupPicture();
int GetStartupPictureRect(PanelRect* out);
void RedrawStartupPicture();
void RemoveStartupPicture();
void TickStartupPicture();
