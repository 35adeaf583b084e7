#pragma once
// The drop-down user list (type 86): the panel's users as "name (n)" entries. Style 0 is an
// open list that scrolls; styles 1-3 are a box showing the selected user, 1 and 3 with an
// arrow button that opens the engine's popup list. A pick puts the name into the login
// window's buffer, or asks for the login window for that user; the device value selects.
#include <cstddef>
#include <cstdint>

#include "engine/core/rect_algebra.h"
#include "engine/core/scr_records.h"
#include "engine/core/triggers.h"

constexpr size_t USER_LIST_CONFIG_SIZE = 144;
constexpr int USER_LIST_ROWS = 32;
// A row of the entry texts: 20 name characters, " (32)" and the zero.
constexpr size_t USER_LIST_ROW_CHARS = 26;
constexpr uint16_t USER_LIST_NONE = 65535;
enum UserListStyle : uint8_t { ULIST_OPEN = 0, ULIST_ARROW = 1, ULIST_BOX = 2, ULIST_LOGIN_BOX = 3 };
constexpr uint8_t ULIST_OPT_BITMAP_FONT = 0x01, ULIST_OPT_INTERLOCK_MARK = 0x20;

class UserListCfg : public FixedRec<USER_LIST_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Rect() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  PanelRect Box() const { return {I32<20>(), I32<24>(), I32<28>(), I32<32>()}; }
  uint32_t FrameWord() const { return U32<36>(); }
  uint32_t ColourWord() const { return U32<40>(); }
  uint32_t SpareWord() const { return U32<44>(); }
  int32_t TextY() const { return I32<48>(); }
  uint8_t Style() const { return U8<52>(); }
  uint8_t Options() const { return U8<53>(); }
  uint8_t FontSize() const { return U8<54>(); }
  uint16_t OwnIndex() const { return U16<58>(); }
  uint16_t EntryChars() const { return U16<62>(); }
  PanelRect TextArea() const { return {I32<64>(), I32<68>(), I32<72>(), I32<76>()}; }
  uint16_t EnableIndex() const { return U16<80>(); }
  uint16_t VisibilityIndex() const { return U16<82>(); }
  uint16_t Font() const { return U16<84>(); }
  uint16_t TextColour() const { return U16<86>(); }
  uint16_t Background() const { return U16<88>(); }
  uint16_t RowHeight() const { return U16<90>(); }
  PanelRect Arrow() const { return {I32<92>(), I32<96>(), I32<100>(), I32<104>()}; }
  uint32_t ArrowFrameWord() const { return U32<108>(); }
  uint32_t ArrowColourWord() const { return U32<112>(); }
  uint32_t ArrowSpareWord() const { return U32<116>(); }
};

enum UserListPress : uint8_t { ULIST_PRESS_NONE = 0, ULIST_PRESS_ROW = 1, ULIST_PRESS_ARROW = 2 };

struct UserListState {
  uint8_t visible;
  uint8_t pressKind;  // UserListPress
  uint8_t boxPressed;
  uint8_t entries;
  EnableState enable;
  uint8_t waiting;   // 1 until the first data
  uint8_t unread;    // set at Init (255 or 127), not read
  uint8_t haveLast;  // the last data counts (a pick outside the login window forgets it)
  uint16_t lastData;
  const uint8_t* barCfg;
  uint8_t* barState;
  uint16_t selection;  // style 0 the row, other styles the user index; USER_LIST_NONE
  uint16_t firstRow;
  uint16_t* map;       // the entry map below
  char16_t text[USER_LIST_ROWS][USER_LIST_ROW_CHARS];
  uint16_t entryMap[USER_LIST_ROWS];
};

void Init_DropDownList(const uint8_t* cfg, uint8_t* state);
void Draw_DropDownList(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_DropDownList(const uint8_t* cfg, uint8_t* state);
int32_t Notify_DropDownList(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
int32_t Tick_DropDownList(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetTouchRect_DropDownList(const uint8_t* cfg, uint8_t* state);
int32_t TouchDown_DropDownList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchUp_DropDownList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
int32_t TouchMove_DropDownList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state);
void Scroll_DropDownList(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg);
void BindScrollBar_DropDownList(const uint8_t* barCfg, uint8_t* barState);

// The list's entries from the user table (style 0): in-use entries with a name, index order.
void BuildUserList(const uint8_t* cfg, UserListState* st);
// The user index a pick chose for the login window (-1 none).
int LoginListChoice();

void RegisterDropDownList();
