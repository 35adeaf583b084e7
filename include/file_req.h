#pragma once
// The file task's request record (MSG_FILE_REQUEST), its kinds and its status codes. The record
// lives in memory between our own tasks, so each 32-bit word of the system is one native word at
// the same index: the argument words are pointer-wide, and packed 8- and 16-bit fields stay
// packed inside their word.
#include <cstddef>
#include <cstdint>

constexpr size_t FILE_REQ_PATH_CHARS = 128;  // the path buffer, terminator included

// Request kinds (0..92).
enum FileReqKind : uint32_t {
  FILE_REQ_LOAD_RCP_PRD = 0,
  FILE_REQ_LOAD_RCP_CSV = 1,
  FILE_REQ_SAVE_RCP_CSV = 2,
  FILE_REQ_SAVE_RCP_PRD = 3,
  FILE_REQ_EXPORT_DL = 4,
  FILE_REQ_EXPORT_ALARM_LOG = 5,
  FILE_REQ_EXPORT_ALARM_COUNTS = 6,
  FILE_REQ_LOAD_PLF = 7,
  FILE_REQ_LOAD_PRP = 8,
  FILE_REQ_READ_PRP = 9,
  FILE_REQ_READ_PRP_2 = 10,
  FILE_REQ_SAVE_SCR_BMP_PAL = 11,
  FILE_REQ_SAVE_SCR_BMP = 12,
  FILE_REQ_EXPORT_OP_LOG = 14,
  FILE_REQ_SAVE_DL_LDF = 15,
  FILE_REQ_LOAD_DL_LDF = 16,
  FILE_REQ_CAMERA_BMP = 17,
  FILE_REQ_CAMERA_JPG = 18,
  FILE_REQ_SAVE_DATASETS_CSV = 19,
  FILE_REQ_LOAD_DATASETS_CSV = 20,
  FILE_REQ_SAVE_XY_DATASETS_CSV = 21,
  FILE_REQ_LOAD_XY_DATASETS_CSV = 22,
  FILE_REQ_EXPORT_DL_CSV = 23,
  FILE_REQ_COPY_FILE = 28,
  FILE_REQ_LOAD_DL_CSV = 29,
  FILE_REQ_SAVE_SCR_JPG = 30,
  FILE_REQ_LOAD_JPG = 32,
  FILE_REQ_LOAD_ALARM_LOG = 34,
  FILE_REQ_RCP_GROUP_FILE = 35,
  FILE_REQ_DL_FILE = 36,
  FILE_REQ_MAKE_DATED_DIR = 37,
  FILE_REQ_XFER_BUF_A = 40,
  FILE_REQ_XFER_BUF_B = 41,
  FILE_REQ_XFER_42 = 42,
  FILE_REQ_XFER_FILE_OUT = 43,
  FILE_REQ_XFER_FILE_IN = 44,
  FILE_REQ_XFER_RCP_CSV_OUT = 45,
  FILE_REQ_XFER_RCP_CSV_IN = 46,
  FILE_REQ_OPEN_PDF = 47,
  FILE_REQ_LOAD_JPG_REC = 48,
  FILE_REQ_LOAD_OP_LOG = 49,
  FILE_REQ_EXPORT_HIST_TABLE = 53,
  FILE_REQ_OPEN_M4V = 54,
  FILE_REQ_OPEN_CSV_VIEW = 55,
  FILE_REQ_DELETE_FILE = 92,
};
constexpr uint32_t FILE_REQ_KIND_COUNT = 93;

// Status codes the handlers write (0 success).
enum FileReqStatus : int32_t {
  FILE_ST_OK = 0,
  FILE_ST_BUSY_OR_NO_RCP = -1,
  FILE_ST_DEF_SIZE = -2,
  FILE_ST_DEF = -3,
  FILE_ST_SELECT = -4,
  FILE_ST_DEF_BAD = -5,
  FILE_ST_READ_CHUNK = -6,
  FILE_ST_OPEN = -7,
  FILE_ST_CLOSE = -8,
  FILE_ST_READ = -9,
  FILE_ST_WRITE = -10,
  FILE_ST_NO_MEMORY = -11,
  FILE_ST_MISMATCH = -13,
  FILE_ST_COPY_ABORTED = -14,
  FILE_ST_NO_RCP = -15,
  FILE_ST_FOLDER = -16,
  FILE_ST_NO_PERIOD = -17,
  FILE_ST_NO_LOGGER = -18,
  FILE_ST_VIEWER = -20,
  FILE_ST_LAYER_FAILED = 0x8000,
};

// options bits
constexpr uint8_t FILE_OPT_QUIET = 0x01, FILE_OPT_FOLDER = 0x02, FILE_OPT_FOLDER_DELETE = 0x04,
                  FILE_OPT_WIDE_SOURCE = 0x08, FILE_OPT_DEFAULT_RCP_NAME = 0x10, FILE_OPT_NO_DRIVE = 0x20,
                  FILE_OPT_TIME_WINDOW = 0x40;

struct FileOpReq {
  uintptr_t msgId;          // 0: MSG_FILE_REQUEST
  intptr_t status;          // 1: 0 free, -1 under way, then the result
  uintptr_t kind;           // 2: FileReqKind
  uintptr_t sysWindowCode;  // 3: the code window 8012 was opened with; not read by the file task
  uintptr_t replyQueue;     // 4: the task that gets the record back
  char16_t* path;           // 5: FILE_REQ_PATH_CHARS characters
  const char16_t* ext;      // 6
  alignas(uintptr_t) uint16_t requester;  // 7: 1 file action, 2 macro, else key or system
  uint16_t requesterTag;
  void* actionRec;          // 8: the originating PanelActionRec (requesters 1 and 2)
  uintptr_t argNumber;      // 9
  uintptr_t argSource;      // 10
  uintptr_t argWidth;       // 11: its first byte is a macro load's data-set index (29, 34)
  uintptr_t argHeight;      // 12
  uintptr_t argExtraA;      // 13
  uintptr_t argExtraB;      // 14
  alignas(uintptr_t) uint8_t replyFlags;  // 15: bit 0 write the chosen path back
  uint8_t doneWriteFlag;
  uint16_t ackFlags;        // bit 0: the operator acknowledged the failure message
  const uint8_t* doneWriteDesc;  // 16: completion address descriptor
  uintptr_t doneWriteArg;   // 17: bits 16..31 the descriptor index, 65535 none
  const uint8_t* pathDest;  // 18: name write-back descriptor
  intptr_t pathDestMax;     // 19: its most characters (low 16 bits read)
  // 20: the two bytes the 32-bit record keeps beside a 16-bit width; here the width word is
  // pointer-wide, so they follow the record.
  alignas(uintptr_t) uint8_t cleared;  // the export layout of kind 4 (function keys), else 0
  uint8_t options;                     // FILE_OPT_*
};
static_assert(offsetof(FileOpReq, path) == 5 * sizeof(uintptr_t) && offsetof(FileOpReq, requester) == 7 * sizeof(uintptr_t));
static_assert(offsetof(FileOpReq, argNumber) == 9 * sizeof(uintptr_t) && offsetof(FileOpReq, argHeight) == 12 * sizeof(uintptr_t));
static_assert(offsetof(FileOpReq, replyFlags) == 15 * sizeof(uintptr_t) && offsetof(FileOpReq, ackFlags) == 15 * sizeof(uintptr_t) + 2);
static_assert(offsetof(FileOpReq, doneWriteDesc) == 16 * sizeof(uintptr_t) && offsetof(FileOpReq, pathDestMax) == 19 * sizeof(uintptr_t));
static_assert(offsetof(FileOpReq, cleared) == 20 * sizeof(uintptr_t) && sizeof(FileOpReq) == 21 * sizeof(uintptr_t));

// The upper half of doneWriteArg when no completion write follows.
constexpr uintptr_t FILE_REQ_NO_DONE_WRITE = uintptr_t(65535) << 16;
