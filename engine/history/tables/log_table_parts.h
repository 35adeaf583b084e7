#pragma once
// What the data-log and operation-log tables share: scrolling and bars, the frame, header,
// date and time cells and grid lines. `oldest`: the table runs oldest first (rows towards
// newer records, commands and bar positions as the history data table's oldest-first order).
#include <cstdint>

#include "engine/history/tables/log_tables.h"

constexpr uint32_t LOG_TABLE_CELL = 64;
// Rows drawn at most, whatever the area.
constexpr int64_t kMaxRows = 1024;

// A text to draw: the count, then the codes and a closing 0.
struct LogTableText {
  uint16_t u[LOG_TABLE_CELL + 2];
  uint32_t Count() const { return u[0]; }
  void Set(const char16_t* s, uint32_t n);
  void Clear() { u[0] = u[1] = 0; }
};

struct LogTableDraw {
  int32_t ox, oy;  // the screen's origin
  uint32_t lang;
  uint32_t font;  // the current language's font
  int32_t L, T, R, B;
  int32_t Col(int32_t x, const LogTableState* st) const;
};

void LogTableInit(const LogTableCfg& c, LogTableState* st);
uint32_t LogTableHomeTop(uint32_t count, uint32_t rows, bool oldest);
// A new count: the top moves on with new records (both orders), within the records.
void LogTableFollow(const LogTableCfg& c, LogTableState* st, uint32_t n, bool oldest);
int32_t LogTableVisibility(const LogTableCfg& c, LogTableState* st, uint32_t event, const void* data, uint32_t len);
void LogTableScroll(const LogTableCfg& c, LogTableState* st, int32_t command, int32_t value, bool oldest);
void LogTablePlaceVBar(const LogTableCfg& c, LogTableState* st, bool redraw, bool oldest);
void LogTableRedrawBar(int32_t index);
int32_t LogTableSync(const LogTableCfg& c, LogTableState* st, bool oldest);
// Binds the bar to the table that the bar names: `cfg` and `state` are the table's, `records`
// the source's count.
void LogTableBind(const LogTableCfg& c, LogTableState* st, const uint8_t* barCfg, uint8_t* barState, uint32_t records,
                  bool oldest);

// Frame on flag 2; true when the content is to be drawn (flag 8, visible). Fills `d`, saves
// and sets the clip, fills the area and draws the header.
bool LogTableBegin(const LogTableCfg& c, const LogTableState* st, uint32_t flags, LogTableDraw* d);
// The first row's y.
int32_t LogTableFirstRowY(const LogTableCfg& c);
// A row's fill, date and time (BCD bytes of the record), in the date colour.
void LogTableRowFill(const LogTableCfg& c, const LogTableDraw& d, int32_t y);
void LogTableDateTime(const LogTableCfg& c, const LogTableState* st, const LogTableDraw& d, int32_t y,
                      const uint8_t* bcdDate, const uint8_t* bcdTime);
// Draws text at x of a row, within the area; returns the x just past it.
int32_t LogTableCell(const LogTableDraw& d, LogTableText& t, int32_t x, int32_t y, int32_t h, uint32_t font,
                     uint16_t colour);
void LogTableRowEnd(const LogTableCfg& c, const LogTableDraw& d, int32_t y);
// Vertical grid lines and the clip restored.
void LogTableEnd(const LogTableCfg& c, const LogTableState* st, const LogTableDraw& d);
// A counted text (16-bit count, then the characters) at an image-base offset, false when it is
// not wholly inside the project.
bool LogTableImageText(uint64_t offset, LogTableText& t);
