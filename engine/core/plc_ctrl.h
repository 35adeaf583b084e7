#pragma once
// The PLC control block (commands, event words, screen requests) that MainTask polls, the
// status registers it writes back, the PLC event actions, the single pending panel action, the
// recipe transfers between recipe memory and the PLC, and the clock write.
#include <cstddef>
#include <cstdint>

#include "engine/logging/file_action_rec.h"
#include "req_slot.h"

// Start sequence: the poll request, the copy of the block (local device type 3) and the word
// pointers into it.
void InitPlcCtrlRequests();
// MainTask, on the poll request's reply (MSG_PLC_CTRL_POLL).
void ProcPlcCtrlBlock(void* rec);
// The poll request (null without a control block).
ReqSlot* PlcCtrlPollRequest();
int SendPlcCtrlPoll();

// Status register n := value (register 8 in the first layout: the user-name buffer); sends
// the register's request and gives SendLinkRequest's result (0 when not enabled). While the
// register's request is still out, the value is kept and goes out on its reply (1).
int SetSysReg(int reg, uint16_t value);
// MainTask, on a register request's reply (MSG_SYS_REG_WRITE): sends the kept value or frees
// the request.
void OnSysRegReply(void* rec);
// The engine's running flag (set once by the start, read by register 1 of the compact layouts).
void SetEngineRunning(bool on);
bool EngineRunning();
// The user-name buffer of register 8 (40 bytes of text and a terminator).
const uint8_t* SysRegUserName();

// The PLC event actions: entries of the project's list whose mask meets the given mask.
void RunPlcEventActions(uint32_t mask);
void RunPlcEventHandler(uint16_t handler, uint16_t param);

// The single panel-action record for PanelTask (MSG_PANEL_ACTION). 0 posted, -1 refused. p1, p5
// and p6 are pointer-wide: a macro's copy or delete passes its source text and extension there.
int RequestPanelAction(uint16_t kind, uintptr_t p1, uint16_t p2, uint16_t p3, const char* text, uint32_t optionWord,
                       uintptr_t p5, uintptr_t p6, int setOption, uint8_t optionByte);
int RequestPanelAction_Text(uint16_t kind, uint16_t p2, uint32_t p32, const void* textAddr, uint16_t p1,
                            const uint8_t* text100, int optionFlag);
PanelActionRec& PanelAction();
// PanelTask's part after its run: the record is free again.
void PanelActionDone();

// Recipe transfers. Mode 0: current block and record; 1: parameter word and command data
// word; 2: block 0 and its current record.
bool SelectRcpTarget(int mode, unsigned* block, uint16_t* record);
void WriteRcpRecordToPlc(int mode);
void ReadRcpRecordFromPlc(int mode);
// Exchanges the two words of each 4-byte item that lies wholly inside words[0 .. n).
void SwapRcpItemWords(const uint8_t* rcpCfg, uint16_t* words, size_t n);
void OpenRcpTransferWindow(uint16_t code);
void CloseRcpTransferWindow();
int IsRcpTransferWindowTaken();
void SetRcpTransferProgress(uint16_t n);
void SetRcpTransferCode(uint16_t n);
void SetRcpTransferDone();

// Clock write: the buffer of a format from BCD time (second, minute, hour) and BCD date (day,
// month, year, weekday); gives its length in bytes.
size_t BuildClockWriteBuffer(uint8_t format, const uint8_t time[3], const uint8_t date[4], uint8_t out[14]);
// Handler 2: the panel clock to the PLC (1 sent).
int WritePanelClockToPlc();

// Sets every MainTask seam value this part serves.
void InstallPlcCtrlSeams();
