#pragma once
// Device requests: the pool of 32 request slots with its shared data buffer, the senders that
// objects, alarms, loggers and the control block use, and the routing of a request to the
// panel's own memory (link 0) or to the task of its PLC link (link n: task slot 6 + n).
#include <cstddef>
#include <cstdint>

#include "req_slot.h"

struct ScrRec;

constexpr int REQ_POOL_SLOTS = 32;
constexpr size_t REQ_SHARED_BUF_BYTES = 160;
// Routing table: link n (1-16) is served by task slot 6 + n.
constexpr int LinkTaskOf(unsigned link) { return link >= 1 && link <= dad::MAX_LINK ? 6 + int(link) : -1; }

// The pool. MainTask, PanelTask and MacroTask all take and free slots, so one lock keeps the
// cursor, the free flags, the shared buffer and the owner words together.
void InitReqPool();
int AllocReqSlot(size_t size);          // slot index, -1 when none fits
ReqSlot* AllocReqSlotAddr(size_t size);  // null when none
// A slot of the size (at least 4 bytes) whose owner word (the caller's) is cleared when the
// slot is freed.
ReqSlot* AllocReqBuf(int size, uintptr_t* owner);
int FreeReqSlot(ReqSlot* slot);  // the slot's index, -1 when it is no pool slot or already free
// Forgets every owner word inside [begin, begin + bytes): a closing screen's states, so that a
// reply arriving later writes nothing into freed memory.
void DropReqOwnersIn(const void* begin, size_t bytes);
ReqSlot* ReqPoolSlot(int index);
bool IsReqPoolSlot(const void* rec);
int ReqPoolCursor();
bool ReqPoolSlotFree(int index);

// Senders. 1 executed or posted, 0 not (the pool slot is then freed).
int SendDeviceRequest(ScrRec* r, uint32_t dataIndex, uint32_t flags, ReqSlot* slot, uint16_t objIndex);
int SendDescRequest(const uint8_t* desc, uint32_t flags, ReqSlot* slot, uint16_t screen, uint16_t objIndex);
int ReadObjDeviceNow(ScrRec* r, uint32_t dataIndex, ReqSlot* slot);
int IsDataLinkOk(ScrRec* r, uint32_t dataIndex);
// packed: low byte the data type (0: a plain write), second byte the operand.
int SendWriteAction(const uint8_t* desc, uint32_t value, uint32_t packed);

// Routing of any record that begins like a ReqSlot (id, address, data, ...). step/words, when
// words is not 0, move the address on by step and set its count first (recipe chunks). room is
// the bytes at data a panel-memory (link 0) run may move: a descriptor naming more fails with
// status 0x8000 (a pool slot is bounded by its own size byte instead).
int SendLinkRequest(void* rec, size_t room, uint32_t step = 0, uint16_t words = 0);
int RouteRequest(void* rec, size_t room);
int PostRequestToLinkTask(void* rec, size_t room);

// Executes a request on the panel's own memory: 1 done, 0 failed. A pool slot's data is
// bounded by its size byte; other records by the capacity their owner gives (the plain form
// trusts the owner's descriptor).
int ExecLocalDeviceRequest(void* rec);
int ExecLocalDeviceRequestIn(void* rec, size_t dataCapacity);
uint16_t* ResolveDeviceAddress(const uint8_t* desc);

// Link enable bits of the system registers.
// The station status byte a request's address names (null: the link has no station table).
uint8_t* DescStationByte(const uint8_t* desc);
int TestSysBit(unsigned link);
void SetSysBit(unsigned link);
void ClearSysBit(unsigned link);

// Login and logout notices: prepared at start from SysSettings, sent when the level changes.
void PrepareUserNotices(const uint8_t* sysSettings);
void SendUserNotice(bool login);

// The engine's seams this part serves (local execution, recipe notices, MainTask's sender).
void InstallRequestSeams();
// PanelTask's MSG_OBJ_ACTION and MainTask's reply check.
void InstallCompletionSeams();

// The screen's n-th device address descriptor (null when it lies outside the project).
const uint8_t* ScrDesc(const ScrRec* r, uint32_t n);
