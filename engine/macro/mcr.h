#pragma once
// Macros: the run-time context of one macro, its state byte, the interpreter's slice and the
// operand model every command uses.
#include <cstddef>
#include <cstdint>

#include "mcr_req.h"
#include "req_slot.h"

enum McrState : uint8_t {
  MCR_STATE_RUN = 0, MCR_STATE_WAIT_LINK = 1, MCR_STATE_WAIT_PANEL = 2, MCR_STATE_SLICE_END = 3,
  MCR_STATE_DONE = 4, MCR_STATE_ERROR = 5, MCR_STATE_KILLED = 6, MCR_STATE_WAIT_WINDOW = 7,
  MCR_STATE_WAIT_OPEN_SCR = 8, MCR_STATE_WAIT_CLOSE_SCR = 9,
};

// Reply slots: 0-63 background, then the first-priority macro and the synchronous runs; bit 6
// marks a synchronous run's answer.
constexpr uint8_t MCR_SLOT_FIRST = 129, MCR_SLOT_SYNC = 130, MCR_SLOT_CMD = 131, MCR_SLOT_ANSWERED = 0x40;
constexpr uint32_t MCR_STEPS_BKG = 30, MCR_STEPS_UNLIMITED = 0x7FFFFFFF;
constexpr int MCR_STACK_ENTRIES = 96, MCR_LOCAL_WORDS = 88, MCR_DATA_BYTES = 4096;
constexpr uint32_t MCR_FRAME_MARKER = 0xFFEEDDCCu;

// The embedded request record a command posts to a link or to PanelTask. Its first words are
// a ReqSlot's: the link tasks and the status handling read it as one.
struct McrLinkReq {
  uintptr_t msgId;
  const uint8_t* desc;
  uint8_t* data;  // the context's data buffer, or the block buffer a move took
  ReqValueActionFn update;  // bit-in-word writes: called between the link's read and write
  uint16_t status;  // bit 15 failure; after a panel or file reply its result
  uint8_t replySlot;
  uint8_t updateKind;  // update argument 1: 1 16-bit word, 2 32-bit word, else a byte
  uint8_t rest[4];
  uintptr_t updateBit;    // update argument 2
  uintptr_t updateValue;  // update argument 3
  uintptr_t extra[6];
};
static_assert(offsetof(McrLinkReq, desc) == offsetof(ReqSlot, desc));
static_assert(offsetof(McrLinkReq, update) == offsetof(ReqSlot, valueAction));
static_assert(offsetof(McrLinkReq, status) == offsetof(ReqSlot, st) + offsetof(ReqStatusWord, status));
static_assert(offsetof(McrLinkReq, updateKind) == offsetof(ReqSlot, st) + offsetof(ReqStatusWord, dataType));
static_assert(offsetof(McrLinkReq, updateBit) == offsetof(ReqSlot, operand));
static_assert(offsetof(McrLinkReq, updateValue) == offsetof(ReqSlot, limit));

struct McrContext {
  const uint8_t* start;
  const uint8_t* resume;
  int32_t stackIndex;
  uint32_t stack[MCR_STACK_ENTRIES];
  uint16_t localWords[MCR_LOCAL_WORDS];
  McrLinkReq request;
  alignas(8) uint8_t data[MCR_DATA_BYTES];
  uint8_t state;
  uint8_t oneShot;
  uint8_t errorCode;
  uint8_t waiting;
  uint32_t stepsPerSlice;
  const uint8_t* subMacroTable;
  const uint8_t* base;
  void* owner;  // the McrReq that started it (the kill request while a kill is pending)
  uint32_t lastEndTick;
  void* screen;
  // Where the commands may lie: a next command outside ends the macro.
  const uint8_t* codeLo;
  const uint8_t* codeHi;
  // Bounds mends reported once per macro.
  uint8_t boundsNoted;
  // A data move's word count, kept from its first entry, and the block buffer it took (null:
  // none), given back exactly once.
  uint32_t moveCount;
  uint8_t* moveBlock;
  // Set when a command gave the macro's request its result: the end step keeps it.
  uint8_t resultSet;
};

// Commands address stack entries as 32-bit cells; a command address is its offset from the
// macro code's start, so the stack stays 32-bit on a 64-bit host.
uint32_t McrAddrToCell(const McrContext* c, const uint8_t* a);
const uint8_t* McrCellToAddr(const McrContext* c, uint32_t cell);

// Prepares a context for a run of the code at start (all else cleared). lo/hi bound the code;
// null takes the project's memory.
void InitMcrContext(McrContext* c, const uint8_t* start, const uint8_t* base, const uint8_t* subMacros,
                    void* owner, uint8_t slot, uint32_t steps);
// The region macro code lies in (null: the project's memory); a host that keeps its macros
// outside the project (tests, tools) names its own.
void SetMcrCodeRegion(const uint8_t* lo, const uint8_t* hi);
// The code bounds of a context (null: the region above).
void SetMcrCodeBounds(McrContext* c, const uint8_t* lo, const uint8_t* hi);

// The interpreter's slice (the caller holds the macro lock), and its locked forms.
void RunMacroSlice(McrContext* ctx);
void RunMacroSlice_Locked(McrContext* ctx);
int TryRunMacroSlice(McrContext* ctx);

// The current context and command while a slice runs.
McrContext* CurMcrCtx();
const uint8_t* CurMcrCmd();

// Bounds-checked little-endian readers of the current command (0 outside the code).
uint8_t CmdU8(size_t off);
uint16_t CmdU16(size_t off);
uint32_t CmdU32(size_t off);
int32_t CmdS32(size_t off);
// The current command's next command, or a jump by offset from it (checked by the slice).
const uint8_t* CmdNext(size_t len);
const uint8_t* CmdJump(int32_t offset);

// Operands.
uint16_t GetMcrOperandW(uint8_t kind, uint32_t mod, uint32_t addr);
uint32_t GetMcrOperandDW(uint8_t kind, uint32_t mod, uint32_t addr);
int GetMcrOperandBit(uint8_t kind, uint32_t mod, uint32_t addr);
// The operand's 16-bit cell (null for kinds without one or outside the area).
uint16_t* GetMcrOperandWordPtr(uint8_t kind, uint16_t modifier, uint32_t address);
void SetMcrOperandW(uint8_t kind, uint32_t mod, uint32_t addr, uint16_t v);
void SetMcrOperandDW(uint8_t kind, uint32_t mod, uint32_t addr, uint32_t v);
void SetMcrOperandF(uint8_t kind, uint32_t mod, uint32_t addr, float v);
void SetMcrOperandBit(uint8_t kind, uint32_t mod, uint32_t addr, int v);
int WriteMcrOperandBlock(uint8_t kind, uint32_t mod, uint32_t addr, const void* src, size_t bytes);
int FillMcrOperandWords(uint8_t kind, uint32_t mod, uint32_t addr, uint16_t v, size_t count);
int ReadMcrOperandBits(uint8_t kind, uint32_t mod, uint32_t addr, size_t count, uint8_t* out);
int WriteMcrOperandBits(uint8_t kind, uint32_t mod, uint32_t addr, const uint8_t* in, size_t count);
// The operand's cell and the cells left in its area from there (null, 0 for kinds without
// cells or outside the area).
struct McrSpan {
  uint16_t* cell;
  size_t left;
};
McrSpan GetMcrOperandSpan(uint8_t kind, uint32_t mod, uint32_t addr);

// One operand of the current command: its kind and its modifier and address words.
struct McrOpnd {
  uint8_t kind;
  uint32_t mod, addr;
};
// The operand whose kind is at byte kindByte and whose two words start at modOff.
inline McrOpnd McrOpndAt(size_t kindByte, size_t modOff) {
  return {CmdU8(kindByte), CmdU32(modOff), CmdU32(modOff + 4)};
}
inline uint16_t McrOpndW(const McrOpnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }
inline void SetMcrOpndW(const McrOpnd& o, uint16_t v) { SetMcrOperandW(o.kind, o.mod, o.addr, v); }
inline McrSpan McrOpndSpan(const McrOpnd& o) { return GetMcrOperandSpan(o.kind, o.mod, o.addr); }

// Handlers and the opcode table.
using McrHandler = const uint8_t* (*)();
constexpr int MCR_OPCODES = 362;
extern McrHandler McrOpcodeTable[MCR_OPCODES];
const uint8_t* mDefault();
// Shared steps of the commands: the boxes (warning icon, no owner) and the stack.
void McrIllegalState(const char16_t* caption);
bool McrPush(uint32_t v);
bool McrPop(uint32_t* v);
// A one-per-macro run-log line for an operand outside its area.
void McrNoteBounds();

// Control flow, stack and screen commands into the table.
void InstallControlCommands();
void PostOpenWindow8014(uint16_t scr, uint16_t x, int y);
void PostCloseWindow8042();
// Arithmetic, logic, conversion, comparison-to-bit and float math commands into the table.
void InstallMathCommands();

// Data move commands into the table; the post of a context's request to its link task (0 when
// the link is not enabled); the block buffer a context still holds given back.
void InstallMoveCommands();
int PostMcrLinkReq(McrLinkReq* req);
void FreeMcrMoveBlock(McrContext* c);

// String commands and the number, clock and logger text commands into the table.
void InstallStringCommands();

// Clock, window-screen, program, panel service, logger and device commands into the table.
void InstallPanelCommands();
void InstallDeviceCommands();
// MSG_PROGRAM_ENDED: the waiting run's reply slot and request (255 when the record is not the
// run-wait record); the record is free again.
uint8_t TakeRunWaitReply(void* rec, McrLinkReq** req);
// A window screen's position for its next opening: x 65535 centres it; a corner outside the
// display changes nothing.
void MoveWindowScr(uint16_t scr, uint16_t x, uint16_t y);
// A kind-1 link's station parameters read into (mode 0) or written from (mode 1) five cells.
void RunStationParamCmd(uint16_t mode, uint16_t link, uint16_t station, uint16_t* cells, size_t count);
// The stop request of the task that runs the current macro.
bool McrStopRequested();
// MSG_LOG_CLEARED for a log kind, waiting until PanelTask has handled it (or the running task
// is asked to stop).
void PostLogCleared(uint16_t kind);

// The scheduler's reply handling for a record from queue 2 (MacroTask's own thread).
void ReturnMcrReq(void* req);
