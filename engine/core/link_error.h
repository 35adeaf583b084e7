#pragma once
// The link-error window (screen 8005) that shows a failed request to the operator, with the
// system registers it reads, and PanelTask's handling of returned reads and writes.
#include <cstdint>

constexpr uint16_t SCR_LINK_ERROR = 8005;

// Hold time of the link whose error is shown (seconds).
uint32_t LinkErrorHold();
// Closes the window when it is open and forgets that it is shown.
void CloseLinkErrorWindow();
// A returned MSG_READ, or a write in its second phase: completion, the log of a failure, the
// object's reply and the slot freed.
void OnReadReply(void* rec);
// A write in its first phase: -1 while its delay runs (the record is refused), else 0.
int OnTimedWrite(void* rec);
// The requesting object's OBJM_ON_REPLY, found through its screen's configuration.
void ReplyToObj(void* rec);

void InstallLinkErrorSeams();
