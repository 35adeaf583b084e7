/*
 * Draws a list of panel users and handles touches, scrolling and device data for it, either as an
 * open list or as a box showing one user. RegisterDropDownList hands the handlers to the object
 * dispatcher; they share one UserListState per object, which Init must clear first and
 * BuildUserList fills from the user table under its lock. A device value sets the selection, while
 * a touch is recorded on press and acted on at release, ending in a popup, a name written to the
 * login buffer or a posted login request. The scroll position is kept in rows but passed to a
 * bound scroll bar in pixels.
 */
#include "engine/objects/user_list.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/msg_post.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/core/sys_area.h"
#include "engine/core/user_table.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/obj_frame.h"
#include "engine/text/shape_library.h"
#include "kernel_services.h"
#include "msg_id.h"

namespace {

// kDrawFrame holds two bits and kDrawBorderOnly is one of them, so a test against kDrawFrame also
// passes when only the border bit is set.
constexpr uint32_t kDrawFrame = 0x6, kDrawText = 0x8, kDrawBorderOnly = 0x4, kBarRedraw = 0x1100F;
constexpr uint8_t kCmdTop = 0, kCmdPageUp = 1, kCmdLineUp = 2, kCmdLineDown = 3, kCmdPageDown = 4, kCmdBottom = 5,
                  kCmdSet = 10;
constexpr uint8_t kScrCmdLoginBox = 3, kScrCmdLoginFor = 10;
constexpr uint32_t kEventRebuild = 53;
constexpr size_t kLoginWindowWord = 44;  // system settings: the login window's screen

// The arrow of the box: a 13 x 7 triangle pointing down, one bit a pixel, rows of 16 bits.
struct ArrowPic {
  uint8_t head[8];
  uint8_t rows[7][2];
};
constexpr ArrowPic kArrow = {{1, 0, 0, 0, 13, 0, 7, 0},
                             {{0xFF, 0xF8}, {0x7F, 0xF0}, {0x3F, 0xE0}, {0x1F, 0xC0}, {0x0F, 0x80}, {0x07, 0x00},
                              {0x02, 0x00}}};
// The drawing call gets only a pointer to head, so the rows must follow it without padding: 8 + 7
// * 2 = 22 bytes.
static_assert(sizeof(ArrowPic) == 22);

// The engine's chosen-user word: the user index a pick chose for the login window.
std::atomic<int> gChosenUser{-1};

// MSG_SCR_CMD sub-code 10 stays the sender's record; sub-code 3 comes from the pool (the
// screen command frees it).
IdleScrMsg gLoginFor{MSG_SCR_CMD, 0, kScrCmdLoginFor, 0};

UserListState* St(uint8_t* s) { return reinterpret_cast<UserListState*>(s); }

// The count includes the terminating zero: a configured 10 leaves 9 visible characters, and
// anything above USER_LIST_ROW_CHARS is held to the size of a text row.
size_t RowChars(const UserListCfg& c) { return std::min<size_t>(c.EntryChars(), USER_LIST_ROW_CHARS); }

// The entry text of user u ("name (n)"), cut to `room` characters and terminated.
size_t EntryText(int u, char16_t* out, size_t room) {
  // With no room there is not even space for the zero, so out stays untouched.
  if (room == 0) return 0;
  // One element longer than a stored name and zeroed, so a name that fills all its characters
  // still ends in a zero.
  char16_t name[utab::kNameChars + 1] = {};
  {
    std::lock_guard<std::mutex> l(UserTableLock());
    // The name is copied out under the lock and formatted after it is released, which keeps the
    // lock short.
    std::memcpy(name, UserTableBlock + utab::kNames + size_t(u) * utab::kNameBytes, utab::kNameBytes);
  }
  char number[8];
  // The shown number is one above the index: user 4 named ANNA gives "ANNA (5)".
  const int k = std::snprintf(number, sizeof number, " (%d)", u + 1);
  size_t n = 0;
  // n + 1 < room reserves the last place for the zero. With room 6, "ANNA (5)" is cut to "ANNA "
  // and the zero, so a long name can push out the number.
  for (size_t i = 0; i < utab::kNameChars && name[i] && n + 1 < room; ++i) out[n++] = name[i];
  for (int i = 0; i < k && n + 1 < room; ++i) out[n++] = char16_t(number[i]);
  out[n] = 0;
  return n;
}

// Both conditions are read under one lock, so the enabled flag and the name's first character
// belong to the same moment.
bool UserInUse(int u) {
  std::lock_guard<std::mutex> l(UserTableLock());
  char16_t first;
  std::memcpy(&first, UserTableBlock + utab::kNames + size_t(u) * utab::kNameBytes, 2);
  return UserTableBlock[utab::kEnabled + size_t(u)] != 0 && first != 0;
}

int32_t ListHeight(const UserListCfg& c) {
  const PanelRect a = c.TextArea();
  // Both edges belong to the area, hence the + 1: top 100 and bottom 199 are 100 lines.
  return a.bottom - a.top + 1;
}
// Counts whole rows only: 100 lines with rows of 30 give 3, although drawing also shows the cut
// fourth row. A row height of 0 gives 0 instead of a division by zero.
int32_t VisibleRows(const UserListCfg& c) { return c.RowHeight() ? ListHeight(c) / c.RowHeight() : 0; }

void PlaceBar(const UserListCfg& c, UserListState* st, bool redraw) {
  if (!st->barCfg) return;
  // The bar works in pixels: first row 3 with rows of 20 is position 60. kCmdSet in the scroll
  // handler divides by the same height to get back to the row.
  SetScrollBarPos(st->barCfg, st->barState, int32_t(st->firstRow) * c.RowHeight());
  if (redraw)
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(st->barCfg).OwnIndex(), kBarRedraw);
}

void Redraw(const UserListCfg& c, uint32_t flags) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.OwnIndex(), flags);
}

// A text of the list at (x, y), screen-relative.
void DrawEntry(const UserListCfg& c, int32_t x, int32_t y, const char16_t* text, uint16_t colour) {
  // The text calls take a counted string: element 0 holds the length and the characters start at
  // element 1, so "AB" becomes 2, 'A', 'B'.
  uint16_t codes[1 + USER_LIST_ROW_CHARS] = {};
  size_t n = 0;
  while (n < USER_LIST_ROW_CHARS && text[n]) codes[1 + n] = uint16_t(text[n]), ++n;
  codes[0] = uint16_t(n);
  if (n == 0) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The DrawTextAt branches pass x and y as screen-relative, while the glib branch has to add the
  // screen origin itself. Adding it in the wrong branch would shift text on any screen whose
  // origin is not 0, 0.
  if (c.Options() & ULIST_OPT_BITMAP_FONT) {
    // The built-in bitmap font of the configured size (ids below 8).
    DrawTextAt(x, y, codes, c.FontSize(), colour);
  } else if (glib::IsUsingPtrn4AsciiStr()) {
    DrawTextAt(x, y, codes, c.Font(), colour);
  } else {
    glib::SetColor(colour);
    glib::DrawTtText4Win_H(ox + x, oy + y, codes, 0, 1, c.Font());
  }
}

void ClearArea(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::ClearRectangle(l + ox, t + oy, r + ox, b + oy, colour);
}

// Narrows the current clip rectangle, so callers bracket it with SaveClipRect and RestoreClipRect;
// otherwise the narrowing would carry over to later drawing.
void ClipToArea(const PanelRect& a) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::IntersectClipRect(a.left + ox, a.top + oy, a.right + ox, a.bottom + oy);
}

void DrawOpenList(const UserListCfg& c, UserListState* st, uint32_t flags) {
  const PanelRect b = c.Box(), a = c.TextArea();
  if (flags & (kDrawFrame | kDrawText))
    DrawObjFrame(b.left, b.top, b.right, b.bottom, c.FrameWord(), c.ColourWord(), c.SpareWord(),
                 uint32_t(c.Background()) << 16, 0, flags);
  // Until the first device value arrives only the frame is drawn. This exit must stay above
  // SaveClipRect, or the saved clip would not be restored.
  if (!(flags & kDrawText) || st->waiting || c.RowHeight() == 0) return;
  glib::SaveClipRect();
  ClipToArea(a);
  const size_t chars = RowChars(c);
  int32_t y = a.top;
  // The loop runs while a row's top edge is still inside the area, so the last row may stick out
  // below; the clip cuts it off.
  for (uint16_t row = st->firstRow; row < st->entries && y <= a.bottom; ++row, y += c.RowHeight()) {
    const bool selected = row == st->selection;
    // The selected row is shown by swapping text and background colour.
    const uint16_t bk = selected ? c.TextColour() : c.Background(), fg = selected ? c.Background() : c.TextColour();
    ClearArea(a.left, y, a.right, y + c.RowHeight() - 1, bk);
    if (chars) DrawEntry(c, a.left + 4, y, st->text[row], fg);
  }
  // Fills what is left under the last entry, so rows from a longer list or another scroll position
  // do not remain on the screen.
  if (y <= a.bottom) ClearArea(a.left, y, a.right, a.bottom, c.Background());
  glib::RestoreClipRect();
}

void DrawBox(const UserListCfg& c, UserListState* st, uint32_t flags) {
  const PanelRect b = c.Box(), a = c.TextArea();
  const bool pressed = st->boxPressed != 0;
  if (flags & kDrawFrame) {
    DrawObjFrame(b.left, b.top, b.right, b.bottom, c.FrameWord(), c.ColourWord(), c.SpareWord(),
                 uint32_t(pressed ? c.TextColour() : c.Background()) << 16, 0, flags);
    if (c.Style() == ULIST_ARROW || c.Style() == ULIST_LOGIN_BOX) {
      const PanelRect r = c.Arrow();
      DrawObjFrame(r.left, r.top, r.right, r.bottom, c.ArrowFrameWord(), c.ArrowColourWord(), c.ArrowSpareWord(),
                   c.ArrowColourWord() & 0xFFFF0000u, 0, flags | (st->pressKind == ULIST_PRESS_ARROW ? 0x10 : 0));
      int32_t ox, oy;
      GetScrOrigin(&ox, &oy);
      const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      glib::SetColor(0x0000);
      glib::SetBkColor(0xFFFF);
      // Offsets 6 and 3 centre the 13 x 7 picture: it covers cx - 6 to cx + 6 and cy - 3 to cy +
      // 3.
      glib::DrawBwPic(ox + cx - 6, oy + cy - 3, kArrow.head, 0);
    }
  }
  if (!(flags & kDrawText) || st->waiting) return;
  glib::SaveClipRect();
  ClipToArea(a);
  const uint16_t bk = pressed ? c.TextColour() : c.Background(), fg = pressed ? c.Background() : c.TextColour();
  // When the border bit is set the text area is not cleared here, and the text goes on top of what
  // is already there.
  if (!(flags & kDrawBorderOnly)) ClearArea(a.left, a.top, a.right, a.bottom, bk);
  // In the box styles the selection is a user index, so it goes straight to EntryText without the
  // row map. USER_LIST_NONE fails this test and leaves the box empty.
  if (st->selection < utab::kEntries) {
    char16_t text[USER_LIST_ROW_CHARS];
    EntryText(st->selection, text, USER_LIST_ROW_CHARS);
    DrawEntry(c, a.left + 4, c.Style() == ULIST_BOX ? c.TextY() : a.top, text, fg);
  }
  glib::RestoreClipRect();
}

// The screen the touch belongs to is the login window, or a window shown inside it.
bool OnLoginWindow() {
  const uint16_t login = Sys16(kLoginWindowWord);
  if (!login) return false;
  // Starts at the current screen and follows the owner links, so a window opened from the login
  // window counts as well.
  for (const ScrRec* r = GetCurScrRec(); r; r = r->owner)
    if (r->number == login) return true;
  return false;
}

bool PostToPanel(void* rec) {
  if (!KernelServices.msgQueues || !KernelServices.postMsg) return false;
  MsgQueueBlk* q = KernelServices.msgQueues[PANEL_TASK_ID];
  return q && KernelServices.postMsg(q, rec) == KN_POST_STORED;
}

// PanelTask posts to its own queue: while the queue is full it serves it, so that the post
// can be taken; the engine's stop ends the tries.
bool PostScrCmdToSelf(void* rec) {
  // False means the record was not queued and still belongs to the caller, which has to free it or
  // release its in-flight mark.
  while (!PostToPanel(rec)) {
    if (CollectPendingMsgs(0, -1, nullptr, 0) < 0) return false;
    PostSleep(50);
  }
  return true;
}

void AskLogin(uint8_t subCode) {
  if (subCode == kScrCmdLoginFor) {
    // The exchange claims the static record in one step, so it cannot be queued twice. Dropping
    // the second request loses no pick, because TouchUp stores the chosen user before it calls
    // here.
    std::atomic_ref<uint8_t> inFlight(gLoginFor.inFlight);
    if (inFlight.exchange(1)) return;  // one request out already asks for the window
    // A failed post must give the claim back, or every later request would be dropped as a
    // duplicate.
    if (!PostScrCmdToSelf(&gLoginFor)) inFlight.store(0);
    return;
  }
  auto* rec = static_cast<IdleScrMsg*>(KernelServices.getMem ? KernelServices.getMem(sizeof(IdleScrMsg)) : nullptr);
  if (!rec) return;
  *rec = IdleScrMsg{MSG_SCR_CMD, 0, subCode, 0};
  if (!PostScrCmdToSelf(rec) && KernelServices.freeMem) KernelServices.freeMem(rec);
}

// Style 0: the row of user u scrolled into view and the bar set.
void SelectUser(const UserListCfg& c, UserListState* st, int u) {
  // If the user has no row in the list, the selection stays empty and the scroll position is left
  // as it was.
  st->selection = USER_LIST_NONE;
  for (uint16_t row = 0; row < st->entries; ++row)
    if (st->map[row] == u) st->selection = row;
  if (st->selection == USER_LIST_NONE) return;
  // At least one row is assumed, so the arithmetic below also holds when the area is lower than a
  // row.
  const int32_t v = std::max<int32_t>(VisibleRows(c), 1);
  if (st->selection < st->firstRow) st->firstRow = st->selection;
  // Scrolls just far enough to make the row the last visible one: with 5 visible rows from row 0,
  // selecting row 7 gives first row 3, showing rows 3 to 7.
  if (int32_t(st->selection) > int32_t(st->firstRow) + v - 1) st->firstRow = uint16_t(st->selection - v + 1);
  PlaceBar(c, st, true);
}

}  // namespace

// Returns the latest pick from an atomic, so no lock is needed. Reading does not reset it: the
// value stays until the next pick, and is -1 before the first.
int LoginListChoice() { return gChosenUser.load(); }

void BuildUserList(const uint8_t* cfg, UserListState* st) {
  const UserListCfg c(cfg);
  const size_t chars = RowChars(c);
  st->entries = 0;
  st->map = st->entryMap;
  // Rows are packed while the map keeps the real index: with only users 0 and 3 in use, rows 0 and
  // 1 map to 0 and 3. Code that starts from a row must go through the map to reach the user table.
  for (int u = 0; u < utab::kEntries; ++u) {
    if (!UserInUse(u)) continue;
    // Each entry is cut to its row: the configured characters, the zero among them.
    std::fill(std::begin(st->text[st->entries]), std::end(st->text[st->entries]), u'\0');
    EntryText(u, st->text[st->entries], chars);
    st->entryMap[st->entries++] = uint16_t(u);
  }
}

void Init_DropDownList(const uint8_t* cfg, uint8_t* state) {
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  std::memset(st, 0, sizeof *st);
  st->selection = USER_LIST_NONE;
  st->waiting = 1;
  st->unread = (c.Options() & 0x80) ? 255 : 127;
  st->map = st->entryMap;
  // Must come after the memset, which would wipe the entries. The box styles need no entries here,
  // since they format the selected user's text on each draw.
  if (c.Style() == ULIST_OPEN) BuildUserList(cfg, st);
  st->visible = InitVisibility(c.VisibilityIndex());
  InitEnable(c.EnableIndex(), &st->enable);
}

void Draw_DropDownList(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  if (!st->visible) return;
  if (c.Style() == ULIST_OPEN)
    DrawOpenList(c, st, flags);
  else
    DrawBox(c, st, flags);
  if (!st->enable.enabled && (c.Options() & ULIST_OPT_INTERLOCK_MARK)) {
    const PanelRect b = c.Box();
    DrawInterlockMark(b.left, b.top, b.right, b.bottom);
  }
}

const PanelRect* GetRect_DropDownList(const uint8_t* cfg, uint8_t*) {
  // Returns a pointer into the configuration record itself, at Box() for style 2 and Rect() for
  // the others. It relies on PanelRect being laid out as the four stored 32-bit values and is
  // valid only as long as the record.
  return reinterpret_cast<const PanelRect*>(cfg + (UserListCfg(cfg).Style() == ULIST_BOX ? 20 : 4));
}
const PanelRect* GetTouchRect_DropDownList(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + 20);
}
int32_t Tick_DropDownList(const uint8_t*, uint8_t*, uint32_t) { return 0; }

int32_t Notify_DropDownList(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case EV_DATA: {
      uint16_t v = 0;
      // Takes two bytes at most; missing or short data leaves the rest of v zero, and a value of 0
      // means no user.
      if (data) std::memcpy(&v, data, std::min<uint32_t>(len, 2));
      // A repeated value is ignored so that it does not undo a local pick. A pick outside the
      // login window clears haveLast, so there the same value selects again.
      if (!st->waiting && st->haveLast && v == st->lastData) return REDRAW_NONE;
      st->waiting = 0;
      st->haveLast = 1;
      st->lastData = v;
      if (v == 0 || v > utab::kEntries) {
        st->selection = USER_LIST_NONE;
        return REDRAW_VALUE;
      }
      // Device values count from 1: value 5 is user index 4. The box styles store that index,
      // while the open list has to look up its row.
      if (c.Style() != ULIST_OPEN)
        st->selection = uint16_t(v - 1);
      else
        SelectUser(c, st, v - 1);
      return REDRAW_VALUE;
    }
    case EV_ENABLE_DATA:
      if (!EnableEvent(&st->enable, code, data, len)) return REDRAW_NONE;
      st->pressKind = ULIST_PRESS_NONE;
      return REDRAW_FULL;
    case EV_VISIBILITY_DATA: {
      const int32_t k = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
      if (k == REDRAW_NONE) return k;
      st->pressKind = ULIST_PRESS_NONE;
      // The open list shows and hides its scroll companions with itself.
      if (c.Style() == ULIST_OPEN) return k == REDRAW_FULL ? 16 : 15;
      return k;
    }
    case kEventRebuild:
      if (c.Style() != ULIST_OPEN) return REDRAW_NONE;
      BuildUserList(cfg, st);
      // The bar pointers are null until BindScrollBar has run. After a rebuild the total height is
      // set first, then the position within it.
      if (st->barCfg) {
        CalcScrollFromThumb(st->barCfg, st->barState, int32_t(st->entries) * c.RowHeight());
        PlaceBar(c, st, true);
      }
      return REDRAW_VALUE;
    case EV_USER_LEVEL: {
      // Both states are updated before either result is looked at, so a list that becomes hidden
      // still has its enable state current when it is shown again.
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t k = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
      if (k == REDRAW_HIDDEN) return k;
      return (k == REDRAW_FULL || en) ? REDRAW_FULL : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t TouchDown_DropDownList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  if (!st->visible) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  switch (c.Style()) {
    case ULIST_OPEN: {
      const PanelRect a = c.TextArea();
      if (y <= a.top || y >= a.bottom || c.RowHeight() == 0) return -1;
      // Integer division gives the row under the finger: top 100, rows of 20, first row 3 and y
      // 145 give 3 + 45 / 20 = 5.
      const int32_t row = int32_t(st->firstRow) + (y - a.top) / c.RowHeight();
      if (row >= st->entries) return -1;
      st->pressKind = ULIST_PRESS_ROW;
      st->selection = uint16_t(row);
      return 0;
    }
    case ULIST_ARROW: st->pressKind = ULIST_PRESS_ARROW; return 0;
    // No press is recorded for this style, so TouchUp finds nothing to do and also returns 0.
    case ULIST_BOX: return 0;
    case ULIST_LOGIN_BOX: {
      const PanelRect r = c.Arrow();
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
        st->pressKind = ULIST_PRESS_ARROW;
      } else {
        st->boxPressed = 1;
        st->pressKind = ULIST_PRESS_ROW;
      }
      return 0;
    }
    default: return -1;
  }
}

int32_t TouchUp_DropDownList(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  if (!st->visible || !st->enable.enabled) return -1;
  const uint8_t kind = st->pressKind;
  // The press is kept in kind and cleared before any refresh or popup, so that they already find
  // the object released.
  st->pressKind = ULIST_PRESS_NONE;
  st->boxPressed = 0;
  if (kind == ULIST_PRESS_ARROW) {
    RefreshObj(c.OwnIndex());
    int32_t ox = 0, oy = 0;
    const ScrRec* r = GetCurScrRec();
    // The origin is added only for screens in a slot other than 0; for slot 0 the popup gets 0, 0.
    if (r && r->slot != 0) GetScrOrigin(&ox, &oy);
    OpenObjPopup(OBJ_DROP_DOWN_LIST, cfg, state, ox, oy, state);
    return 6;
  }
  if (kind != ULIST_PRESS_ROW) return 0;
  if (c.Style() == ULIST_LOGIN_BOX) {
    AskLogin(kScrCmdLoginBox);
    RefreshObj(c.OwnIndex());
    return 0;
  }
  // This test also rejects USER_LIST_NONE, as 65535 is above any count of entries, and so guards
  // the map access.
  if (c.Style() == ULIST_OPEN && st->selection < st->entries) {
    const int u = st->map[st->selection];
    // Stored before the request is posted, so whoever handles the request already finds this user
    // in LoginListChoice.
    gChosenUser.store(u);
    if (OnLoginWindow()) {
      uint8_t name[utab::kNameBytes];
      {
        std::lock_guard<std::mutex> l(UserTableLock());
        std::memcpy(name, UserTableBlock + utab::kNames + size_t(u) * utab::kNameBytes, sizeof name);
      }
      // Writes the full name field, including whatever follows a short name, from a local copy so
      // the table lock is not held during the call.
      WriteSysBytes(SYS_LOGIN_NAME, name, sizeof name);
    } else {
      // Outside the login window the pick only starts a login, so the row does not stay marked.
      st->selection = USER_LIST_NONE;
      st->haveLast = 0;
      AskLogin(kScrCmdLoginFor);
    }
  }
  RefreshObj(c.OwnIndex());
  return 0;
}

int32_t TouchMove_DropDownList(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const PanelRect b = UserListCfg(cfg).Box();
  // Moving within the box keeps the press. Leaving it cancels the press, and the later TouchUp
  // then triggers nothing.
  if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return 0;
  UserListState* st = St(state);
  st->pressKind = ULIST_PRESS_NONE;
  st->boxPressed = 0;
  return REDRAW_FULL;
}

void Scroll_DropDownList(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg) {
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  if (!st->visible || !st->enable.enabled) return;
  const int32_t v = VisibleRows(c), n = st->entries, was = st->firstRow;
  int32_t first = was;
  const uint8_t cmd = uint8_t(command);
  switch (cmd) {
    case kCmdTop: first = 0; break;
    case kCmdPageUp: first = first >= v ? first - v : 0; break;
    case kCmdLineUp: if (first != 0) --first; break;
    case kCmdLineDown: if (first + v < n) ++first; break;
    case kCmdPageDown:
      if (v < n) {
        first += v;
        // The last page is kept full: 12 entries, 5 visible, first row 5 would go to 10, and 10 +
        // 4 >= 12 pulls it back to 12 - 5 = 7.
        if (first + v - 1 >= n) first = n - v;
      } else {
        first = 0;
      }
      break;
    case kCmdBottom: first = v < n ? n - v : 0; break;
    case kCmdSet: {
      if (c.RowHeight() == 0) return;
      // The argument is in pixels and rounds down to a whole row: 65 with rows of 20 gives row 3.
      // A move within the same row ends without a redraw, and the bar's position is not written
      // back.
      const int32_t to = arg / c.RowHeight();
      if (to == was) return;
      st->firstRow = uint16_t(std::clamp(to, 0, 0xFFFF));
      Redraw(c, kDrawText);
      return;
    }
    default: return;
  }
  if (first == was) return;
  st->firstRow = uint16_t(first);
  PlaceBar(c, st, false);
  Redraw(c, kDrawText);
  // PlaceBar was told not to redraw, so after a line step the bar is drawn here; the other
  // commands change only its stored position.
  if ((cmd == kCmdLineUp || cmd == kCmdLineDown) && st->barCfg)
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(st->barCfg).OwnIndex(), kBarRedraw);
}

void BindScrollBar_DropDownList(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const UserListCfg c(cfg);
  UserListState* st = St(state);
  // The page is a height in pixels, like the total and the position below. For the box styles it
  // is the space between the box and the bottom of the whole rectangle, less 2: 300 - 100 - 2 =
  // 198.
  const int32_t page = c.Style() == ULIST_OPEN ? ListHeight(c) : c.Rect().bottom - c.Box().bottom - 2;
  // Only the pointers are kept, so the bar's configuration and state must stay in place as long as
  // the list may use them.
  st->barCfg = barCfg;
  st->barState = barState;
  const int32_t position = st->selection != USER_LIST_NONE ? int32_t(st->firstRow) * c.RowHeight() : 0;
  SetScrollBarRange(barCfg, barState, page, int32_t(st->entries) * c.RowHeight(), position);
}

void RegisterDropDownList() {
  ObjColumn col;
  col.draw = Draw_DropDownList;
  col.init = Init_DropDownList;
  // The current and the previous rectangle come from the same function, as the rectangle is read
  // from the configuration and does not move at run time.
  col.getRect = col.getPrevRect = GetRect_DropDownList;
  col.notify = Notify_DropDownList;
  col.tick = Tick_DropDownList;
  col.getTouchRect = GetTouchRect_DropDownList;
  col.touchDown = TouchDown_DropDownList;
  col.touchUp = TouchUp_DropDownList;
  col.touchMove = TouchMove_DropDownList;
  col.scroll = Scroll_DropDownList;
  col.bindScrollBar = BindScrollBar_DropDownList;
  col.configSize = USER_LIST_CONFIG_SIZE;
  col.stateSize = sizeof(UserListState);
  RegisterObjColumn(OBJ_DROP_DOWN_LIST, col);
}
