#include "platform/msgbox.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/text.h"

namespace plat {
namespace {

// A long headless run must not grow without bound; tests take the records often.
constexpr size_t kMaxRecorded = 1024;
constexpr size_t kMaxEventLines = 4096;

struct BoxState {
  std::mutex lock;
  MessageBoxResponder responder;
  MessageBoxPresenter presenter;
  std::deque<MessageBoxRecord> recorded;
  std::deque<std::u16string> events;
};

BoxState& State() {
  static BoxState* state = new BoxState;  // never destroyed: boxes may come from exiting threads
  return *state;
}

template <typename T>
void PushBounded(std::deque<T>& q, T v, size_t limit) {
  if (q.size() >= limit) q.pop_front();
  q.push_back(std::move(v));
}

// One event is one line: line breaks inside a text become " | ".
std::u16string OneLine(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += u" | ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const char16_t* IconName(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONSTOP: return u"stop icon, ";
    case MB_ICONQUESTION: return u"question icon, ";
    case MB_ICONEXCLAMATION: return u"exclamation icon, ";
    case MB_ICONINFORMATION: return u"information icon, ";
    default: return u"";
  }
}

}  // namespace

int DefaultButtonOf(unsigned flags) {
  static constexpr int kButtons[6][3] = {
      {IDOK, 0, 0},        {IDOK, IDCANCEL, 0},       {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
  };
  unsigned kind = flags & 0xF;
  if (kind >= 6) return IDOK;
  unsigned which = (flags >> 8) & 0xF;
  if (which > 2 || kButtons[kind][which] == 0) which = 0;
  return kButtons[kind][which];
}

void LogEvent(std::u16string_view line) {
  std::u16string one = OneLine(line);
  std::string utf8 = Utf16ToUtf8(one) + "\n";
  BoxState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    PushBounded(s.events, std::move(one), kMaxEventLines);
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

std::vector<std::u16string> TakeEventLog() {
  BoxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<std::u16string> out(s.events.begin(), s.events.end());
  s.events.clear();
  return out;
}

int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, unsigned flags) {
  MessageBoxRecord box;
  box.owner = owner;
  box.text = std::u16string(text);
  box.caption = std::u16string(caption);
  box.flags = flags;
  LogEvent(FormatW(u"message box [%ls] %ls (%lsflags 0x%x)", box.caption.c_str(), box.text.c_str(),
                   IconName(flags), flags));

  BoxState& s = State();
  MessageBoxPresenter presenter;
  MessageBoxResponder responder;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    presenter = s.presenter;
    responder = s.responder;
  }
  // Called outside the lock: a modal box may run for long and may show boxes itself.
  // A responder that a test installed answers even when a display is there.
  if (responder) box.answer = responder(box);
  else if (presenter) box.answer = presenter(box);
  else box.answer = DefaultButtonOf(flags);

  std::lock_guard<std::mutex> guard(s.lock);
  PushBounded(s.recorded, box, kMaxRecorded);
  return box.answer;
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
  BoxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.responder = std::move(responder);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  BoxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.presenter = std::move(presenter);
}

std::vector<MessageBoxRecord> TakeRecordedMessageBoxes() {
  BoxState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<MessageBoxRecord> out(s.recorded.begin(), s.recorded.end());
  s.recorded.clear();
  return out;
}

}  // namespace plat
