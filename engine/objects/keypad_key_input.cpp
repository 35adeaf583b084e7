// The two entry points of every key (on-screen keys, panel keys, keyboards and the scanner)
// and the session edits they make.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <algorithm>

#include "engine/core/confirm_window.h"
#include "engine/core/focus.h"
#include "engine/core/keypad_input.h"
#include "engine/core/msg_post.h"
#include "engine/core/neighbours.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_hardware.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/renderer.h"
#include "engine/core/sys_area.h"
#include "engine/core/user_table.h"
#include "engine/objects/keypad_key.h"
#include "engine/objects/numeric_entry.h"
#include "engine/special/funckey/fk_actions.h"
#include "engine/text/arabic.h"
#include "engine/text/code_page.h"
#include "kernel_services.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine/text/pinyin.h"

namespace {

// Keypad screens (SysSettings byte offsets): decimal, hexadecimal, octal, text, login,
// right-to-left, fourth, 16-bit text.
constexpr size_t kSsDecimalKp = 36, kSsHexKp = 38, kSsOctalKp = 40, kSsTextKp = 42, kSsLoginKp = 44,
                 kSsRtlKp = 364, kSsFourthKp = 372, kSsWideKp = 374;
constexpr uint16_t kSpecialKp = 8052, kScr8042 = 8042;
// Values of Keypad().state. Step mode saves the buffer before a step and applies the result at
// once; the special mode lets TypeChar accept more than one point.
constexpr uint8_t kModeDecimal = 0, kModeHex = 1, kModeOctal = 2, kModeStep = 8, kModeSpecial = 9;
constexpr uint16_t kTextEntry = OBJ_TEXT_ENTRY, kWordButtonHotkey = 59;
constexpr size_t kScrNextEntry = 247;
constexpr uint16_t kNegativesAllowed = 0x2;
constexpr uint16_t kMsgWrongPassword = 14, kMsgNameMismatch = 15;

ScrRec* Top() { return GetTopScr(); }
uint16_t TopNumber() {
  const ScrRec* t = Top();
  return t ? t->number : 0;
}
bool TopIs(size_t ss) {
  // A setting of 0 means that no such keypad is configured. Without this test it would match the 0
  // that TopNumber gives when no screen is open.
  const uint16_t n = Sys16(ss);
  return n && TopNumber() == n;
}
bool OnDecimalKeypad() { return TopIs(kSsDecimalKp); }
bool OnLogin() { return TopIs(kSsLoginKp); }
bool OnKeypadWindow() {
  const uint16_t n = TopNumber();
  // The login window is ruled out before the comparisons, as its Enter goes through the password
  // check and not through CommitInput.
  if (!n || n == Sys16(kSsLoginKp)) return false;
  if (n == Keypad().window || n == kSpecialKp) return true;
  for (size_t ss : {kSsDecimalKp, kSsHexKp, kSsOctalKp, kSsTextKp, kSsRtlKp, kSsFourthKp, kSsWideKp})
    if (Sys16(ss) == n) return true;
  return false;
}

// The session's owner screen and its input target.
ScrRec* Parent() {
  // The owner counts only while a session is open and the top window is a keypad. Otherwise the
  // current screen is returned, so entry without a window finds its target the same way.
  ScrRec* t = Top();
  return Keypad().open && t && OnKeypadWindow() && t->owner ? t->owner : GetCurrentScr();
}
// A pressed index outside the object table gives null, which TargetType turns into type 0.
ObjEntry* TargetOf(ScrRec* r) { return r && r->objs && r->pressed < r->objCount ? &r->objs[r->pressed] : nullptr; }
// The screen's input state: 4-6 while an entry holds the panel keys, 6 the direct step.
bool InputStateIs(const ScrRec* r, uint8_t v) { return r && r->inputState == v; }
void EndInputStateOf(ScrRec* r) {
  if (r) r->inputState = 0;
}
uint16_t TargetType() {
  const ObjEntry* e = TargetOf(Parent());
  return e ? e->type : 0;
}

std::string Text() {
  char t[INPUT_TEXT_MAX + 1];
  InputBufferText(t);
  // The length is bounded, so a buffer filled without a terminator is still read correctly.
  return std::string(t, strnlen(t, INPUT_TEXT_MAX));
}
// The text starts at byte 2, behind the head. Text beyond INPUT_TEXT_MAX is cut, and only the
// characters and one terminator are written: older bytes after that stay in the buffer. The
// changed mark is set even when the text is the same.
void PutText(const std::string& s) {
  const size_t n = std::min(s.size(), INPUT_TEXT_MAX);
  uint8_t b[INPUT_TEXT_MAX + 1] = {};
  std::memcpy(b, s.data(), n);
  WriteSysBytes(SYS_INPUT_BUF + 2, b, n + 1);
  Keypad().length = int(n);
  Keypad().changed = 1;
}
void SetHead(uint8_t h) {
  // The system byte and the session's copy of the head are kept equal; change the head only
  // through here.
  WriteSysByte(SYS_INPUT_BUF, h);
  Keypad().format = h;
}
void ClearReplace() {
  Keypad().replace = 0;
  // Bit 0 of the head marks a shown value that the next key replaces, so an initial head of 3
  // becomes 2 as soon as editing starts.
  SetHead(uint8_t(Keypad().initHead & ~1));
}
void EmptyBuffer() {
  SetHead(0);
  PutText("");
  KeypadInput& k = Keypad();
  // The next character starts a new text, and the zeroed initial head keeps a later ClearReplace
  // from bringing back bits of the last session.
  k.replace = 1;
  k.initHead = 0;
  uint8_t z[RANGE_TEXT_BYTES] = {};
  WriteSysBytes(SYS_RANGE_TEXT, z, sizeof z);
}
// The committed text stays shown; the next key replaces it.
void KeepShown() {
  SetHead(INPUT_DONE);
  Keypad().replace = 1;
}

// The keys of every open screen see the new keyboard state (event 1) and redraw their face.
void NotifyKeyboardState() {
  const ScrOrderList& o = GetScrOrder();
  ScrRec* saved = GetCurScrRec();
  for (int p = 0; p < o.count; ++p) {
    ScrRec* r = GetScrRecBySlot(o.slot[p]);
    if (!r || !r->objs) continue;
    // Each screen is made current while its keys are notified, and the caller's screen is put back
    // at the end.
    SetCurScrRec(r);
    for (uint16_t i = 0; i < r->objCount; ++i) {
      const ObjEntry& e = r->objs[i];
      if (e.type != OBJ_KEYPAD_KEY && e.type != OBJ_KEYPAD_KEY_HOTKEY) continue;
      const int32_t kind = ObjNotify(e.type, e.config, e.state, 1, nullptr, 0);
      if (kind) ApplyRedrawKind(kind, i, &e, p);
    }
  }
  SetCurScrRec(saved);
}

void SetKeyboardState(uint16_t w) {
  if (w == ReadSysWord(SW_KEYBOARD_STATE)) return;
  // The word is stored before the keys are told, because Notify_KeypadKey reads it from the system
  // area and compares it with its own copy.
  WriteSysWord(SW_KEYBOARD_STATE, w);
  NotifyKeyboardState();
}

void ToggleKeyboard(uint16_t bit) { SetKeyboardState(ReadSysWord(SW_KEYBOARD_STATE) ^ bit); }

// Most characters either buffer takes: the session's limit, never beyond the room.
size_t Limit() {
  const int m = Keypad().maximum;
  // A negative maximum gives 0; converted to size_t it would become a huge limit.
  return m < 0 ? 0 : std::min(size_t(m), INPUT_TEXT_MAX);
}

void TypeChar(uint8_t ch) {
  KeypadInput& k = Keypad();
  std::string t = Text();
  if (k.replace) {
    ClearReplace();
    t.clear();
  }
  // At the limit the character is dropped, but the text is written back so that the session is
  // still marked as changed.
  if (t.size() >= Limit()) {
    PutText(t);
    return;
  }
  if (OnDecimalKeypad() || InputStateIs(Top(), 4)) {
    // On a decimal entry a minus is taken only as the first character and a point only once: "12"
    // ignores "-", and "1.5" ignores a second ".".
    if (ch == '-' && !t.empty()) return PutText(t);
    if (ch == '.' && k.state != kModeSpecial && t.find('.') != std::string::npos) return PutText(t);
  }
  t.push_back(char(ch));
  PutText(t);
}

// Closing a window: its close macro first; then the focus move of the parent.
void CloseTop(int kind, int focusMove) {
  ScrRec* t = Top();
  if (!t) return;
  // The owner is read before the window is released and closed. If the release is refused, the
  // window stays and the focus does not move.
  ScrRec* parent = t->owner;
  int count = 0;
  if (!ReleaseScrResources(t, &count)) return;
  DoScrOperation(kind, 0, 0, nullptr, -1, -1, count);
  if (parent && parent->config && ScrCfg(parent->config).U8<scfg::kFocusEnabled>()) MoveFocus(focusMove);
}

// After a commit on a keypad window: the next entry of the parent may take the session over.
bool NextEntryTookOver(ScrRec* parent) {
  // Bit 0 lets the next numeric entry and bit 1 the next text entry take over, each only from its
  // own kind of keypad. On true the callers leave the window open and do not touch the buffer,
  // since both now serve the new entry.
  const uint8_t next = parent && parent->config ? parent->config[kScrNextEntry] : 0;
  if ((next & 1) && IsNumberKeypadWindow() && FocusNextObj(0, OBJ_NUMERIC_ENTRY) == 0) return true;
  if ((next & 2) && IsTextKeypadWindow() && FocusNextObj(0, kTextEntry) == 0) return true;
  return false;
}

void Refused(int kind) {
  // Kind 2 comes from the apply that DirectStepKey makes, where nothing was typed by hand; it puts
  // a text back without a question mark. For other keys the mark is added and the next key starts
  // afresh.
  if (kind == 2) return SetInputBufferText();
  InputAppendQuestionMark();
  Keypad().replace = 1;
}

// The typed password is readable by macros, PLC reads and text displays in the system area:
// after every evaluation its text and the backup copy are zero-filled (the head stays).
void WipePassword() {
  // PutText("") would write just a terminator and leave the remaining characters readable, so the
  // whole area behind the head is overwritten.
  uint8_t z[INPUT_BUF_BYTES - 2] = {};
  WriteSysBytes(SYS_INPUT_BUF + 2, z, sizeof z);
  KeypadInput& k = Keypad();
  std::memset(k.saved, 0, sizeof k.saved);
  k.savedLength = 0;
  k.length = 0;
  k.changed = 1;
}

// The entry asks for a login before its write (it stored the level in word 297): the write
// waits for the password.
void ConfirmByLogin() {
  SetLoginFollowUp(4);
  OpenLoginWindow(7);
}

// Enter and Apply share this path: keep is set for Apply, which commits but leaves the window and
// the shown text in place. The login window is handled first, then a keypad window, then entry
// without a window.
void EnterOrApply(int kind, bool keep) {
  KeypadInput& k = Keypad();
  if (OnLogin()) {
    // The name login types its name and password into fields of the window, not the buffer.
    const bool byName = (UserOptions() & USER_OPT_NAME_LOGIN) != 0;
    const int r = EvalPasswordEntry(byName ? 1 : 0);
    // Wiped before the result is looked at, so none of the returns below can leave the password
    // behind.
    WipePassword();
    if (byName) {
      const uint8_t z[LOGIN_PASSWORD_CHARS] = {};
      WriteSysBytes(SYS_LOGIN_PASSWORD, z, sizeof z);
      if (r < 0) return ShowSysScreen8014(r == -2 ? kMsgNameMismatch : kMsgWrongPassword, 1);
      CloseTop(8, 1);
    } else {
      if (r == -12) return;
      if (r < 0) {
        ClearReplace();
        PutText("");
        return;
      }
      CloseTop(8, 1);
      EmptyBuffer();
    }
    // The action that waited for the login runs only after the login window has been closed.
    if (r == 2) RunFocusedScreenAction();
    if (r == 4) RunKeypadKeyHandler();
    return;
  }
  if (k.open && OnKeypadWindow()) {
    ScrRec* parent = Parent();
    // Result 0 is a finished commit, 1 and -12 leave window and text as they are, 3 asks for a
    // login first, and anything else is refused with the window still open.
    const int r = CommitInput(0, keep ? 1 : 0);
    if (r == 0 && keep) return KeepShown();
    if (r == 0) {
      EndInputStateOf(parent);
      if (NextEntryTookOver(parent)) return;
    } else if (r == 1 || r == -12) {
      return;
    } else if (r != 3) {
      return Refused(kind);
    }
    EmptyBuffer();
    CloseTop(8, 1);
    k.open = 0;
    // The login window is opened last, when the keypad has been closed and the session is marked
    // as ended.
    if (r == 3) ConfirmByLogin();
    return;
  }
  // A session is open, but the top window is neither its keypad nor the login, so the key is
  // ignored.
  if (k.open && Top() && Top() != GetCurrentScr()) return;
  // The results are read as for a keypad window, except that 2 also passes quietly here and 4 just
  // empties the buffer.
  const int r = CommitInput(0, keep ? 1 : 0);
  if (r == 0) {
    if (keep) {
      KeepShown();
    } else {
      EndInputStateOf(GetCurrentScr());
      EmptyBuffer();
    }
  } else if (r == 3) {
    ConfirmByLogin();
  } else if (r == 4) {
    EmptyBuffer();
  } else if (r != -12 && r != 1 && r != 2) {
    Refused(kind);
  }
}

void CancelKey() {
  KeypadInput& k = Keypad();
  if (!k.open) {
    ScrRec* r = GetCurrentScr();
    ObjEntry* e = TargetOf(r);
    if (e) {
      const int rc = e->type == OBJ_NUMERIC_ENTRY ? WriteObjValue_Req(r, e->config, e->state) : ClearObjPressState(r, *e);
      // A result of -12 ends the key before the buffer is emptied, so the typed text survives.
      if (rc == -12) return;
    }
  } else if (OnDecimalKeypad()) {
    k.state = kModeDecimal;
    ScrRec* parent = Parent();
    ObjEntry* e = TargetOf(parent);
    if (e) {
      const int rc = e->type == OBJ_NUMERIC_ENTRY ? WriteObjValue_Req(parent, e->config, e->state)
                                                  : ClearObjPressState(parent, *e);
      if (rc == -12) {
        k.state = kModeStep;
        return;
      }
    }
    EndInputStateOf(parent);
    CloseTop(7, 6);
    k.open = 0;
  }
  EmptyBuffer();
}

void EnterNext() {
  KeypadInput& k = Keypad();
  if (!k.open) {
    const int r = CommitInput(0, 0);
    if (r == 0) {
      EndInputStateOf(GetCurrentScr());
      EmptyBuffer();
    }
    else if (r != -12 && r != 1 && r != 2)
      Refused(0);
    return;
  }
  // With a session open this key works on the decimal keypad alone. The parent is fetched before
  // the commit because its input state is ended afterwards.
  if (!OnDecimalKeypad()) return;
  k.state = kModeDecimal;
  ScrRec* parent = Parent();
  const int r = CommitInput(0, 0);
  if (r != 0) {
    if (r != 1 && r != -12) Refused(0);
    k.state = kModeStep;
    return;
  }
  EndInputStateOf(parent);
  if (NextEntryTookOver(parent)) return;
  EmptyBuffer();
  CloseTop(8, 1);
  k.open = 0;
}

void CloseKey() {
  KeypadInput& k = Keypad();
  if (!k.open || (!OnKeypadWindow() && !OnLogin())) {
    ScrRec* r = GetCurrentScr();
    if (r && r->pressed < r->objCount) {
      SetCurScrRec(r);
      UnfocusObj(r->pressed);
      RefreshObj(r->pressed);
      // The index is dropped last, as the unfocus and redraw calls above still need it.
      r->pressed = NO_ENTRY;
    }
    EndInputStateOf(r);
    EmptyBuffer();
    return;
  }
  // The screen under the keypad or login window.
  ScrRec* parent = OnKeypadWindow() ? Parent() : (Top() ? Top()->owner : nullptr);
  // The parent was looked up while the window was still on top. After CloseTop, Parent() could
  // give a different screen.
  if (OnKeypadWindow()) {
    CancelInput(0);
    EndInputStateOf(parent);
    CloseTop(7, 6);
  } else {
    // An abandoned login: a write waiting for it is dropped, and a macro waiting for it is told
    // that it failed.
    if (k.passwordKind == 7) CancelKeypadInput();
    // The failed result is stored before the waiting macro is woken, so it is in place when the
    // macro goes on.
    SetLoginResult(-1);
    CloseTop(5, 6);
    WipePassword();
    if (void* wait = LoginWaitRecord()) {
      // The record is taken out of the wait slot before it is posted, so a second Close cannot
      // post it again.
      SetLoginWait(nullptr);
      static_cast<uint8_t*>(wait)[11] = 0;
      PostMsgRetryUntilStop(MACRO_TASK_ID, wait, 50);
    }
    EndInputStateOf(parent);
  }
  k.open = 0;
  EmptyBuffer();
}

// ---- The 16-bit buffer: pinyin and Arabic keypads -----------------------------------------------
std::u16string Wide() {
  char16_t b[WIDE_BUF_UNITS] = {};
  ReadSysBytes(SYS_WIDE_BUF, b, sizeof b);
  std::u16string t;
  // Unit 0 is the head, so the text begins at unit 1 and ends at the first zero or at
  // WIDE_TEXT_MAX.
  for (size_t i = 1; i <= WIDE_TEXT_MAX && b[i]; ++i) t.push_back(b[i]);
  return t;
}
void PutWide(const std::u16string& t) {
  // Unlike PutText, this writes the whole area behind the head, so a shorter text leaves no old
  // characters after it.
  char16_t b[WIDE_BUF_UNITS - 1] = {};
  const size_t n = std::min(t.size(), WIDE_TEXT_MAX);
  std::copy_n(t.begin(), n, b);
  WriteSysBytes(SYS_WIDE_BUF + 2, b, sizeof b);
  Keypad().length = int(n);
  Keypad().changed = 1;
}
size_t WideLimit() {
  const int m = Keypad().maximum;
  return m < 0 ? 0 : std::min(size_t(m), WIDE_TEXT_MAX);
}
// The 16-bit keypads show the 16-bit buffer, whose own head drops the shown-value bit too.
void ClearWideReplace() {
  ClearReplace();
  const uint16_t head = uint16_t(Keypad().initHead & ~1);
  WriteSysBytes(SYS_WIDE_BUF, &head, sizeof head);
}
void WideReplaceRule(std::u16string& t) {
  // Does nothing after the first key of a session; on that key the shown value is discarded before
  // the edit is made.
  if (!Keypad().replace) return;
  ClearWideReplace();
  t.clear();
}

// The Arabic keypad: the logical text is kept; the buffer shows it shaped.
std::u16string gLogical;
void ShowShaped() {
  char16_t out[WIDE_TEXT_MAX] = {};
  const size_t n = gLogical.empty() ? 0 : ShapeArabicText(gLogical.data(), gLogical.size(), out, WIDE_TEXT_MAX);
  PutWide(std::u16string(out, n));
  // Shaping may change the number of characters. The length is therefore set again after PutWide
  // to count the typed letters, which is also what the limit and Backspace work on.
  Keypad().length = int(gLogical.size());
}
void ArabicKey(int kind, uint8_t code) {
  KeypadInput& k = Keypad();
  if (kind == 0) {
    if (k.replace) {
      ClearWideReplace();
      gLogical.clear();
    }
    if (gLogical.size() < WideLimit()) gLogical.push_back(Cp1256ToUcs2Char(code));
    return ShowShaped();
  }
  if (k.replace) {
    // An edit as the first key works on the shown text, taken back to the typed order.
    ClearWideReplace();
    // ClearWideReplace changed only the heads, so the shown text is still in the buffer to be read
    // back.
    const std::u16string shown = Wide();
    char16_t typed[WIDE_TEXT_MAX];
    gLogical.assign(typed, ArabicLogicalFromShown(shown.data(), shown.size(), typed, WIDE_TEXT_MAX));
  }
  switch (code) {
    case KEY_CLEAR: gLogical.clear(); return ShowShaped();
    case KEY_BACKSPACE:
      if (!gLogical.empty()) gLogical.pop_back();
      return ShowShaped();
    case KEY_SHIFT: ToggleKeyboard(KBD_SHIFT); return;
    default: return;
  }
}

// The pinyin keypad: the spelling in system bytes 2..9, the page of 40 candidates in words
// 98..137 and their masks in words 138..140.
constexpr size_t kSpelling = 2, kSpellingMax = 8, kCandWords = 98, kCandPage = 40, kMaskWords = 138;
// The on field chooses between spelling and plain letters on the same keypad. The candidate list
// holds the full result of a lookup, and page counts from 0 in steps of 40.
struct Pinyin {
  bool on = false;
  std::string spelling;
  std::u16string candidates;
  size_t page = 0;
} gPy;

void PutSpelling() {
  // The array has one byte more than the longest spelling and starts as zeros, so a shortened
  // spelling is terminated and its old letters vanish.
  uint8_t b[kSpellingMax + 1] = {};
  std::memcpy(b, gPy.spelling.data(), std::min(gPy.spelling.size(), kSpellingMax));
  WriteSysBytes(kSpelling, b, sizeof b);
}
void ShowPage() {
  const size_t first = gPy.page * kCandPage;
  // With 95 candidates, page 2 starts at 80 and shows 15; the other 25 cells are written as 0. A
  // page past the end shows none.
  const size_t n = first < gPy.candidates.size() ? std::min(gPy.candidates.size() - first, kCandPage) : 0;
  for (size_t i = 0; i < kCandPage; ++i) WriteSysWord(kCandWords + i, i < n ? uint16_t(gPy.candidates[first + i]) : 0);
  if (n < 20) WriteSysWord(118, 0);
  SetPinyinCandidateMask(int(n));
}
void Lookup() {
  std::string lower;
  // The spelling is kept in capitals for display, while the lookup is made in lower case.
  for (char ch : gPy.spelling) lower.push_back(char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
  gPy.candidates.clear();
  if (!lower.empty() && FindPinyinSyllable(lower.c_str()) >= 0) {
    std::u16string list(kPinyinCandidateCapacity, u'\0');
    const int n = GetPinyinCandidates(lower.c_str(), list.data(), list.size());
    list.resize(size_t(std::max(n, 0)));
    gPy.candidates = list;
  }
  // A new spelling goes back to the first page. ShowPage runs even when nothing was found, which
  // clears the old candidates from the cells.
  gPy.page = 0;
  ShowPage();
}

void PinyinKeyInput(int kind, uint8_t code) {
  if (kind == 0) {
    // A ninth letter is dropped.
    if (gPy.spelling.size() < kSpellingMax)
      gPy.spelling.push_back(char(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code));
    PutSpelling();
    return Lookup();
  }
  std::u16string t = Wide();
  switch (code) {
    case KEY_CLEAR: WideReplaceRule(t); PutWide(u""); return;
    case KEY_BACKSPACE:
      WideReplaceRule(t);
      if (!t.empty()) t.pop_back();
      PutWide(t);
      return;
    // The two spelling edits leave the switch and reach the lookup at the end, unlike Clear and
    // Backspace, which change the entered text and return.
    case KEY_PINYIN_CLEAR: gPy.spelling.clear(); break;
    case KEY_PINYIN_BACKSPACE:
      if (!gPy.spelling.empty()) gPy.spelling.pop_back();
      break;
    // Nothing to do on the press: these commands are carried out on release by Action_KeypadKey.
    case KEY_ENTER: case KEY_CLOSE: return;
    case KEY_PINYIN_PREV_PAGE:
      if (gPy.page > 0) --gPy.page, ShowPage();
      return;
    case KEY_PINYIN_NEXT_PAGE:
      // Turns the page only if a candidate lies beyond the current one: with exactly 80
      // candidates, page 1 is the last, as 80 is not greater than 80.
      if (gPy.candidates.size() > (gPy.page + 1) * kCandPage) ++gPy.page, ShowPage();
      return;
    case KEY_PINYIN_MODE:
      // Back to plain letters. The two flag bits are set the opposite way round to
      // ResetKeypadInputFlags, so change both places together.
      gPy.on = false;
      WriteSysWord(SW_TEXT_INPUT_FLAGS, uint16_t(ReadSysWord(SW_TEXT_INPUT_FLAGS) | 2u));
      WriteSysWord(315, uint16_t(ReadSysWord(315) & ~2u));
      return;
    default: return;
  }
  PutSpelling();
  Lookup();
}

void PinyinKeypadKey(int kind, uint8_t code) {
  if (gPy.on) return PinyinKeyInput(kind, code);
  std::u16string t = Wide();
  if (kind == 0) {
    WideReplaceRule(t);
    if (t.size() < WideLimit()) t.push_back(char16_t(code));
    return PutWide(t);
  }
  switch (code) {
    case KEY_PINYIN_MODE: ResetKeypadInputFlags(); return;
    case KEY_SHIFT: ToggleKeyboard(KBD_SHIFT); return;
    case KEY_CAPS: ToggleKeyboard(KBD_CAPS); return;
    case KEY_CLEAR: WideReplaceRule(t); PutWide(u""); return;
    case KEY_BACKSPACE:
      WideReplaceRule(t);
      if (!t.empty()) t.pop_back();
      PutWide(t);
      return;
    default: return;
  }
}

// A candidate key on the pinyin keypad in pinyin mode.
bool TakeCandidate(uint8_t code) {
  if (!Keypad().open || !TopIs(kSsWideKp) || !gPy.on || code < KEY_CANDIDATE_FIRST || code > 59) return false;
  std::u16string t = Wide();
  WideReplaceRule(t);
  // Codes 20 to 59 stand for the 40 cells: code 25 on page 1 picks candidate 40 + 5 = 45. If the
  // text is full or the cell is empty nothing is added, but the key still counts as used and the
  // spelling is cleared.
  const size_t i = gPy.page * kCandPage + size_t(code - KEY_CANDIDATE_FIRST);
  if (t.size() < WideLimit() && i < gPy.candidates.size()) t.push_back(gPy.candidates[i]);
  PutWide(t);
  ClearPinyinSpelling();
  return true;
}

}  // namespace

std::u16string ArabicLogicalText() { return gLogical; }

void SetPinyinCandidateMask(int count) {
  for (int w = 0; w < 3; ++w) {
    // One bit per filled cell, 16 to a word: a count of 20 gives 0xFFFF, 0x000F and 0.
    const int n = std::clamp(count - 16 * w, 0, 16);
    WriteSysWord(kMaskWords + size_t(w), n == 16 ? 0xFFFF : uint16_t((1u << n) - 1));
  }
}

int IsNumberKeypadWindow() {
  const uint16_t n = TopNumber();
  return n && (n == Sys16(kSsDecimalKp) || n == Sys16(kSsHexKp) || n == Sys16(kSsOctalKp) || n == Sys16(kSsFourthKp))
             ? 1
             : 0;
}
int IsTextKeypadWindow() { return TopIs(kSsTextKp) ? 1 : 0; }

void StepLastInputChar(int d) {
  const uint16_t type = TargetType();
  const bool text = type == kTextEntry;
  if (!text && type != OBJ_NUMERIC_ENTRY && type != OBJ_MACRO_NUMERIC_ENTRY) return;
  // The shown value becomes the start of the edit and is not discarded, so stepping changes its
  // last character.
  ClearReplace();
  std::string t = Text();
  if (t.empty()) return PutText(text ? "A" : "0");
  char& c = t.back();
  bool hex = false;
  if (!text) {
    const ObjEntry* e = TargetOf(Parent());
    uint8_t kind = 0;
    if (e && e->config && type == OBJ_NUMERIC_ENTRY)
      kind = CurrentFormat(e->config, reinterpret_cast<const NumericEntryState*>(e->state)).displayKind;
    else
      hex = Keypad().state == kModeHex;
    hex = hex || kind == 8 || kind == 9;
  }
  if (c >= '0' && c <= '9') {
    const int v = c + d;
    // Digits and letters form one ring in text and hexadecimal entries: up from 9 gives A, and
    // down from 0 gives Z or F. In a decimal entry 9 goes to 0 and back. A point or a minus stays
    // as it is.
    c = v < '0' ? (text ? 'Z' : hex ? 'F' : '9') : v > '9' ? (text || hex ? 'A' : '0') : char(v);
  } else if (c >= 'A' && c <= (text ? 'Z' : 'F')) {
    const int v = c + d;
    c = v < 'A' ? '9' : v > (text ? 'Z' : 'F') ? '0' : char(v);
  }
  PutText(t);
}

void CycleKeyLetter(int d) {
  const uint16_t type = TargetType();
  if (type != kTextEntry && type != OBJ_WORD_BUTTON && type != kWordButtonHotkey) return;
  ClearReplace();
  std::string t = Text();
  if (t.empty()) return PutText(t);
  static const char* const kGroups[] = {"2ABC", "3DEF", "4GHI", "5JKL", "6MNO", "7PQRS", "8TUV", "9WXYZ",
                                        "0*/",  ".,?_", "+-"};
  for (const char* g : kGroups) {
    const char* p = std::strchr(g, t.back());
    // strchr also finds a string's terminator, so a zero character has to be ruled out separately.
    if (!p || !t.back()) continue;
    const int n = int(std::strlen(g)), i = int(p - g);
    // Going back is done by adding n - 1, which keeps the index positive. In "2ABC", B goes
    // forward to C and back to A, and C goes forward to 2.
    t.back() = g[(i + (d >= 1 ? 1 : n - 1)) % n];
    break;
  }
  PutText(t);
}

void CycleHexLetter() {
  const uint16_t type = TargetType();
  if (type != OBJ_NUMERIC_ENTRY && type != OBJ_MACRO_NUMERIC_ENTRY) return;
  ClearReplace();
  std::string t = Text();
  if (t.empty()) return PutText("F");
  char& c = t.back();
  // A digit first becomes F and then runs through the letters: 7, F, A, B and so on.
  if (c >= '0' && c <= '9')
    c = 'F';
  else if (c >= 'A' && c <= 'E')
    ++c;
  else if (c == 'F')
    c = 'A';
  PutText(t);
}

void StepInputValue(int code) {
  KeypadInput& k = Keypad();
  std::string t = Text();
  std::string out;
  if (k.state == kModeHex || k.state == kModeOctal) {
    uint32_t v = 0;
    if (t.empty()) {
      v = code == KEY_STEP_UP ? 1 : 0;
    } else {
      if (Str2Num_byDataType(t.c_str(), 0, &v, k.state == kModeHex ? 9 : 11) != 0) return;
      if (code == KEY_STEP_UP) {
        if (v == 0xFFFFFFFFu) return;
        ++v;
      } else {
        --v;
      }
    }
    // All the digits of the type, leading zeros dropped (pad mode 0).
    const bool hex = k.state == kModeHex;
    const uint8_t n = hex ? 8 : 11;
    const NumFormat f{DT_UINT32, hex ? DK_HEX32 : DK_OCT32, 0, 0, n, 0, n, n};
    char16_t cells[16] = {};
    const CountedText text{cells, 14};
    if ((hex ? UBin2HexText : UBin2OctText)(v, f, text) < 0) return;
    for (char16_t u : text.view()) out.push_back(char(u));
  } else if (k.state == kModeDecimal || k.state == kModeStep) {
    // In step mode the old text is saved before it changes, because the apply that follows can
    // still be refused.
    if (k.state == kModeStep) SaveInputBuffer();
    // The value is handled as a whole number scaled by the entry's decimals, with the sign kept
    // apart. With two decimals "1.5" becomes 150, one step up makes 151, and the text becomes
    // "1.51". Digits beyond the decimals are cut.
    const int f = k.fraction;
    bool neg = false, point = false;
    int fracTyped = 0;
    uint64_t m = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '-') {
        if (i != 0) return;
        neg = true;
      } else if (c == '.') {
        if (point) return;
        point = true;
      } else if (c >= '0' && c <= '9') {
        if (point && fracTyped >= f) break;
        if (point) ++fracTyped;
        m = m * 10 + uint64_t(c - '0');
        // Tested after each digit, so the next multiplication by ten cannot overflow 64 bits.
        if (m > 0xFFFFFFFFull) return;
      } else {
        return;
      }
    }
    for (int i = fracTyped; i < f; ++i) m *= 10;
    const bool negOk = (ReadSysWord(SW_KEYPAD_MODE) & kNegativesAllowed) != 0;
    // Used when a step crosses zero: the sign changes and the rest of the step becomes the new
    // magnitude. 3 minus 10 gives 7 with a minus, and -3 plus 10 gives 7. Going below zero needs
    // the permission bit; without it the step is dropped.
    auto flip = [&](uint64_t to) { neg = !neg, m = to; };
    if (!neg) {
      switch (code) {
        case KEY_STEP_UP: ++m; break;
        case KEY_STEP_DOWN:
          if (m > 0) --m;
          else if (negOk) flip(1);
          else return;
          break;
        case KEY_STEP_UP_10: m += 10; break;
        default:
          if (m >= 10) m -= 10;
          else if (negOk) flip(10 - m);
          else return;
      }
    } else {
      switch (code) {
        case KEY_STEP_UP:
          if (m > 0) --m;
          else flip(1);
          break;
        case KEY_STEP_DOWN: ++m; break;
        case KEY_STEP_UP_10:
          if (m >= 10) m -= 10;
          else flip(10 - m);
          break;
        default: m += 10;
      }
    }
    // The limit is tested again after scaling and stepping; a result beyond 32 bits leaves the
    // text untouched.
    if (m > 0xFFFFFFFFull) return;
    std::string digits = std::to_string(m);
    if (f > 0) {
      // Leading zeros make room for the point: 5 with two decimals becomes "005" and then "0.05".
      if (digits.size() <= size_t(f)) digits.insert(0, size_t(f) + 1 - digits.size(), '0');
      digits.insert(digits.size() - size_t(f), ".");
    }
    out = (neg ? "-" : "") + digits;
  } else {
    return;
  }
  // Reached only by a step that succeeded, so a refused one leaves the replace mark and the head
  // as they were.
  k.replace = 0;
  SetHead(uint8_t(k.initHead & ~1));
  PutText(out);
}

void DirectStepKey(int code) {
  KeypadInput& k = Keypad();
  // Remembered at the start, because the apply below may change the session. Without a session the
  // mode comes from the screen's input state and is set back to decimal afterwards, so step mode
  // does not carry over to a later entry.
  const bool noSession = !k.open;
  if (noSession) {
    k.state = InputStateIs(GetCurrentScr(), 6) ? kModeStep : kModeDecimal;
  }
  StepInputValue(code);
  if (k.state == kModeStep) Action_KeypadKey(2, KEY_APPLY);
  if (noSession) k.state = kModeDecimal;
}

void ClearPinyinSpelling() {
  gPy.spelling.clear();
  gPy.candidates.clear();
  gPy.page = 0;
  PutSpelling();
  // Words 98 and 118 head the two halves of the page; the other cells keep their old characters
  // while the masks go to 0. With the candidate list emptied, a candidate key adds nothing.
  WriteSysWord(kCandWords, 0);
  WriteSysWord(118, 0);
  for (size_t w = 0; w < 3; ++w) WriteSysWord(kMaskWords + w, 0);
}

// Switches the pinyin keypad to spelling mode, sets the two flag bits that go with it, and drops
// any spelling left from before.
void ResetKeypadInputFlags() {
  WriteSysWord(SW_TEXT_INPUT_FLAGS, uint16_t(ReadSysWord(SW_TEXT_INPUT_FLAGS) & ~2u));
  WriteSysWord(315, uint16_t(ReadSysWord(315) | 2u));
  ClearPinyinSpelling();
  gPy.on = true;
}

int Press_KeypadKey(int kind, int code) {
  KeypadInput& k = Keypad();
  if (ReadSysByte(2 * SW_TOUCH_SOUND) && (k.keyOptions & 1)) Beep(2000, 50);
  const uint8_t c = uint8_t(code);
  // The two 16-bit keypads take their keys before the shared handling, which edits only the 8-bit
  // buffer. Enter, Close, Cancel and Apply have no case below because they act on release.
  if (k.open && TopIs(kSsWideKp)) {
    PinyinKeypadKey(kind, c);
    return 0;
  }
  if (k.open && TopIs(kSsRtlKp)) {
    ArabicKey(kind, c);
    return 0;
  }
  if (kind == 0) {
    TypeChar(c);
    return 0;
  }
  switch (c) {
    case KEY_CHAR_UP: StepLastInputChar(1); break;
    case KEY_CHAR_DOWN: StepLastInputChar(-1); break;
    case KEY_HEX_LETTER: CycleHexLetter(); break;
    case KEY_LETTER_BACK: CycleKeyLetter(-1); break;
    case KEY_LETTER_FORWARD: CycleKeyLetter(1); break;
    case KEY_SHIFT: ToggleKeyboard(KBD_SHIFT); break;
    case KEY_CAPS: ToggleKeyboard(KBD_CAPS); break;
    case KEY_CLEAR:
      if (k.replace) ClearReplace();
      PutText("");
      break;
    case KEY_BACKSPACE: {
      // Backspace on a shown value keeps the text and removes its last character, whereas a typed
      // character replaces the whole value.
      if (k.replace) ClearReplace();
      std::string t = Text();
      if (!t.empty()) t.pop_back();
      PutText(t);
      break;
    }
    case KEY_STEP_UP: case KEY_STEP_DOWN: case KEY_STEP_UP_10: case KEY_STEP_DOWN_10: DirectStepKey(c); break;
    default: break;
  }
  return 0;
}

int Action_KeypadKey(int kind, int code) {
  const uint8_t c = uint8_t(code);
  // Must come first: candidate codes start at 20, which is also KEY_OPEN_8042, and a candidate key
  // may not fall through to the handling below.
  if (TakeCandidate(c)) return 0;
  if (OnDecimalKeypad() && c == KEY_OPEN_8042 && kind != 0) {
    DoScrOperation(2, kScr8042, 0, nullptr, -1, -1, 0);
    return 0;
  }
  if (kind == 0) {
    // Shift lasts for one character and is dropped when its key is released, after the press has
    // typed it. Caps stays: a state of 6 becomes 4.
    SetKeyboardState(uint16_t(ReadSysWord(SW_KEYBOARD_STATE) & ~KBD_SHIFT));
    return 0;
  }
  switch (c) {
    case KEY_CANCEL: CancelKey(); break;
    case KEY_ENTER_NEXT: EnterNext(); break;
    case KEY_CLOSE: CloseKey(); break;
    case KEY_ENTER: EnterOrApply(kind, false); break;
    case KEY_APPLY: EnterOrApply(kind, true); break;
    default: break;
  }
  return 0;
}
