#pragma once
// Macro file commands: the handle record macros keep in panel words, the path texts they
// name, and the panel's single open CSV file that the CSV field commands read.
#include <cstddef>
#include <cstdint>

#include "engine/logging/file_access.h"

// The handle record, byte for byte in 46 word cells. The handle word holds an id of the
// engine's handle table (macro files only), never a file of another owner.
struct McrFileRec {
  uint32_t handle;  // 0 = not open
  uint32_t size;    // after opening, grown by every full write
  char path[84];    // the open command's path, NUL-terminated
};
static_assert(sizeof(McrFileRec) == 92);
constexpr size_t MCR_FILE_REC_WORDS = sizeof(McrFileRec) / 2;
constexpr size_t MCR_PATH_CHARS = 80;

// The task that runs the current macro, for the file calls: 0 MainTask's synchronous run,
// 1 PanelTask's, 2 MacroTask.
uint32_t McrRunningTask();

// A path text operand: its NUL within 80 bytes, every byte below 128; widened one character
// per byte. false: an invalid path.
bool McrPathText(uint8_t kind, uint32_t mod, uint32_t addr, char16_t wide[MCR_PATH_CHARS], char narrow[MCR_PATH_CHARS]);

// The handle record an operand names (false when it has not the record's 46 cells).
bool ReadMcrFileRec(uint8_t kind, uint32_t mod, uint32_t addr, McrFileRec* rec);
// The file layer's handle a record's handle word names; 0 for an unknown id.
FileHandle McrFileOf(uint32_t id);

// The CSV reader: a new file opened by mode 5 (the reader starts empty).
void CsvReaderOpened(FileHandle h, uint32_t size);

// The extension text a delete-by-type request carries, when `value` is one of the command's own
// extension texts; null for any other value (a number taken from a system word).
const char* DeleteFilesExtText(uintptr_t value);
// The delete-by-type command's extension text of a type word; null for an unknown type.
const char* DeleteFilesExtOfType(uint16_t type);

void InstallFileCommands();
void InstallCsvCommands();
