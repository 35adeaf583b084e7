#pragma once
// The one message-box service. Every box is written to stderr and the event log;
// with a display it is shown modal, headless a responder answers it at once.
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Buttons (low 4 bits), icons, default button and modality flags.
constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                   MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                   MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000,
                   MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
// Answers.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  unsigned flags = 0;
  int answer = 0;  // filled once answered
};

PLAT_API int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, unsigned flags);

// The button a box answers with when no one is there to press one.
PLAT_API int DefaultButtonOf(unsigned flags);

// Headless answering: the responder sees the box and returns its answer.
// nullptr restores the default (the box's default button).
using MessageBoxResponder = std::function<int(const MessageBoxRecord&)>;
PLAT_API void SetMessageBoxResponder(MessageBoxResponder responder);

// A display that can show boxes modally installs itself here (windows layer).
using MessageBoxPresenter = std::function<int(const MessageBoxRecord&)>;
PLAT_API void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Every box shown since the last call, in order (for tests).
PLAT_API std::vector<MessageBoxRecord> TakeRecordedMessageBoxes();

// The platform's event log: one line per event, also on stderr.
PLAT_API void LogEvent(std::u16string_view line);
PLAT_API std::vector<std::u16string> TakeEventLog();

}  // namespace plat
