#pragma once
// The operation-log text file: written from the operation log with the texts of the
// operation-log definition, and read back into an operation-log data set.
#include <cstdint>

#include "file_req.h"

struct OpLogLayout {
  uint32_t version;
  uint8_t dateFormat, timeFormat;
  uint16_t textCount;
  const uint8_t* textOffsets;  // textCount 32-bit byte offsets into the text area
  uint32_t textAreaSize;
  const uint8_t* texts;
};

// 0, or -1 when the definition's markers or sizes do not hold.
int ParseOpLogDef(const uint8_t* def, uint32_t size, OpLogLayout* out);
// One record line (nothing for a record whose source type is 65535); null when it does not fit.
char16_t* FormatOpLogLine(const OpLogLayout& layout, const uint8_t* rec, char16_t* out, char16_t* end, int full);
// The value text of a record into out (room for 60 characters); returns its end.
char16_t* FormatOpLogValue(char16_t* out, const uint8_t* rec);
int ParseOpLogLines(const char16_t* text, uint32_t budget, uint32_t lines, uint8_t* first, uint32_t dateFormat,
                    uint32_t timeFormat, uint32_t* used = nullptr);

int ExportOpLog_FileTsk(FileOpReq* req);
int LoadOpLog_FileTsk(FileOpReq* req);
void InstallOpLogTextHandlers();
