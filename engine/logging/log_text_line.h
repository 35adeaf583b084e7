#pragma once
// What the logged-alarms and operation-log text files share: the line builder, the field
// readers and the text buffer's flush.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/logging/data_sets.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_action_rec.h"
#include "file_req.h"
#include "engine/logging/text_fields.h"

namespace logtext {

inline constexpr char16_t kDigits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The line under construction; its room holds the worst line of the current project.
struct Line {
  std::u16string s;
  void Put(char16_t c) { s.push_back(c); }
  void Put(const char16_t* t) { s.append(t); }
  void Put(std::u16string_view t) { s.append(t); }
  void Sep() { s.push_back(char16_t(CsvSeparator ? CsvSeparator : ',')); }
  void Dec(uint32_t v) {
    const std::string d = std::to_string(v);
    s.append(d.begin(), d.end());
  }
  void Hex(uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) s.push_back(kDigits[(v >> (4 * i)) & 15]);
  }
  void Eol() { s.append(u"\r\n"); }
  // Copies into [out, end) or answers null.
  char16_t* To(char16_t* out, char16_t* end) const {
    if (!out || !end || end < out || size_t(end - out) < s.size()) return nullptr;
    std::copy(s.begin(), s.end(), out);
    return out + s.size();
  }
};


// Only 0-9, A-F and a-f decode; -1 otherwise.
int HexDigit(char16_t c);
// n hexadecimal digits at p (advanced); false when one does not decode.
bool Hex(const char16_t*& p, const char16_t* end, int n, uint32_t* v);
const char16_t* FindSep(const char16_t* p, const char16_t* end);
// Date (8 or 10 characters) and time (5 for format 0, else 8) fields; p stops after the time's separator.
bool ParseDateTime(const char16_t*& p, const char16_t* end, uint32_t df, uint32_t tf, uint8_t date[3], uint8_t time[3]);
// The line's CR within the budget, or null.
const char16_t* LineEnd(const char16_t* p, uint32_t budget);
// Writes [start, at) and rewinds at; false after a short write (the file is then closed).
bool Flush(FileHandle h, const char16_t* start, char16_t*& at);


struct Buf {
  std::unique_ptr<uint8_t[]> p;
  bool Get(size_t n) {
    p.reset(new (std::nothrow) uint8_t[n ? n : 1]);
    return p != nullptr;
  }
};
inline constexpr size_t kSysProgress = 223, kSysFileBusy = 228;
inline constexpr uint32_t kTextBufBytes = 65536;

// The action record of requesters 1 and 2, else null.
PanelActionRec* ActionOf(FileOpReq* req);
// Sets the status, reports a failure and posts the record back; 0.
int Finish(FileOpReq* req, intptr_t status);
// The progress word (system word 223) at done of total, 100 when there is nothing to do.
void SetFileProgress(uint64_t done, uint64_t total);
// Closes a file that failed on FileOperationTask; the status stays.
intptr_t CloseFailedFile(FileHandle h, intptr_t status);
uint32_t ReadMarker(const PanelActionRec* a);
// With sinceFlag an existing file is appended to (*append), else the file is created.
intptr_t OpenExportFile(const FileOpReq* req, bool sinceFlag, FileHandle* h, bool* append);
// The whole file as UTF-16 (progress up to 80).
intptr_t ReadWholeFile(const char16_t* path, std::u16string* text);
// The five header lines: BOM and name, "V1.0", the 12-character type line (its digits from
// character 7 into formats), an empty line and a title; 0, -9 or -13.
int HeaderLines(const char16_t*& p, const char16_t* end, std::u16string_view name, int digits, uint32_t formats[3]);
// Mails a written file when mail is configured (mail kind, logger index): read whole, the
// buffer goes to MailFile; a short read mails nothing.
void MailWrittenFile(const char16_t* path, int kind, int logger);
// The data set's record buffer (taken at its capacity, 1000 when 0), and its room in records.
uint8_t* TakeDataSetBuffer(DataSet& ds, uint32_t recSize);
uint32_t DataSetRoom(const DataSet& ds, uint32_t recSize);

}  // namespace logtext
