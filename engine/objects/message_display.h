#pragma once
// The message display (type 40): one of n states chosen by a device value, shown as a picture
// with its label, as a label moving sideways or upwards (marquee), or as a multi-line text of
// the current language that scroll buttons or a bound scroll bar page through. States blink.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_records.h"

constexpr uint16_t OBJ_MESSAGE_DISPLAY = 40;
// The fixed part; the state records (12 bytes each) and the value table (16-bit each) follow.
constexpr size_t MESSAGE_DISPLAY_CONFIG_SIZE = 88, MESSAGE_STATE_REC_BYTES = 12;

enum MessageMode : uint8_t { MSG_MODE_PICTURE = 0, MSG_MODE_MARQUEE = 1, MSG_MODE_PAGED = 2 };
enum MarqueeDirection : uint8_t { MARQUEE_LEFT = 0, MARQUEE_RIGHT = 1, MARQUEE_UP = 2 };
constexpr uint8_t MSG_FLAG_VALUE_TABLE = 0x40, MSG_FLAG_BARE = 0x80;
constexpr uint16_t MSG_NO_STATE = 65535;

class MessageDisplayCfg : public FixedRec<MESSAGE_DISPLAY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Rect() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  PanelRect FrameRect() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint32_t FrameWord() const { return U32<36>(); }
  uint32_t ColourWord() const { return U32<40>(); }
  uint32_t SpareWord() const { return U32<44>(); }
  uint16_t StateCount() const { return U16<48>(); }
  uint8_t Flags() const { return U8<50>(); }
  uint8_t Selection() const { return U8<51>(); }
  uint8_t DataType() const { return U8<52>(); }
  uint8_t Mode() const { return U8<53>(); }
  uint8_t MarqueeTicks() const { return U8<54>(); }
  uint8_t LineGap() const { return U8<56>(); }
  uint8_t MarqueeStep() const { return U8<58>(); }
  uint8_t Direction() const { return U8<59>(); }
  PanelRect TextRect() const { return {I32<60>(), I32<64>(), I32<68>(), I32<72>()}; }
  uint16_t Label() const { return U16<76>(); }
  uint16_t VisibilityIndex() const { return U16<78>(); }
  uint16_t OwnIndex() const { return U16<80>(); }
  uint16_t LowestValue() const { return U16<82>(); }
  uint16_t HighestState() const { return U16<84>(); }  // less one
  uint8_t BitKind() const { return U8<86>(); }
  uint8_t Bit() const { return U8<87>(); }
};

struct MessageDisplayState {
  uint8_t value[4];  // as received
  uint16_t state;    // MSG_NO_STATE: undefined
  uint8_t tickCount;
  uint8_t firstValue;
  uint8_t visible;
  uint8_t blink;  // byte 4 of the state's label record
  uint8_t blinkHidden;
  uint8_t language;  // the language the text metrics belong to
  int32_t textOffset;
  int32_t position;
  const uint8_t* label;  // the state's label record
  int32_t textExtent;    // width sideways, height upwards
  int32_t firstLine;
  int32_t lineCount;
  const uint8_t* entry;  // the label's text of the current language
  const uint8_t* barCfg;
  uint8_t* barState;
  int32_t barIndex;
  int32_t linesPerPage;
  const uint8_t* valueTable;  // null without a table
  uint16_t tableEntries;      // the table's entries that lie within the configuration's image
  uint16_t states;            // the state records that lie within it
};

// Binary search of an ascending table of 16-bit little-endian values; MSG_NO_STATE when absent.
uint16_t FindStateByValue(const uint8_t* table, uint16_t count, uint32_t value);
// The state a delivered value selects (the value table, the bit condition or the selection kind).
uint16_t MessageStateOf(const uint8_t* cfg, const MessageDisplayState* st, const uint8_t value[4]);

void Init_MessageDisplay(const uint8_t* cfg, uint8_t* state);
void Draw_MessageDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_MessageDisplay(const uint8_t* cfg, uint8_t* state);
int32_t Notify_MessageDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_MessageDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Scroll_MessageDisplay(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
void BindScrollBar_MessageDisplay(const uint8_t* barCfg, uint8_t* barState);
int32_t SyncScrollBar_MessageDisplay(const uint8_t* cfg, uint8_t* state);
void DrawMarqueeLabel(const uint8_t* cfg, MessageDisplayState* st);
void DrawMarqueeLines(const uint8_t* cfg, MessageDisplayState* st);

void RegisterMessageDisplay();
