// ObjMethodTable, its default methods and the engine-side loops over a screen's objects.
#include "engine/core/obj_dispatch.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "engine/core/alarm_banner.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/renderer.h"
#include "engine/core/neighbours.h"
#include "engine/core/panel_state.h"
#include "engine/core/panel_task_loop.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/alarm_scan.h"
#include "msg_id.h"
#include "req_slot.h"

// One row per method and one cell per object type. A null cell is allowed and means that the type
// has no such method; the call wrappers then return a neutral result.
ObjMethodTableRows ObjMethodTable;

namespace {

constexpr PanelRect kEmptyRect = EMPTY_RECT;
constexpr PanelRect kNoTouchRect{1, 1, 0, 0};  // contains no point

int32_t originX = 0, originY = 0;
// The table's methods receive only configuration and state, so a method that needs its screen
// finds it here. Loops over screens must set it before they call an object.
ScrRec* curScrRec = nullptr;

// Absent cells met so far, one bit per row and type (type 88 stands for any bad type code).
std::bitset<OBJM_ROW_COUNT*(OBJ_TYPE_COUNT + 1)> absentLogged;

// Indexed by ObjMethod, so the order here must follow that enum.
const char16_t* const kRowNames[OBJM_ROW_COUNT] = {
    u"OBJM_DRAW",          u"OBJM_INIT",        u"OBJM_GET_RECT",      u"OBJM_GET_PREV_RECT",
    u"OBJM_NOTIFY",        u"OBJM_TICK",        u"OBJM_GET_TOUCH_RECT", u"OBJM_TOUCH_DOWN",
    u"OBJM_TOUCH_UP",      u"OBJM_TOUCH_MOVE",  u"OBJM_TOUCH_REPEAT",  u"OBJM_SCROLL",
    u"OBJM_ON_REPLY",      u"OBJM_SYNC_SCROLLBAR", u"OBJM_BIND_SCROLLBAR", u"OBJM_RELEASE"};

// Extras a type gives at registration, 0 or null without them. A configuration size of 0 lets any
// length pass the check in InitScrObjs.
size_t configSizes[OBJ_TYPE_COUNT], stateSizes[OBJ_TYPE_COUNT];
uintptr_t* (*pendingReqs[OBJ_TYPE_COUNT])(uint8_t*);
ObjDrawAreaFn drawAreas[OBJ_TYPE_COUNT];

// Writes one log line per row and type until the table is reset, so an object that is ticked or
// drawn repeatedly does not flood the log. With 88 types each row has 89 bits: row 2 with type 9
// is bit 2 * 89 + 9 = 187, and every bad type code in row 2 shares bit 266.
void NoteAbsent(ObjMethod row, uint16_t type) {
  if (type == OBJ_INERT) return;  // logged once when it was made inert
  const size_t t = type < OBJ_TYPE_COUNT ? type : OBJ_TYPE_COUNT;
  const size_t bit = size_t(row) * (OBJ_TYPE_COUNT + 1) + t;
  if (absentLogged.test(bit)) return;
  absentLogged.set(bit);
  std::u16string line = u"Object type ";
  for (char c : std::to_string(type)) line += static_cast<char16_t>(c);
  line += u" has no ";
  line += kRowNames[row];
  line += u" method: the project names it where it cannot act.";
  WriteEngineRunLog(line.c_str());
}

// The cell, or null after noting the absent cell (a bad type code counts as absent).
template <typename Fn>
Fn Cell(Fn (&row)[OBJ_TYPE_COUNT], ObjMethod id, uint16_t type) {
  Fn f = type < OBJ_TYPE_COUNT ? row[type] : nullptr;
  if (!f) NoteAbsent(id, type);
  return f;
}

// The default goes into every cell first and the absent types are then set to null, so the order
// of the two loops matters. An absent cell stays null until the type registers a method for it.
template <typename Fn>
void FillRow(Fn (&row)[OBJ_TYPE_COUNT], Fn def, std::initializer_list<int> absent) {
  for (Fn& f : row) f = def;
  for (int t : absent) row[t] = nullptr;
}

// The screens in broadcast order: the base screen, then the windows from the bottom. The
// layer of each is the number of windows above it.
template <typename F>
void ForEachOpenScr(F f) {
  ScrOrderList& order = GetScrOrder();
  // With three windows open the base screen gets layer 3 and the windows, from the bottom, get 2,
  // 1 and 0. A slot without a screen is skipped but still counts in the layers.
  const int n = order.count;
  if (ScrRec* base = GetScrRecBySlot(0); base && base->number) f(base, n);
  for (int p = 0; p < n; ++p)
    if (ScrRec* w = GetScrRecBySlot(order.slot[p]); w && w->number) f(w, (n - p - 1) & 0xFF);
}

// Runs f with r as the current screen record, the previous one restored afterwards.
template <typename F>
void WithCurScr(ScrRec* r, F f) {
  // Saved instead of simply cleared, so that calls can nest: a broadcast started inside an
  // object's method gives the outer screen back when it ends.
  ScrRec* saved = curScrRec;
  curScrRec = r;
  f();
  curScrRec = saved;
}

// Indices from project data, such as bindings, parents and the first focus, pass through here
// before use; anything at or past objCount gives null.
ObjEntry* EntryAt(const ScrRec* r, uint32_t index) {
  return r && r->objs && index < r->objCount ? &r->objs[index] : nullptr;
}

// A configuration starts with its 16-bit type code, which is how a reply that carries no object
// entry still finds its method.
uint16_t CfgType(const uint8_t* cfg) {
  uint16_t t;
  std::memcpy(&t, cfg, 2);
  return t;
}

// Layout of the parent states that decide a child's visibility (shared with those types).
namespace parent {
constexpr size_t kBusy = 0, kReady = 1, kPage = 2;            // dynamic picture, picture viewer
constexpr size_t kPicSizeX = 4, kPicSizeY = 6;                // dynamic picture: 16-bit state fields
constexpr size_t kPicScrollX = 8, kPicScrollY = 12;           // 32-bit state fields
constexpr size_t kPicCfgX = 48, kPicCfgY = 52;                // 32-bit configuration fields
constexpr size_t kTabSelected = 2;                            // tab control
}  // namespace parent

// Copies the bytes instead of casting the pointer, so the offset need not suit the alignment of T.
template <typename T>
T Field(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// Shown in its own parent (one step), with the parent's offset.
bool ShownInParent(const ObjEntry& e, const ObjEntry& p, int32_t off[2]) {
  // Cleared first, because only a dynamic picture shifts its children; the other parents leave the
  // offset at zero.
  off[0] = off[1] = 0;
  int32_t page;
  switch (p.type) {
    case OBJ_DYNAMIC_PICTURE:
      // While the picture is busy or not ready no child is shown, whatever page the state names.
      if (p.state[parent::kBusy] || !p.state[parent::kReady]) return false;
      // Half the size, less the configured position, plus the scroll: a size of 200, a position of
      // 30 and a scroll of 5 give 100 - 30 + 5 = 75. The Y offset follows the same sum.
      off[0] = Field<uint16_t>(p.state, parent::kPicSizeX) / 2 - Field<int32_t>(p.config, parent::kPicCfgX) +
               Field<int32_t>(p.state, parent::kPicScrollX);
      off[1] = Field<uint16_t>(p.state, parent::kPicSizeY) / 2 - Field<int32_t>(p.config, parent::kPicCfgY) +
               Field<int32_t>(p.state, parent::kPicScrollY);
      page = Field<uint16_t>(p.state, parent::kPage);
      break;
    case OBJ_TAB_CONTROL: page = p.state[parent::kTabSelected]; break;
    case OBJ_PICTURE_VIEWER:
      if (p.state[parent::kBusy] || !p.state[parent::kReady]) return false;
      page = Field<uint16_t>(p.state, parent::kPage);
      break;
    // No page is compared here: the first state byte alone shows or hides every child.
    case OBJ_INDIRECT_WINDOW: return p.state[0] != 0;
    default: return true;
  }
  // NO_ENTRY means that the parent shows no page. Without the first test a child whose own page
  // field is NO_ENTRY would count as shown.
  return page != NO_ENTRY && page == e.page;
}

// Redraws only on an answer of exactly 1; the other redraw kinds that ApplyRedrawKind knows are
// not carried out here.
void NotifyAndRedraw(ScrRec* r, uint16_t index, uint32_t event) {
  ObjEntry* e = EntryAt(r, index);
  if (!e) return;
  if (ObjNotify(e->type, e->config, e->state, event, nullptr, 0) == 1) DrawObj(r, index, 0x8);
}

// Every object of type t on the open screens, with the current screen record set.
template <typename F>
void ForEachObjOfType(uint16_t t, F f) {
  ForEachOpenScr([&](ScrRec* r, int) {
    WithCurScr(r, [&] {
      for (uint32_t i = 0; i < r->objCount; ++i)
        if (r->objs[i].type == t) f(r, i);
    });
  });
}

// The tie of screens 8016 and 8029: the option list's configuration and state, its screen.
struct SysOptionTie {
  const uint8_t* config = nullptr;
  uint8_t* state = nullptr;
  uint8_t* area = nullptr;  // the run-time area it lies in, to see that it is still open
  int slot = -1;
  int index = -1;
} sysTie;
constexpr size_t SW_SYS_OPTION_VALUE = 327;

}  // namespace

// ---- Defaults -------------------------------------------------------------------------------------
void ObjDoNothing(const uint8_t*, uint8_t*) {}
void ObjDrawNothing(const uint8_t*, uint8_t*, uint32_t) {}
void ObjReplyNothing(const uint8_t*, void*) {}
const PanelRect* ObjReturnEmptyRect(const uint8_t*, uint8_t*) { return &kEmptyRect; }
const PanelRect* ObjReturnNoTouchRect(const uint8_t*, uint8_t*) { return &kNoTouchRect; }
// Points into the configuration itself, so the rectangle is valid only as long as the project
// memory. The variant below serves types that keep it at byte 8.
const PanelRect* ObjReturnCfgRect(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }
const PanelRect* ObjReturnCfgRect8(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 8); }
int32_t ObjReturnZero(const uint8_t*, uint8_t*) { return 0; }
int32_t ObjNotifyZero(const uint8_t*, uint8_t*, uint32_t, const void*, uint32_t) { return 0; }
int32_t ObjTickZero(const uint8_t*, uint8_t*, uint32_t) { return 0; }
int32_t ObjTouchZero(int32_t, int32_t, const uint8_t*, uint8_t*) { return 0; }
// The default for touch down and touch up, and the same value ObjTouch gives for an absent cell,
// so callers see no difference between the two.
int32_t ObjReturnMinusOne(int32_t, int32_t, const uint8_t*, uint8_t*) { return -1; }

// Drops everything RegisterObjColumn has put in, including sizes and hooks, and forgets which gaps
// were logged. Types have to register again after it.
void ResetObjMethodTable() {
  ObjMethodTableRows& t = ObjMethodTable;
  FillRow<ObjDrawFn>(t.draw, ObjDrawNothing, {54, 55, 56, 68});
  FillRow<ObjCfgStateFn>(t.init, ObjDoNothing, {54, 55, 56, 68});
  FillRow<ObjRectFn>(t.getRect, ObjReturnEmptyRect, {54, 55, 56, 68, 81});
  FillRow<ObjRectFn>(t.getPrevRect, ObjReturnEmptyRect, {54, 55, 56, 68, 81});
  FillRow<ObjNotifyFn>(t.notify, ObjNotifyZero, {54, 55, 56});
  FillRow<ObjTickFn>(t.tick, ObjTickZero, {68});
  FillRow<ObjRectFn>(t.getTouchRect, ObjReturnNoTouchRect, {68, 69});
  FillRow<ObjTouchFn>(t.touchDown, ObjReturnMinusOne, {68, 69});
  FillRow<ObjTouchFn>(t.touchUp, ObjReturnMinusOne, {13, 68, 69});
  FillRow<ObjTouchFn>(t.touchMove, ObjTouchZero, {68, 69});
  FillRow<ObjStepFn>(t.touchRepeat, ObjReturnZero, {});
  FillRow<ObjScrollFn>(t.scroll, nullptr, {});  // only the list types have one
  FillRow<ObjReplyFn>(t.onReply, ObjReplyNothing, {68, 69});
  // Null throughout, because BroadcastObjUpdate asks HasObjMethod whether a type has a scroll bar
  // to follow. A default returning 0 would count as a method, and its 0 would be taken as object
  // index 0 and redraw that object.
  FillRow<ObjStepFn>(t.syncScrollBar, nullptr, {});
  FillRow<ObjCfgStateFn>(t.bindScrollBar, ObjDoNothing,
                         {21, 22, 29, 30, 31, 34, 35, 36, 42, 43, 44, 45, 47, 48, 49, 54, 55, 56, 57, 64, 67, 68, 69,
                          70, 71, 74, 75, 77, 78, 80, 81, 85, 87});
  FillRow<ObjCfgStateFn>(t.release, ObjDoNothing, {});
  // Shapes whose rectangle is a plain copy in the configuration.
  t.getRect[9] = t.getPrevRect[9] = ObjReturnCfgRect;
  // Type 13 uses the configuration's rectangle for its current position only; its previous
  // rectangle stays the empty default. These assignments must come after the fills, which would
  // overwrite them.
  t.getRect[13] = ObjReturnCfgRect;
  t.getRect[10] = t.getPrevRect[10] = ObjReturnCfgRect8;
  t.getRect[12] = t.getPrevRect[12] = ObjReturnCfgRect8;
  absentLogged.reset();
  std::fill(std::begin(configSizes), std::end(configSizes), size_t(0));
  std::fill(std::begin(stateSizes), std::end(stateSizes), size_t(0));
  std::fill(std::begin(pendingReqs), std::end(pendingReqs), nullptr);
  std::fill(std::begin(drawAreas), std::end(drawAreas), nullptr);
}

namespace {
// Fills the table while static objects are constructed. A registration made before this
// constructor runs would be wiped, and the order of constructors across source files is not fixed,
// so types must register later than that.
struct TableInit {
  TableInit() { ResetObjMethodTable(); }
} tableInit;
}  // namespace

// A null method in the column leaves the cell as it was, default or absent, so a type names only
// what it implements. The sizes and hooks at the end are different: they are overwritten even with
// 0 or null. A type code out of range is ignored.
void RegisterObjColumn(uint16_t type, const ObjColumn& c) {
  if (type >= OBJ_TYPE_COUNT) return;
  ObjMethodTableRows& t = ObjMethodTable;
  auto put = [type](auto& row, auto fn) {
    if (fn) row[type] = fn;
  };
  put(t.draw, c.draw);
  put(t.init, c.init);
  put(t.getRect, c.getRect);
  put(t.getPrevRect, c.getPrevRect);
  put(t.notify, c.notify);
  put(t.tick, c.tick);
  put(t.getTouchRect, c.getTouchRect);
  put(t.touchDown, c.touchDown);
  put(t.touchUp, c.touchUp);
  put(t.touchMove, c.touchMove);
  put(t.touchRepeat, c.touchRepeat);
  put(t.scroll, c.scroll);
  put(t.onReply, c.onReply);
  put(t.syncScrollBar, c.syncScrollBar);
  put(t.bindScrollBar, c.bindScrollBar);
  put(t.release, c.release);
  configSizes[type] = c.configSize;
  stateSizes[type] = c.stateSize;
  pendingReqs[type] = c.pendingReq;
  drawAreas[type] = c.drawArea;
}

size_t ObjConfigSize(uint16_t type) { return type < OBJ_TYPE_COUNT ? configSizes[type] : 0; }
size_t ObjStateSize(uint16_t type) { return type < OBJ_TYPE_COUNT ? stateSizes[type] : 0; }
// The type's own hook tells where in the state its request word lies. The result points into the
// state, so it is valid only while the screen's area is.
uintptr_t* ObjPendingReqWord(uint16_t type, uint8_t* state) {
  return type < OBJ_TYPE_COUNT && pendingReqs[type] && state ? pendingReqs[type](state) : nullptr;
}
// Without a hook, configuration or state the result is false and area is left untouched.
bool ObjDrawArea(const ObjEntry& e, uint32_t flags, PanelRect* area) {
  return e.type < OBJ_TYPE_COUNT && drawAreas[e.type] && e.config && e.state &&
         drawAreas[e.type](e.config, e.state, flags, area);
}

// A default counts as a method, so 0 means a null cell or a bad row or type. Unlike the calls
// below, asking here writes no log line. The cells are listed in ObjMethod order, since row
// indexes them.
int HasObjMethod(ObjMethod row, uint16_t type) {
  if (type >= OBJ_TYPE_COUNT) return 0;
  const ObjMethodTableRows& t = ObjMethodTable;
  const void* cells[OBJM_ROW_COUNT] = {
      reinterpret_cast<const void*>(t.draw[type]),        reinterpret_cast<const void*>(t.init[type]),
      reinterpret_cast<const void*>(t.getRect[type]),     reinterpret_cast<const void*>(t.getPrevRect[type]),
      reinterpret_cast<const void*>(t.notify[type]),      reinterpret_cast<const void*>(t.tick[type]),
      reinterpret_cast<const void*>(t.getTouchRect[type]), reinterpret_cast<const void*>(t.touchDown[type]),
      reinterpret_cast<const void*>(t.touchUp[type]),     reinterpret_cast<const void*>(t.touchMove[type]),
      reinterpret_cast<const void*>(t.touchRepeat[type]), reinterpret_cast<const void*>(t.scroll[type]),
      reinterpret_cast<const void*>(t.onReply[type]),     reinterpret_cast<const void*>(t.syncScrollBar[type]),
      reinterpret_cast<const void*>(t.bindScrollBar[type]), reinterpret_cast<const void*>(t.release[type])};
  return row >= 0 && row < OBJM_ROW_COUNT && cells[row] ? 1 : 0;
}

// ---- Calls through the table ------------------------------------------------------------------
void ObjDraw(const ObjEntry& e, uint32_t flags) {
  if (auto f = Cell(ObjMethodTable.draw, OBJM_DRAW, e.type)) f(e.config, e.state, flags);
}
void ObjInit(const ObjEntry& e) {
  if (auto f = Cell(ObjMethodTable.init, OBJM_INIT, e.type)) f(e.config, e.state);
}
const PanelRect* ObjGetRect(const ObjEntry& e) {
  auto f = Cell(ObjMethodTable.getRect, OBJM_GET_RECT, e.type);
  // A missing method gives an empty rectangle instead of null, so this path leaves callers
  // something they can read.
  return f ? f(e.config, e.state) : &kEmptyRect;
}
const PanelRect* ObjGetPrevRect(const ObjEntry& e) {
  auto f = Cell(ObjMethodTable.getPrevRect, OBJM_GET_PREV_RECT, e.type);
  return f ? f(e.config, e.state) : &kEmptyRect;
}
int32_t ObjNotify(uint16_t type, const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  auto f = Cell(ObjMethodTable.notify, OBJM_NOTIFY, type);
  return f ? f(cfg, state, event, data, len) : 0;
}
int32_t ObjTick(const ObjEntry& e, uint32_t flags) {
  auto f = Cell(ObjMethodTable.tick, OBJM_TICK, e.type);
  return f ? f(e.config, e.state, flags) : 0;
}
const PanelRect* ObjGetTouchRect(const ObjEntry& e) {
  auto f = Cell(ObjMethodTable.getTouchRect, OBJM_GET_TOUCH_RECT, e.type);
  return f ? f(e.config, e.state) : &kNoTouchRect;
}
// Without a method, touch down and up give -1 and a move gives 0, the same as the table's
// defaults. Other rows are refused with -1; touch repeat has its own call because its method takes
// no point.
int32_t ObjTouch(ObjMethod row, int32_t x, int32_t y, const ObjEntry& e) {
  switch (row) {
    case OBJM_TOUCH_DOWN:
      if (auto f = Cell(ObjMethodTable.touchDown, row, e.type)) return f(x, y, e.config, e.state);
      return -1;
    case OBJM_TOUCH_UP:
      if (auto f = Cell(ObjMethodTable.touchUp, row, e.type)) return f(x, y, e.config, e.state);
      return -1;
    case OBJM_TOUCH_MOVE:
      if (auto f = Cell(ObjMethodTable.touchMove, row, e.type)) return f(x, y, e.config, e.state);
      return 0;
    default: return -1;
  }
}
int32_t ObjTouchRepeat(const ObjEntry& e) {
  auto f = Cell(ObjMethodTable.touchRepeat, OBJM_TOUCH_REPEAT, e.type);
  return f ? f(e.config, e.state) : 0;
}
void ObjScroll(int32_t command, const ObjEntry& e) {
  if (auto f = Cell(ObjMethodTable.scroll, OBJM_SCROLL, e.type)) f(command, e.config, e.state, 0);
}
void ObjOnReply(const uint8_t* cfg, void* reply) {
  if (!cfg) return;
  if (auto f = Cell(ObjMethodTable.onReply, OBJM_ON_REPLY, CfgType(cfg))) f(cfg, reply);
}
// The result is the index of the scroll bar to redraw. An absent method gives -1, which the
// broadcasts read as no scroll bar.
int32_t ObjSyncScrollBar(const ObjEntry& e) {
  auto f = Cell(ObjMethodTable.syncScrollBar, OBJM_SYNC_SCROLLBAR, e.type);
  return f ? f(e.config, e.state) : -1;
}
void ObjBindScrollBar(uint16_t type, const uint8_t* sbCfg, uint8_t* sbState) {
  if (auto f = Cell(ObjMethodTable.bindScrollBar, OBJM_BIND_SCROLLBAR, type)) f(sbCfg, sbState);
}
void ObjRelease(const ObjEntry& e) {
  if (auto f = Cell(ObjMethodTable.release, OBJM_RELEASE, e.type)) f(e.config, e.state);
}

// ---- Origin and current screen ------------------------------------------------------------------
void GetScrOrigin(int32_t* x, int32_t* y) {
  *x = originX;
  *y = originY;
}
// The caller's variables receive the old origin, so a second call with the same two variables puts
// it back.
void SwapScrOrigin(int32_t* x, int32_t* y) {
  std::swap(originX, *x);
  std::swap(originY, *y);
}
ScrRec* GetCurScrRec() { return curScrRec; }
void SetCurScrRec(ScrRec* r) { curScrRec = r; }

// ---- Set-up and release -----------------------------------------------------------------------
size_t ObjConfigRoom(const uint8_t* cfg) {
  // Counts the bytes from cfg to the end of the project's body: in a body of 1000 bytes a
  // configuration at offset 960 has 40. A pointer outside the body gives 0, so any type with a
  // known size then fails its length check.
  const kq3::LeView body = CurrentProjectMem().Body();
  if (!cfg || !body.data() || cfg < body.data() || uint64_t(cfg - body.data()) > body.size()) return 0;
  return size_t(body.size() - uint64_t(cfg - body.data()));
}

namespace {
// What the object types' configuration and state structures need.
constexpr uintptr_t kObjConfigAlign = 4, kObjStateAlign = 8;
}  // namespace

// Builds the entries of the current screen from the project's object list, so SetCurScrRec must
// have been called first. The list stores offsets: a configuration counts from the image base, a
// state from the screen's own area. The result is 1 in every case, also when there is nothing to
// build.
int InitScrObjs() {
  ScrRec* r = curScrRec;
  if (!r || !r->config || !r->objs) return 1;
  const ScrCfg c(r->config);
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  const uint8_t* list = base + c.U32<scfg::kObjList>();
  bool scrollBars = false;
  for (uint32_t i = 0; i < r->objCount; ++i) {
    const uint8_t* p = list + PROJECT_OBJ_ENTRY_SIZE * i;
    ObjEntry& e = r->objs[i];
    e.type = Field<uint16_t>(p, 0);
    e.flags = Field<uint16_t>(p, 2);
    e.config = base + Field<uint32_t>(p, 4);
    e.state = r->area + Field<uint32_t>(p, 8);
    e.parent = Field<uint16_t>(p, 12);
    e.page = Field<uint16_t>(p, 14);
    // Checked before ObjInit, the first method to read the configuration. Only the type is changed
    // and the entry keeps its place, because bindings, parents and focus refer to objects by
    // index.
    if (ObjConfigRoom(e.config) < ObjConfigSize(e.type)) {
      WriteEngineRunLog(u"An object's configuration is shorter than its type reads: the object is left inert.");
      e.type = OBJ_INERT;
    } else if (reinterpret_cast<uintptr_t>(e.config) % kObjConfigAlign || reinterpret_cast<uintptr_t>(e.state) % kObjStateAlign) {
      // The types read both through their structures, which a project must place aligned.
      WriteEngineRunLog(u"An object's configuration or state is not aligned: the object is left inert.");
      e.type = OBJ_INERT;
    }
    // Scroll bars ask the object they are bound to, so those come first.
    if (e.type == OBJ_SCROLL_BAR)
      scrollBars = true;
    else
      ObjInit(e);
  }
  if (scrollBars)
    for (uint32_t i = 0; i < r->objCount; ++i)
      if (r->objs[i].type == OBJ_SCROLL_BAR) ObjInit(r->objs[i]);
  const uint16_t first = c.U16<scfg::kFirstFocus>();
  if (c.U8<scfg::kFocusEnabled>() && first != NO_ENTRY) {
    if (ObjEntry* e = EntryAt(r, first)) {
      // The bytes from the object's state to the end of the screen's area. Each case below writes
      // its focus mark only if that byte lies within them.
      const size_t room = static_cast<size_t>(r->area + ScrCfg(r->config).U32<scfg::kAreaSize>() - e->state);
      switch (e->type) {
        case OBJ_TEXT_ENTRY: if (room > 2) e->state[2] = 1; break;
        case OBJ_NUMERIC_ENTRY: case OBJ_MACRO_NUMERIC_ENTRY: if (room > 6) e->state[6] = 1; break;
        case OBJ_OPTION_LIST:
          // The mark is bit 2 of the 16-bit word at byte 16, so bytes 16 and 17 must both be
          // there. The word is read and written back to keep its other bits.
          if (room > 17) {
            uint16_t f = Field<uint16_t>(e->state, 16);
            f |= 0x4;
            std::memcpy(e->state + 16, &f, 2);
          }
          break;
        default: break;
      }
    }
  }
  return 1;
}

void ReleaseScrObjs(int count, ObjEntry* list) {
  for (int i = 0; list && i < count; ++i) ObjRelease(list[i]);
}

int GetParentOffset(const ObjEntry* e, const ObjEntry* p, int32_t offset[2], const ScrRec* r) {
  // Null for either entry means an object without a parent: it counts as shown, with no offset. A
  // result of 0 means hidden, and the offset is then zero as well.
  offset[0] = offset[1] = 0;
  if (!e || !p) return 1;
  int32_t own[2];
  if (!ShownInParent(*e, *p, own)) return 0;
  // Every ancestor must show its child; only the immediate parent's offset counts. The walk
  // is bounded so that a parent chain that loops in bad data ends.
  const ObjEntry* child = p;
  // On a screen of 5 objects the walk takes at most 5 steps, which is enough for any chain without
  // a loop. A parent index past the list ends the walk too, and the object then counts as shown.
  for (uint32_t depth = 0; r && child->flags & OBJ_IN_PARENT; ++depth) {
    const ObjEntry* up = EntryAt(r, child->parent);
    if (!up || depth >= r->objCount) break;
    int32_t ignored[2];
    if (!ShownInParent(*child, *up, ignored)) return 0;
    child = up;
  }
  // Stored only after the whole chain has passed, so a hidden ancestor leaves the offset at zero.
  offset[0] = own[0];
  offset[1] = own[1];
  return 1;
}

// ---- Redraw kinds -------------------------------------------------------------------------------
void ApplyRedrawKind(int32_t kind, int index, const ObjEntry* entry, int layer) {
  ScrRec* r = curScrRec;
  if (!r) return;
  // Turns the answer of an object's notify into drawing. Kind 0 and unknown kinds draw nothing;
  // kinds 15 and 16 leave the switch and go on to redraw a list together with its companions.
  switch (kind) {
    case 1: DrawObj(r, index, 0x8); return;
    case 2: RedrawObjArea(r, index, layer); return;
    case 3: RedrawObjArea2(r, index, layer); return;
    case 4: DrawObj(r, index, 0x1100F); return;
    case 5: DrawObj(r, index, 0x11008); return;
    case 6: DrawObj(r, index, 0x20000); return;
    case 7: DrawObj(r, index, 0x40000); return;
    case 8: DrawObj(r, index, 0x100008); return;
    case 15:
    case 16: break;
    default: return;
  }
  // Kind 15 goes through RedrawObjArea2, kind 16 draws each object directly.
  const bool erase = kind == 15;
  auto redraw = [&](int i) {
    if (erase)
      RedrawObjArea2(r, i, layer);
    else
      DrawObj(r, i, 0x1100F);
  };
  redraw(index);
  // Without its entry (a broadcast) the list is redrawn alone.
  if (!entry || index < 0) return;
  const uint32_t event = erase ? 15 : 16;
  // Companions are found by position: for a list at index 4, objects 5 and 6 are told the event as
  // scroll buttons and 7 as a scroll bar. So entry must be the element at index in the screen's
  // own list, because entry[k] is checked against objCount through index.
  for (int k = 1; k <= 3; ++k) {
    const uint32_t i = static_cast<uint32_t>(index) + k;
    if (i >= r->objCount) break;  // companions past the list are not there
    const ObjEntry& c = entry[k];
    ObjNotify(k < 3 ? OBJ_SCROLL_BUTTONS : OBJ_SCROLL_BAR, c.config, c.state, event, nullptr, 0);
    redraw(static_cast<int>(i));
  }
}

// ---- Broadcasts ---------------------------------------------------------------------------------
void BroadcastObjUpdate(uint16_t key, uint32_t event) {
  if (!Panel().started) return;
  ForEachOpenScr([&](ScrRec* r, int layer) {
    if (!r->eventBindings) return;
    const uint16_t n = ScrCfg(r->config).U16<scfg::kBindingCount>();
    WithCurScr(r, [&] {
      for (uint16_t b = 0; b < n; ++b) {
        // A binding has 4 bytes: two one-byte keys and the 16-bit index of the object.
        const uint8_t* bind = r->eventBindings + 4 * b;
        const uint8_t keyA = bind[0], keyB = bind[1];
        // Key 65535 reaches every binding. Event 104 compares the second key only, event 112
        // accepts either key, and other events compare the first. A binding with keys 5 and 9 thus
        // hears event 104 for key 9 but not for key 5, and event 112 for both.
        const bool match = key == 65535 || ((event == 104 || event == 112) && keyB == key) ||
                           (event != 104 && keyA == key);
        if (!match) continue;
        const uint16_t index = Field<uint16_t>(bind, 2);
        ObjEntry* e = EntryAt(r, index);
        if (!e) continue;
        const int32_t kind = ObjNotify(e->type, e->config, e->state, event, nullptr, 0);
        // Nothing changed in the object, so its scroll bar is left alone too.
        if (kind == 0) continue;
        // A broadcast has no entry to hand on: kinds 15 and 16 redraw the object alone.
        ApplyRedrawKind(kind, index, nullptr, layer);
        // Asked first because most notified types may have no such method, and calling
        // ObjSyncScrollBar for one of them would write an absent-method line to the log.
        if (HasObjMethod(OBJM_SYNC_SCROLLBAR, e->type)) {
          const int32_t sb = ObjSyncScrollBar(*e);
          if (sb >= 0) DrawObj(r, sb & 0xFFFF, 0x1100F);
        }
      }
    });
  });
}

void RedrawAllRecTabs() {
  ForEachObjOfType(OBJ_RECTAB_DISPLAY, [](ScrRec* r, uint32_t i) { DrawObj(r, static_cast<int>(i), 0x8); });
}

void RedrawAllRecTabsIfReady() {
  if (Panel().started) RedrawAllRecTabs();
}

void RefreshDropDownLists() {
  ForEachObjOfType(OBJ_DROP_DOWN_LIST, [](ScrRec* r, uint32_t i) { NotifyAndRedraw(r, static_cast<uint16_t>(i), 53); });
}

void BroadcastAlarmEvent(uint32_t event, uint32_t arg) {
  ForEachOpenScr([&](ScrRec* r, int) {
    if (!r->alarmObjs) return;
    const uint16_t n = ScrCfg(r->config).U16<scfg::kAlarmCount>();
    WithCurScr(r, [&] {
      for (uint16_t k = 0; k < n; ++k) {
        const uint16_t index = Field<uint16_t>(r->alarmObjs, 2u * k);
        ObjEntry* e = EntryAt(r, index);
        if (!e) continue;
        // The argument travels in the length parameter while the data pointer is null, so the
        // method must not read it as a byte count.
        if (ObjNotify(OBJ_ALARM_DISPLAY, e->config, e->state, event, nullptr, arg) != 0) DrawObj(r, index, 0x8);
        // Read straight from the table, so a missing method is passed over without a log line.
        if (auto sync = ObjMethodTable.syncScrollBar[OBJ_ALARM_DISPLAY]) {
          const int32_t sb = sync(e->config, e->state);
          if (sb >= 0) DrawObj(r, sb & 0xFFFF, 0x1100F);
        }
      }
    });
  });
  // Only event 0x80 goes on to the banner. The active bit is brought up to date first, because the
  // banner's state is taken from bit 0 of the system word read right after it.
  if (event != 0x80) return;
  UpdateAlarmActiveBit();
  if (AlarmBannerConfig()) ShowAlarmBanner(ReadSysWord(SW_ALARM_ACTIVE) & 1);
}

void BroadcastRcpChange(void* msg) {
  if (!Panel().started || !msg) return;
  // The sender's configuration rides in the record's fifth word (0: sent by no object).
  const auto* sender = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t*>(msg)[4]);
  for (uint16_t t : {OBJ_RECIPE_SELECTOR, OBJ_RECIPE_TABLE})
    ForEachObjOfType(t, [&](ScrRec* r, uint32_t i) {
      const ObjEntry& e = r->objs[i];
      // The object that sent the change is not told of it again. A sender of 0 equals no object's
      // configuration, so then every selector and table is notified.
      if (e.config == sender) return;
      if (ObjNotify(e.type, e.config, e.state, 13, msg, 0) != 0) DrawObj(r, static_cast<int>(i), 0x8);
    });
}

void RedrawObjsOfType(void* msg) {
  if (!Panel().started || !msg) return;
  uint16_t t;
  // The type code is in the first two bytes of the record's second pointer-sized word, which is
  // byte 8 where pointers have 8 bytes.
  std::memcpy(&t, static_cast<uint8_t*>(msg) + sizeof(uintptr_t), 2);
  ForEachObjOfType(t, [](ScrRec* r, uint32_t i) { DrawObj(r, static_cast<int>(i), 0x8); });
}

// The first option list whose configuration has 0 in the word at byte 2; -1 if there is none or no
// screen.
int FindSysOptionList(const ScrRec* r) {
  for (uint32_t i = 0; r && i < r->objCount; ++i)
    if (r->objs[i].type == OBJ_OPTION_LIST && Field<uint16_t>(r->objs[i].config, 2) == 0) return static_cast<int>(i);
  return -1;
}

// Screen preparation ties the list of 8016 and 8029 (see InitScrSlot).
void TieSysOptionList(ScrRec* r) {
  // Dropped before the search, so that a screen without a fitting list leaves no tie to an earlier
  // one.
  sysTie = SysOptionTie{};
  const int i = FindSysOptionList(r);
  if (i < 0) return;
  ObjEntry& e = r->objs[i];
  const size_t room = static_cast<size_t>(r->area + ScrCfg(r->config).U32<scfg::kAreaSize>() - e.state);
  // The last thing written is a pointer at byte 36, so with 8-byte pointers the state must have 44
  // bytes.
  if (room < 36 + sizeof(uintptr_t)) return;  // the state cannot hold what the tie writes
  sysTie = {e.config, e.state, r->area, r->slot, i};
  e.state[25] = 1;
  auto* sys = reinterpret_cast<uint8_t*>(PtrTable.slot[PPT_SYS_AREA]);
  // System words have 16 bits, so word 327 starts at byte 654. The pointer is null when the system
  // area is missing or too short.
  uint8_t* value = sys && SW_SYS_OPTION_VALUE < SysAreaWords() ? sys + 2 * SW_SYS_OPTION_VALUE : nullptr;
  // Copied bytewise because byte 36 of a state aligned to 8 is not itself aligned for an 8-byte
  // pointer.
  std::memcpy(e.state + 36, &value, sizeof value);
}

void ToggleSysOptionList() {
  ScrRec* r = sysTie.slot >= 0 ? GetScrRecBySlot(sysTie.slot) : nullptr;
  // A tie whose screen has closed leaves only the system word to toggle.
  const bool open = r && r->area == sysTie.area && (r->number == 8016 || r->number == 8029);
  uint16_t value = open ? Field<uint16_t>(sysTie.state, 0) : ReadSysWord(SW_SYS_OPTION_VALUE);
  value ^= 1;
  // Written before the test of the top screen, so the value changes even when the tied screen is
  // closed or covered. Only the notify and redraw depend on that test.
  WriteSysWord(SW_SYS_OPTION_VALUE, value);
  const uint16_t top = GetTopScrNumber();
  if (!open || (top != 8016 && top != 8029)) return;
  WithCurScr(r, [&] {
    ObjNotify(OBJ_OPTION_LIST, sysTie.config, sysTie.state, 1, &value, 2);
    DrawObj(r, sysTie.index, 0x8);
  });
}

// ---- Cached link data at open -------------------------------------------------------------------
void NotifyBindingsFromCache(const uint8_t* bindings, uint16_t count, ObjEntry* list, uint8_t mode) {
  // Gives objects the link data already in the cache when their screen opens. The list must be
  // that of the current screen, because indices are checked against its objCount.
  const auto* cache = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_WORK_AREA_E6]);
  const uint64_t cacheSize = cache ? RecordU32(184) : 0;
  const ScrRec* r = curScrRec;
  if (!r) return;  // the entry indices are checked against the current screen's objects
  uint8_t copy[260];
  for (uint16_t k = 0; bindings && list && k < count; ++k) {
    // A binding has 12 bytes in use here as its stride: object index at 0, event at 2, cache
    // offset at 4 and length at 8.
    const uint8_t* b = bindings + 12 * k;
    const uint16_t index = Field<uint16_t>(b, 0);
    uint32_t event = Field<uint16_t>(b, 2);
    const uint32_t off = Field<uint32_t>(b, 4);
    const uint16_t len = Field<uint16_t>(b, 8);
    if (index >= r->objCount) continue;
    // Added in 64 bits, since a 32-bit sum could wrap and pass: 0xFFFFFFF0 + 0x20 would become
    // 0x10. Without a cache the size is 0 and every binding is skipped.
    if (len == 0 || uint64_t(off) + len > cacheSize) continue;
    if (len > sizeof copy) {
      WriteEngineRunLog(u"A cached-data binding is longer than 260 bytes: it is not delivered.");
      continue;
    }
    const uint8_t* src = cache + off;
    // Bytes of 0xE6 at the start count as data that was never filled in; one byte is looked at for
    // length 1, otherwise two. Mode 2 then delivers zeros of the same length, other modes deliver
    // nothing.
    const bool never = len == 1 ? src[0] == 0xE6 : Field<uint16_t>(src, 0) == 0xE6E6;
    if (never && mode != 2) continue;
    if (never)
      std::memset(copy, 0, len);
    else
      std::memcpy(copy, src, len);
    const ObjEntry& e = list[index];
    switch (e.type) {
      // These types get the event with its top bit set: event 5 arrives as 0x8005.
      case 21: case 22: case 24: case 35: case 36: case 65: case 85: case 86: event |= 0x8000; break;
      default: break;
    }
    ObjNotify(e.type, e.config, e.state, event, copy, len);
  }
}

void NotifyFromLinkCache(ScrRec* r) {
  if (!r || EngineLinkCount == 0 || !r->cacheBindings) return;
  const uint8_t mode = ScrCfg(r->config).U8<scfg::kCacheMode>();
  // The value entry holds a count and the first binding: 3 and 10 deliver bindings 10 to 12,
  // starting at byte 120. Anything but a single trigger is ignored, so a group inside a group is
  // not followed.
  auto deliver = [&](const RtTrigger& t) {
    if (t.kind != RT_TRIGGER_SINGLE || !t.valueEntry) return;
    const uint16_t n = Field<uint16_t>(t.valueEntry, 0), first = Field<uint16_t>(t.valueEntry, 2);
    NotifyBindingsFromCache(r->cacheBindings + 12 * size_t(first), n, r->objs, mode);
  };
  WithCurScr(r, [&] {
    // Links count from 1 and are bounded by the size of the screen's arrays as well as by the
    // number of links.
    for (size_t link = 1; link <= EngineLinkCount && link < SCR_LINK_LISTS; ++link) {
      for (int list = 0; list < 2; ++list) {
        RtTrigger* start = list == 0 ? r->listA[link] : r->listB[link];
        const uint8_t* reads = list == 0 ? r->readCountsA : r->readCountsB;
        const uint8_t* counts = list == 0 ? r->countsA : r->countsB;
        if (!start || !reads || !counts) continue;
        // The smaller count limits the walk, so a read count of 6 on a list of 4 triggers visits
        // only 4.
        const uint16_t m = std::min(Field<uint16_t>(reads, 2 * link), Field<uint16_t>(counts, 2 * link));
        for (uint16_t k = 0; k < m; ++k) {
          const RtTrigger& t = start[k];
          if (t.kind == RT_TRIGGER_GROUP) {
            for (uint16_t g = 0; g < t.memberCount; ++g) deliver(t.firstMember[g]);
          } else {
            deliver(t);
          }
        }
      }
    }
  });
}

// ---- Object event ring --------------------------------------------------------------------------
namespace {
// Static storage, because a link task goes on using a record after PostObjEvent has returned. The
// inFlight byte tells whether one still does.
ObjEventRec ring[OBJ_EVENT_RING_SIZE];
int ringNext = 0;

// The screen's n-th device address descriptor, null when it lies outside the project.
const uint8_t* DescAt(const ScrRec* r, uint32_t n) {
  if (!r || !r->devAddrDescs) return nullptr;
  const ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const uint8_t* desc = r->devAddrDescs;
  if (!body || desc < body) return nullptr;
  // Descriptors have 48 bytes, and the offset is worked out in 64 bits so that a large n cannot
  // wrap. With the list at offset 100, descriptor 2 takes bytes 196 to 243, all of which must lie
  // in the body.
  const uint64_t at = uint64_t(desc - body) + 48 * uint64_t(n);
  return at + 48 <= m.Body().size() ? body + at : nullptr;
}

// A 0 in byte 2 of the descriptor means the panel's own memory, which needs no link task.
bool IsLocal(const ObjEventRec* rec) { return rec->desc && rec->desc[2] == 0; }

void RunLocal(ObjEventRec* rec) {
  CallPanelSeam(PS_EXEC_LOCAL_DEVICE_REQUEST, rec);
  CompleteLocalObjRequest(rec);
}
}  // namespace

ObjEventRec* ObjEventRing() { return ring; }

// Clears the inFlight marks as well, so no link task may still hold a ring record when this runs.
// The method table is not touched.
void ResetObjDispatch() {
  originX = originY = 0;
  curScrRec = nullptr;
  sysTie = SysOptionTie{};
  for (ObjEventRec& e : ring) e = ObjEventRec{};
  ringNext = 0;
}

int PostObjEvent(ScrRec* r, uint16_t arg, uint32_t descIndex, void* data, size_t room, int runLocal) {
  // The result is 1 when the request was run or handed to a link task, 0 when it was refused. For
  // a posted request only the data pointer is kept, so the buffer must stay valid until the link
  // task is done with it.
  const uint8_t* desc = DescAt(r, descIndex);
  if (!desc) return 0;
  // The driver or the local device moves the descriptor's words at data.
  if (2 * size_t(dad::U16(desc, dad::kCount)) > room) {
    WriteEngineRunLog(u"An object's request names more words than its buffer holds: the request is not sent.");
    return 0;
  }
  ObjEventRec* rec = &ring[ringNext];
  // A record a link task still holds is not written again: the post is refused instead.
  if (std::atomic_ref<uint8_t>(rec->inFlight).load(std::memory_order_acquire)) return 0;
  // Advanced only past a free record, so after a refusal the next call tries the same record
  // again.
  ringNext = (ringNext + 1) % OBJ_EVENT_RING_SIZE;
  *rec = ObjEventRec{};
  rec->msgId = MSG_OBJ_EVENT;
  rec->desc = desc;
  rec->data = data;
  rec->slot = r->slot;
  rec->arg = arg;
  rec->scr = r->number;
  // A local request is finished on return, so its record is never marked in flight and is free for
  // reuse at once.
  if (runLocal && IsLocal(rec)) {
    RunLocal(rec);
    return 1;
  }
  // Marked before the post, because the link task may finish and release the record before the
  // call returns; a mark set afterwards would then never be cleared.
  std::atomic_ref<uint8_t>(rec->inFlight).store(1, std::memory_order_release);
  if (!PostRequestToLinkTask(rec, room)) {
    std::atomic_ref<uint8_t>(rec->inFlight).store(0, std::memory_order_release);
    return 0;
  }
  // Reached only by requests a link task has accepted, since a local one has nothing left to wait
  // for.
  AddPanelState(PANEL_STATE_OBJ_EVENT);
  return 1;
}

int ExecObjEvent(ObjEventRec* rec) {
  if (!rec) return 0;
  if (IsLocal(rec)) {
    RunLocal(rec);
    // Cleared only after the completion has used the record; earlier, PostObjEvent could overwrite
    // it in the middle.
    std::atomic_ref<uint8_t>(rec->inFlight).store(0, std::memory_order_release);
    return 1;
  }
  return PostRequestToLinkTask(rec, 0) ? 1 : 0;  // a link's record: no panel memory moves here
}

intptr_t ExecObjEventNow(ScrRec* r, uint32_t descIndex, void* data) {
  const uint8_t* desc = DescAt(r, descIndex);
  if (!desc) return 0;
  // Lives on the stack and bypasses the ring, so it exists only during the call. No completion
  // runs and the seam's own result is returned. No room is checked either: the caller's buffer
  // must hold all the words the descriptor names.
  ObjEventRec rec{};
  rec.msgId = MSG_OBJ_EVENT;
  rec.desc = desc;
  rec.data = data;
  rec.slot = r->slot;
  rec.scr = r->number;
  return CallPanelSeam(PS_EXEC_LOCAL_DEVICE_REQUEST, &rec);
}

// A pointer that is not a ring record changes nothing. The release store pairs with the acquire
// load in PostObjEvent, so whatever the link task wrote to the record is visible before it is used
// again.
void ReleaseObjEventRec(void* rec) {
  for (ObjEventRec& e : ring)
    if (&e == rec) std::atomic_ref<uint8_t>(e.inFlight).store(0, std::memory_order_release);
}
