#pragma once
// The function keys' file codes: they fill the shared file request and post it to
// FileOperationTask, or first let the operator pick a file or folder through DialogTask, and
// write the dialog's answer back to a device. Everything runs on PanelTask's thread; the
// request, the dialog records and the name buffers are static and reused.
#include <cstddef>
#include <cstdint>

#include "file_req.h"

struct ScrRec;

// Configuration bytes of a function key that the file codes read.
namespace fkcfg {
constexpr size_t kCode = 0x20, kOption = 0x24, kFlags = 0x26, kParam1 = 0x28, kFileOptions = 0x29,
                 kResultDesc = 0x2a, kByte2b = 0x2b, kText = 0x2c, kFilterChars = 0x2c, kNameDesc = 0x34,
                 kNameMax = 0x36, kOwnIndex = 0x3e, kTextFormat = 0x47, kMacro = 0x4c, kLinked = 0x52,
                 kDoneWrite = 0x54, kDoneDesc = 0x56;
constexpr size_t kMinSize = 0x58;
constexpr uint16_t kFlagWriteValue = 0x0004, kFlagLog = 0x0008;
// File options (byte 0x29).
constexpr uint8_t kOptDialog = 0x01, kOptBit1 = 0x02, kOptNameFromDevice = 0x04, kOptWriteBack = 0x10;
}  // namespace fkcfg

// One row of the per-code table. ext/filter null: the text format of byte 0x47 chooses
// ".csv"/"*.CSV" or ".txt"/"*.TXT". Code 118 takes both from the configured name.
struct FkFileRow {
  uint8_t code;
  uint8_t kind;
  bool derive;
  const char16_t* ext;
  const char16_t* filter;
  uint16_t check;
  uint16_t dialogKind;  // 65535: the code never opens the file dialog
};
// The row of a file code, null for codes that are not plain file requests.
const FkFileRow* FkFileRowOf(uint8_t code);

// The file request of a code of the table: 1 started (posted or handed to the file dialog),
// 0 refused.
int StartFileReqByCode_FuncKey(const uint8_t* cfg, uint8_t code);
int StartFileReq_FuncKey(const uint8_t* cfg, uint32_t kind, int derive, const char16_t* ext, uint16_t check,
                         uint16_t dialogKind, const char16_t* filter);
// Posts the request after the file dialog answered: 1 posted, 0 refused.
int PostFileTaskRequest();

// The extension ("." and three characters, or ".*") and filter ("*.xxx" or "*.*") of a name.
void SetFileExtFilter(const char16_t* name);
const char16_t* FkNameExt();
const char16_t* FkNameFilter();

// The file dialog of codes 14 and 124: 0 opened, -1 nothing opened (unknown sub-code, a CSV
// file already open).
int FileDialog_FuncKey(const uint8_t* cfg);
// The filter the dialog of codes 14/124 would use ("*" and up to five more characters).
const char16_t* FkDialogFilter(const uint8_t* cfg);

void OpenFileDlg(uint16_t kind, const char16_t* filter, uint8_t option, const char16_t* defaultName);
int OpenFileDlg_FuncKey(const uint8_t* cfg, uint16_t kind, const char16_t* filter);
void RequestBrowseFolder();
void RequestBrowseFolderIfFree();
void PostDateTimeDlgRequest(uint32_t value);
// DialogTask's answer to a function key's dialog: 0 written, -1 not handled.
int WriteFileDlgResult_FuncKey(const uint8_t* cfg, uint8_t* state);
// Code 15: 1 posted, 0 refused.
int RequestRcpBlockFileOp(uint32_t number);

// The device words of screen r's descriptor `index` in panel memory (null when the
// descriptor names another device or lies outside), and how many words follow.
uint16_t* FkPanelWords(const ScrRec* r, uint16_t index, size_t* count);

// The project text at `offset` of the text pool, cut to `room` characters with the NUL; false
// when it lies outside the project.
bool FkConfiguredName(uint32_t offset, char16_t* out, size_t room);

// The function keys' shared request record and the dialog records (tests and PanelTask).
FileOpReq& FuncKeyFileReq();
void* FkFileDlgRecord();
void* FkFolderRecord();
void* FkDateDlgRecord();
