#pragma once
// Keypad input: the one input of the panel (8-bit buffer at system byte 0, 16-bit buffer at
// system byte 2258), the starters that open a keypad window next to the edited object, the
// commit and cancel that hand the result to the object, the text-input request to DialogTask,
// the login window and the evaluation of a typed password. PanelTask only.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct ScrRec;
struct ObjEntry;

// Buffers and texts in the system area (byte offsets) and their room.
// The 8-bit text and its terminator take the 82 bytes behind the status byte and a 0.
constexpr size_t SYS_INPUT_BUF = 0, INPUT_BUF_BYTES = 84, INPUT_TEXT_MAX = 81;
// The wide buffer: status word, then up to 48 characters and the terminator (the user page's
// names begin at byte 2358).
constexpr size_t SYS_WIDE_BUF = 2258, WIDE_BUF_UNITS = 50, WIDE_TEXT_MAX = 48;
// The range text ("min ~ max") up to system word 251.
constexpr size_t SYS_RANGE_TEXT = 460, RANGE_TEXT_BYTES = 42;
constexpr size_t SW_KEYPAD_MODE = 220, SW_TEXT_INPUT_FLAGS = 221;

// Input states.
enum InputStateKind : uint8_t {
  INPUT_NUMBER = 0, INPUT_HEX = 1, INPUT_TEXT = 2, INPUT_TYPE12 = 3, INPUT_PASSWORD = 4, INPUT_TEXT_INPUT = 5,
  INPUT_DIALOG = 6, INPUT_WIDE_TYPES = 7, INPUT_SPECIAL = 9
};
// Buffer status bytes.
constexpr uint8_t INPUT_RESET = 0, INPUT_EDIT_VALUE = 1, INPUT_EDIT_EMPTY = 2, INPUT_DONE = 5;

// The input's length is written by PanelTask as keys are typed and read by MacroTask's
// user-table edit (a password's digit count): relaxed atomic accesses, copyable with the record.
struct SharedInt {
  int v = 0;
  SharedInt() = default;
  SharedInt(int x) : v(x) {}
  SharedInt(const SharedInt& o) : v(o.load()) {}
  SharedInt& operator=(const SharedInt& o) { return *this = o.load(); }
  SharedInt& operator=(int x) {
    std::atomic_ref<int>(v).store(x, std::memory_order_relaxed);
    return *this;
  }
  operator int() const { return load(); }
  int load() const { return std::atomic_ref<int>(const_cast<int&>(v)).load(std::memory_order_relaxed); }
};

struct KeypadInput {
  SharedInt length = 0;
  int maximum = 12;
  int format = 0;
  int changed = 1;
  uint8_t state = 0;
  uint8_t open = 0;
  uint8_t keyOptions = 0;
  uint16_t window = 0;  // the keypad screen of the input
  // The login window's mode as opened (7: a write waits for its confirmation; -1 after a close),
  // what waits for the login (3 a macro, 4 a confirmation) and the waiting macro's record.
  int passwordKind = 0;
  int loginFollowUp = 0;
  void* loginWait = nullptr;
  uint8_t saved[INPUT_BUF_BYTES] = {};
  int savedLength = 0;
  // Set by every fill: the next typed key replaces the shown text; the status byte it began with.
  uint8_t replace = 0;
  uint8_t initHead = 0;
  uint8_t fraction = 0;  // fraction digits of a numeric input (the keys' step)
};
KeypadInput& Keypad();

// PanelTask's start: buffers placed and emptied, range text cleared, maximum 12, format 0,
// length 0, changed 1.
void InitKeypadInput();

int IsKeypadInputActive();
void ClearKeypadInputActive();
int IsLoginOpen();
void SetLoginFollowUp(int followUp);
int GetLoginFollowUp();
void SetLoginResult(int mode);
// A macro waits for the login (screen command 7): its record goes back when the login ends.
void SetLoginWait(void* record);
void* LoginWaitRecord();
int InputLength();

// Buffer functions.
void ResetInputBuffer(int maximum);
void ResetInputBuffer16(int maximum);
void FillInputBufferText(const char* text);
// Scanner text for the input in progress: cut to the buffer's room and terminated, the length
// set and the changed flag cleared (the Enter that follows commits it).
void PutInputBufferText(const uint8_t* text, uint32_t length);
void FillInputBufferBytes(int maximum, int length, const char16_t* text, int format);
void FillInputBufferBytes2(int maximum, int length, const char* text, int format);
void FillInputBuffer16(int maximum, int length, const char16_t* text);
void MarkInputDone();
void SaveInputBuffer();
void SetInputBufferText();
// The 8-bit text of the buffer (terminated, at most INPUT_TEXT_MAX characters).
void InputBufferText(char out[INPUT_TEXT_MAX + 1]);
uint8_t InputBufferStatus();
// The address record n of the input window's screen (null when none).
const uint8_t* GetWindowDevAddr(int n);

// Starters; 0 started, -1 refused.
int StartInputByType(int type, int isSigned, int initLength, const char16_t* initText, int minLength,
                     const char16_t* minText, int maxLength, const char16_t* maxText, int wide, int32_t x,
                     int32_t right, int32_t y, uint8_t keyOptions, int noWindow, uint16_t keypadScr, int scattered);
int StartSpecialInput(int length, const char16_t* text, int32_t x, int32_t right, int32_t y, uint8_t keyOptions);
int StartTextInput(int length, const void* text, int maximum, int altFormat, int32_t x, int32_t right, int32_t y,
                   int wideSource, uint8_t keyOptions, uint16_t keypadScr, int noWindow);
int StartUnicodeInput(int length, const char16_t* text, int maximum, int32_t x, int32_t right, int32_t y,
                      uint8_t keyOptions);
int StartRtlInput(int length, const char16_t* text, int maximum, int32_t x, int32_t right, int32_t y,
                  uint8_t keyOptions);
// Where a keypad window of w x h opens for an object from x to right at y (the position rule);
// x -1 leaves it to the screen manager (both results -1). `tick` is the tick count.
void PlaceKeypadWindow(int32_t x, int32_t right, int32_t y, int32_t w, int32_t h, int scattered, uint32_t tick,
                       int32_t* outX, int32_t* outY);

// The text-input dialog: 1 posted, 0 refused.
int PostDialogRequest(int kind, const char16_t* text, int textLength, uintptr_t p1, uintptr_t p2, uintptr_t p3,
                      const uint8_t* objCfg, uint8_t* objState);
void OnDialogInputReply(void* rec);
void InstallKeypadSeams();

int InputAppendQuestionMark();
int CommitInput(int mode, int keepFocus);
int CommitFocusedNumeric(int mode);
int CommitTableInput(int mode);
int CancelInput(int mode);
int ClearObjPressState(ScrRec* r, const ObjEntry& e);
int RunFocusedScreenAction();
int RunKeypadKeyHandler();
int OpenLoginWindow(int mode);
int EvalPasswordEntry(int withName);

// The station-parameter command of a station table's cell (MsgId 214 to the link task).
struct StationParamCmd {
  uintptr_t msgId;   // 214
  uint16_t station;
  uint8_t command;   // 7 time-out, 9 retry count, 5 IP address
  uint8_t busy;      // cleared by the link task when it has taken the command
  uint32_t value;
};
const StationParamCmd& StationParamRecord();
