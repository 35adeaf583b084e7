#pragma once
// Binding records between the kernel and the libraries it loads: the panel engine, the
// DLL-task library, the extension hooks, the PLC drivers and the offline simulation driver.
// They live only in memory, so each "32-bit word" is one native pointer-width word at the
// system's index; the static_asserts keep the word numbers.
#include <cstddef>
#include <cstdint>

#include "kernel_services.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/types.h"

// Start mails and the one request the DLL task serves here. Mail values and queued records
// are addresses of records whose word 0 is the message id.
constexpr uintptr_t MSG_START = 1;
constexpr uintptr_t MSG_MAIL = 224;

// Every task thread's procedure; the parameter is the task's TaskServiceBlock (PanelTask: none).
using TaskThreadProc = plat::ThreadProc;

#define TAVREL_WORD_AT(type, field, n) static_assert(offsetof(type, field) == (n) * sizeof(uintptr_t), #field)

// ---- TaskServiceBlock: the kernel's services, one block per task slot -------------------------
struct TaskServiceBlock {
  uintptr_t taskId;                                 // 0
  MsgQueueBlk** mailBoxes;                          // 1: indexed by TaskId
  MsgQueueBlk** msgQueues;                          // 2
  KnPostMailFn postMail;                            // 3
  KnPendMailFn pendMail;                            // 4
  KnAcceptMailFn acceptMail;                        // 5
  KnPostMsgFn postMsg;                              // 6
  KnPendMsgFn pendMsg;                              // 7
  KnAcceptMsgFn acceptMsg;                          // 8
  KnDelayFn delay;                                  // 9
  KnGetBcdTimeFn getBcdTime;                        // 10
  KnGetBcdDateFn getBcdDate;                        // 11
  KnRegisterTimeCtrlBlkFn registerTimeCtrlBlk;      // 12
  KnUnregisterTimeCtrlBlkFn unregisterTimeCtrlBlk;  // 13
  KnInitMemPoolFn initMemPool;                      // 14
  FreeMemFn freeMem;                                // 15
  GetMemFn getMem;                                  // 16
  KnGetMemStatsFn getMemStats;                      // 17
};
static_assert(sizeof(TaskServiceBlock) == 18 * sizeof(uintptr_t));
TAVREL_WORD_AT(TaskServiceBlock, postMail, 3);
TAVREL_WORD_AT(TaskServiceBlock, delay, 9);
TAVREL_WORD_AT(TaskServiceBlock, registerTimeCtrlBlk, 12);
TAVREL_WORD_AT(TaskServiceBlock, getMemStats, 17);

// ---- MainTaskInit / MainTaskEntries (InitDll_MainTask) ----------------------------------------
using KnSetDefaultFolderFn = int (*)(const char16_t* folder);
using KnMessageBoxFn = int (*)(const char16_t* text, const char16_t* caption, unsigned flags);
using KnSaveNvDataFn = int (*)(int mode, uint32_t n);
using OpenFramFn = int (*)();
using CloseFramFn = void (*)();
using ReadFramFn = int (*)(uint32_t offset, void* buffer, uint32_t length);
using WriteFramFn = int (*)(uint32_t offset, const void* buffer, uint32_t length);
using KnCopyDefaultFolderFn = char16_t* (*)(char16_t* buf, int cap);
// The port's own: several ranges of the non-volatile image to FRAM as one step that lands whole
// or not at all across a power cut (a log ring's records and its header lie apart). The kernel
// hands it to the engine through the engine's export "PanelRt_SetFramRangeWriter" right after
// InitDll_MainTask; without it the engine writes the ranges one by one.
struct FramRange {
  uint32_t offset;
  const void* buffer;
  uint32_t length;
};
using WriteFramRangesFn = int (*)(const FramRange* ranges, uint32_t count);
using SetFramRangeWriterFn = void (*)(WriteFramRangesFn write);

// Option bits of MainTaskInit word 7.
constexpr uintptr_t MTI_NEW_DATA = 0x01;
constexpr uintptr_t MTI_CLEAR_OP_LOG = 0x02;
constexpr uintptr_t MTI_NO_LINKS = 0x04;     // ModelInfo flag 0x40 with the third knInit flag
constexpr uintptr_t MTI_EXTRA_TASKS = 0x08;  // flag 0x40 with the third flag clear
constexpr uintptr_t MTI_WIN_SYS_255 = 0x10;

struct MainTaskInit {
  uintptr_t reserved0;                      // 0: 0
  uint8_t* appData;                         // 1: the project body
  uint8_t* appImage;                        // 2: the engine work buffer
  uint8_t* nvData;                          // 3: the non-volatile image
  uintptr_t one;                            // 4: 1
  plat::Event* exitReq;                     // 5
  plat::Event* exitAck;                     // 6
  uintptr_t options;                        // 7: MTI_* in the low byte
  uint8_t* kernelData;                      // 8: byte 0 link-error pop-ups allowed, 1 sound started
  KnSetDefaultFolderFn setDefaultFolder;    // 9
  KnMessageBoxFn messageBox;                // 10
  KnSaveNvDataFn saveNvData;                // 11
  OpenFramFn openFram;                      // 12
  CloseFramFn closeFram;                    // 13
  ReadFramFn readFram;                      // 14
  WriteFramFn writeFram;                    // 15
  KnCopyDefaultFolderFn copyDefaultFolder;  // 16
  // 17: MainTask stores non-zero once it runs; the kernel polls it. Both sides access it
  // through std::atomic_ref<uint8_t>.
  uint8_t* mainTaskStarted;
  uintptr_t unwritten18;  // 18, 19: not written
  uintptr_t unwritten19;
};
static_assert(sizeof(MainTaskInit) == 20 * sizeof(uintptr_t));
TAVREL_WORD_AT(MainTaskInit, exitReq, 5);
TAVREL_WORD_AT(MainTaskInit, options, 7);
TAVREL_WORD_AT(MainTaskInit, saveNvData, 11);
TAVREL_WORD_AT(MainTaskInit, copyDefaultFolder, 16);
TAVREL_WORD_AT(MainTaskInit, mainTaskStarted, 17);

// The engine's station status for knGetLinkStatus (0-based link, 0, station).
using StationStatusForKernelFn = int (*)(int link, int zero, int value);

struct MainTaskEntries {
  TaskThreadProc mainTask;                  // 0
  StationStatusForKernelFn stationStatus;   // 1
  uintptr_t kept2;                          // 2: left as the kernel set it
  uintptr_t zero[15];                       // 3-17
};
static_assert(sizeof(MainTaskEntries) == 18 * sizeof(uintptr_t));
TAVREL_WORD_AT(MainTaskEntries, stationStatus, 1);

using InitDllMainTaskFn = int (*)(MainTaskInit* init, MainTaskEntries* entries);

// ---- EngineCtx / PanelTaskEntries (InitDll_PanelTask) -----------------------------------------
// EngineCtx words the kernel writes (ranges are contiguous runs of copied entry points).
enum EngineCtxWord : size_t {
  EC_PANEL_EXIT_REQ = 0,
  EC_FILE_OP_EXIT_REQ = 2,
  EC_DIALOG_EXIT_REQ = 3,
  EC_PANEL_EXIT_ACK = 4,
  EC_FILE_OP_EXIT_ACK = 6,
  EC_DIALOG_EXIT_ACK = 7,
  EC_GLIB_4_16 = 8,       // GlibFuncTable words 4-16 -> 8-20
  EC_GLIB_19_21 = 21,     // 19-21 -> 21-23
  EC_GLIB_25_32 = 24,     // 25-32 -> 24-31
  EC_GLIB_34_39 = 32,     // 34-39 -> 32-37
  EC_TEXT_WIDTH = 37,     // GlibFuncTable word 39, which the graphics library leaves empty
  EC_GLIB_43_57 = 38,     // 43-57 -> 38-52
  EC_GLIB_INIT = 53,      // word 22
  EC_GLIB_SET_TT_PTRN = 54,  // word 23
  EC_GLIB_GET_DC = 55,    // word 3
  EC_RESET_TS_INPUT = 56,
  EC_GET_TS_INPUT = 57,
  EC_RESET_KBD_INPUT = 58,
  EC_ENABLE_KBD_INPUT = 59,
  EC_GET_KBD_INPUT = 60,
  EC_SHELL_0 = 61,
  EC_WINDOW_READY = 62,   // address of the window-ready byte (std::atomic_ref<uint8_t>)
  EC_GET_FRAME_WND = 63,
  EC_FILE_DIALOG = 64,
  EC_SHELL_10 = 65,
  EC_SHELL_11 = 66,
  EC_SHELL_12 = 67,
  EC_SHELL_5 = 68,
  EC_SOUND_EXIT_REQ = 69,
  EC_SOUND_EXIT_ACK = 70,
  EC_PLAY_SOUND = 71,
  EC_STOP_SOUND = 72,
  EC_SHELL_15 = 73,
  EC_SHELL_3 = 76,
  EC_SHELL_4 = 77,
  EC_SHELL_6 = 78,
  EC_GLIB_24 = 79,
  EC_GLIB_33 = 80,
  EC_GLIB_40_42 = 81,     // 40-42 -> 81-83
  EC_GET_REC6 = 84,
  EC_SLOT255_EXIT_REQ = 85,
  EC_SLOT255_EXIT_ACK = 86,
  EC_RESIZE_FRAME_WND = 87,
  EC_SHELL_17 = 90,
  EC_GLIB_59_64 = 91,     // 59-64 -> 91-96
  EC_PATTERN_DRAW = 97,   // not a graphics-table word: a kernel function
  EC_GLIB_65_67 = 98,     // 65-67 -> 98-100
  EC_RUN_LOG = 101,       // the kernel's run-log writer (EcRunLogFn), a word of our own
  EC_UD_HOOK_DATA = 134,
  EC_UD_HOOK_TABLE = 135,
  EC_SHELL_43 = 136,
  EC_SHELL_44 = 137,
  EC_MACRO_EXIT_REQ = 138,
  EC_MACRO_EXIT_ACK = 139,
  EC_SCRIPT_EXIT_REQ = 140,
  EC_SCRIPT_EXIT_ACK = 141,
  EC_SLOT5_NO_LINKS_EXIT_REQ = 142,
  EC_SLOT5_NO_LINKS_EXIT_ACK = 143,
  EC_SLOT5_EXIT_REQ = 144,
  EC_SLOT5_EXIT_ACK = 145,
  EC_GLIB_COPY_SCREEN_RECT = 146,  // word 68
  EC_SAVE_RESTORE_ADDR = 147,
  EC_SLOT6_EXIT_REQ = 148,
  EC_SLOT6_EXIT_ACK = 149,
  EC_BROWSE_FOLDER = 150,
  EC_DIALOG_VALUE = 152,  // called by one DialogTask request: a kernel function
  EC_WORD_COUNT = 153,
};

struct EngineCtx {
  uintptr_t word[EC_WORD_COUNT];
};
static_assert(sizeof(EngineCtx) == 153 * sizeof(uintptr_t));

// The kernel's functions behind EngineCtx words 37, 97 and 152 (the engine calls them,
// nothing else fills them).
using EcTextWidthFn = intptr_t (*)(const void* text, intptr_t value);
using EcPatternDrawFn = intptr_t (*)(intptr_t x, intptr_t y, const uint8_t* pattern, intptr_t one, intptr_t zero);
using EcDialogValueFn = intptr_t (*)(intptr_t value, void* request);
// Appends one line to the application's run log: 1 written, 0 without a run log.
using EcRunLogFn = intptr_t (*)(const char16_t* line);
// The kernel's forwarders to the shell's file dialog and folder browser (words 64, 150).
using EcFileDialogFn = intptr_t (*)(intptr_t kind, const char16_t* initial, const char16_t* ext, char16_t* result,
                                    intptr_t confirm);
using EcBrowseFolderFn = intptr_t (*)(intptr_t ignored, char16_t* result);

using ScannerInputFn = intptr_t (*)(intptr_t a, intptr_t b, intptr_t c);

struct PanelTaskEntries {
  TaskThreadProc panelTask;       // 0
  TaskThreadProc macroTask;       // 1
  uintptr_t unwritten2;           // 2
  TaskThreadProc fileOpTask;      // 3
  TaskThreadProc dialogTask;      // 4
  uintptr_t identity;             // 5: kept, never called
  TaskThreadProc soundTask;       // 6
  TaskThreadProc scriptTask;      // 7: not filled by the engine
  uintptr_t unwritten8, unwritten9;
  uintptr_t zero10;
  ScannerInputFn scannerInput;    // 11
  uintptr_t unwritten12;
  uintptr_t zero[12];             // 13-24
};
static_assert(sizeof(PanelTaskEntries) == 25 * sizeof(uintptr_t));
TAVREL_WORD_AT(PanelTaskEntries, fileOpTask, 3);
TAVREL_WORD_AT(PanelTaskEntries, soundTask, 6);
TAVREL_WORD_AT(PanelTaskEntries, scannerInput, 11);

using InitDllPanelTaskFn = int (*)(EngineCtx* ctx, PanelTaskEntries* entries);

// ---- PLC drivers (InitDll) ---------------------------------------------------------------------
struct DriverInit {
  plat::Event* exitReq;  // 0
  plat::Event* exitAck;  // 1
  uintptr_t shellWord0;  // 2: ShellCallbackTable word 0
};
static_assert(sizeof(DriverInit) == 3 * sizeof(uintptr_t));

struct DriverEntries {
  TaskThreadProc driverThread;  // 0
};
static_assert(sizeof(DriverEntries) == 1 * sizeof(uintptr_t));

using InitDllDriverFn = int (*)(DriverInit* init, DriverEntries* entries);

// ---- Offline simulation driver (InitDll of offsim) --------------------------------------------
using GetFrameWndFn = plat::HWND (*)();
// Set-up: the path "<program folder>\Drivers\<simulation driver name>" and the mode
// (-1 the link cannot be simulated, 1 the configured brand and models, else 0).
using SimSetupFn = intptr_t (*)(const char16_t* driverPath, intptr_t mode);

struct SimDriverInit {
  plat::Event* exitReq;      // 0
  plat::Event* exitAck;      // 1
  uintptr_t shellWord0;      // 2
  GetFrameWndFn getFrameWnd; // 3
  uintptr_t modbusSlave;     // 4: low byte 1 for the Modbus slave model
  uintptr_t unitWords;       // 5: 16 for that model, else 1
  uintptr_t modbusSlave2;    // 6: the same flag as word 4
  uintptr_t zero7;           // 7
};
static_assert(sizeof(SimDriverInit) == 8 * sizeof(uintptr_t));
TAVREL_WORD_AT(SimDriverInit, getFrameWnd, 3);
TAVREL_WORD_AT(SimDriverInit, unitWords, 5);

struct SimDriverEntries {
  TaskThreadProc driverThread;  // 0
  SimSetupFn setup;             // 1
};
static_assert(sizeof(SimDriverEntries) == 2 * sizeof(uintptr_t));

using InitDllSimDriverFn = int (*)(SimDriverInit* init, SimDriverEntries* entries);

// ---- DLL task (InitDll_DllTask) -----------------------------------------------------------------
// The kernel's mail sender: sends the MailReq, writes its result field and returns 0 or the
// positive error code.
using KnSendMailFn = int (*)(void* mailReq);

struct DllTaskInit {
  plat::Event* exitReq;     // 0
  plat::Event* exitAck;     // 1
  const uint8_t* modelInfo; // 2
  KnSendMailFn sendMail;    // 3
};
static_assert(sizeof(DllTaskInit) == 4 * sizeof(uintptr_t));

struct DllTaskEntries {
  TaskThreadProc dllTask;  // 0
};
static_assert(sizeof(DllTaskEntries) == 1 * sizeof(uintptr_t));

using InitDllDllTaskFn = int (*)(DllTaskInit* init, DllTaskEntries* entries);

// ---- Extension hooks (InitDll_UD of the DLL-task library) --------------------------------------
constexpr size_t UD_HOOK_DATA_BYTES = 128;
struct UdHookData {
  uint8_t bytes[UD_HOOK_DATA_BYTES];  // the kernel never touches them
};
using UdStartHookFn = void (*)(UdHookData* data);

struct UdHookTable {
  UdStartHookFn start;  // 0: called once per start with the UdHookData
  uintptr_t word[31];
};
static_assert(sizeof(UdHookTable) == 32 * sizeof(uintptr_t));

using InitDllUdFn = int (*)(UdHookTable* table);

// ---- Start mails (posted by MainTask; static records of the sender) --------------------------
struct LinkStartMail {
  uintptr_t msgId;     // MSG_START
  void* linkRuntime;   // that link's LinkRuntime
};
struct DllStartMail {
  uintptr_t msgId;            // MSG_START
  void* projectPtrTable;
  void* engineServiceTable;
};

#undef TAVREL_WORD_AT
