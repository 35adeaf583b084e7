#pragma once
// The station table (type 18): the stations of one device link, a row each, with two switch
// buttons over bits 0x40 and 0x20 of the station's status byte and, on a link with a list of
// addressed stations, two number cells and an IPv4 cell edited through the keypad. The link's
// station data belongs to the engine; the link task reads the status bytes on its own thread.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_records.h"

constexpr size_t STATION_TABLE_CONFIG_SIZE = 232, STATION_ROW_REC_BYTES = 12, STATION_COLUMN_REC_BYTES = 12;
constexpr size_t STATION_REC_BYTES = 20;  // a station record of a kind-1 link
constexpr uint16_t STATION_OPT_NUMBER1 = 0x0001, STATION_OPT_NUMBER2 = 0x0002, STATION_OPT_IPV4 = 0x0004,
                   STATION_OPT_VGRID = 0x0080, STATION_OPT_HGRID = 0x0100;
constexpr uint8_t STATION_FLAG_SWITCH1 = 0x40, STATION_FLAG_SWITCH2 = 0x20;

// Touched cell kinds.
enum StationCellKind : uint16_t {
  STATION_CELL_NONE = 0, STATION_CELL_SWITCH1 = 2, STATION_CELL_SWITCH2 = 3, STATION_CELL_NUMBER1 = 4,
  STATION_CELL_NUMBER2 = 5, STATION_CELL_IPV4 = 6
};
// Columns in the order of the column records.
enum StationColumn : int { STC_LABEL, STC_STATION, STC_SWITCH1, STC_SWITCH2, STC_NUMBER1, STC_NUMBER2, STC_IPV4 };

class StationTableCfg : public FixedRec<STATION_TABLE_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Rect() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  uint32_t FrameWord() const { return U32<20>(); }
  uint32_t ColourWord() const { return U32<24>(); }
  uint32_t SpareWord() const { return U32<28>(); }
  PanelRect Area() const { return {I32<32>(), I32<36>(), I32<40>(), I32<44>()}; }
  uint16_t Background() const { return U16<48>(); }
  uint16_t GridColour() const { return U16<50>(); }
  uint16_t TextColour() const { return U16<52>(); }
  uint16_t Options() const { return U16<54>(); }
  uint32_t FontList() const { return U32<56>(); }
  uint8_t TextOffset() const { return U8<64>(); }
  uint8_t Link() const { return U8<65>(); }
  uint16_t RowCount() const { return U16<66>(); }
  uint16_t OwnIndex() const { return U16<68>(); }
  uint16_t VisibilityIndex() const { return U16<70>(); }
  uint16_t HeaderTextColour() const { return U16<72>(); }
  uint16_t HeaderBackground() const { return U16<74>(); }
  uint16_t HeaderTextY() const { return U16<76>(); }
  uint16_t HeaderHeight() const { return U16<78>(); }
  uint16_t RowHeight() const { return U16<80>(); }
  uint8_t VisibleRows() const { return U8<82>(); }
  // Touch ranges: 0 switch 1, 1 switch 2, 2 number 1, 3 number 2, 4 IPv4.
  int32_t TouchLeft(int i) const { return Field(92 + 8 * i); }
  int32_t TouchRight(int i) const { return Field(96 + 8 * i); }
  int32_t ColumnX(int column) const { return int16_t(Field16(132 + STATION_COLUMN_REC_BYTES * column)); }
  uint32_t HeaderText(int column) const { return uint32_t(Field(140 + STATION_COLUMN_REC_BYTES * column)); }
  uint32_t SetText() const { return U32<220>(); }
  uint32_t ClearText() const { return U32<228>(); }

 private:
  int32_t Field(size_t off) const;
  uint16_t Field16(size_t off) const;
};

struct StationTableState {
  uint8_t visible;
  uint8_t pressed;
  int32_t firstRow;
  uint16_t touchedRow;
  uint16_t touchedKind;  // StationCellKind
  const uint8_t* vbarCfg;
  uint8_t* vbarState;
  const uint8_t* hbarCfg;
  uint8_t* hbarState;
  uint16_t rows;  // the row records that lie within the project image
};

void Init_StationTable(const uint8_t* cfg, uint8_t* state);
void Draw_StationTable(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_StationTable(const uint8_t* cfg, uint8_t* state);
int32_t Notify_StationTable(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
const PanelRect* GetTouchRect_StationTable(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_StationTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_StationTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_StationTable(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_StationTable(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
void BindScrollBar_StationTable(const uint8_t* barCfg, uint8_t* barState);

// The station a row stands for: the row on a kind-1 link, else the row record's station.
uint16_t StationOfRow(const uint8_t* cfg, const StationTableState* st, uint16_t row);

void RegisterStationTable();
