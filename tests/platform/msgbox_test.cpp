#include "platform/msgbox.h"

#include <thread>
#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using namespace plat;

struct CleanBoxes {
  CleanBoxes() {
    SetMessageBoxResponder(nullptr);
    SetMessageBoxPresenter(nullptr);
    TakeRecordedMessageBoxes();
    TakeEventLog();
  }
  ~CleanBoxes() {
    SetMessageBoxResponder(nullptr);
    SetMessageBoxPresenter(nullptr);
  }
};

TEST(MessageBox, DefaultButtons) {
  struct Case {
    unsigned flags;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_ICONSTOP | MB_SYSTEMMODAL, IDOK},
      {0xF, IDOK},  // unknown button set
  };
  CleanBoxes clean;
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultButtonOf(c.flags), c.answer) << std::hex << c.flags;
    EXPECT_EQ(MessageBox(nullptr, u"t", u"c", c.flags), c.answer) << std::hex << c.flags;
  }
  EXPECT_EQ(TakeRecordedMessageBoxes().size(), std::size(cases));
}

TEST(MessageBox, ScriptedResponderSeesAndRecordsEveryBox) {
  CleanBoxes clean;
  std::vector<std::u16string> seen;
  SetMessageBoxResponder([&](const MessageBoxRecord& box) {
    seen.push_back(box.text);
    return box.caption == u"PostMsg" ? IDRETRY : IDNO;
  });
  // A presenter is there too; the test's responder answers first.
  SetMessageBoxPresenter([](const MessageBoxRecord&) { return IDCANCEL; });
  EXPECT_EQ(MessageBox(nullptr, u"The queue #4 is full", u"PostMsg", MB_ICONSTOP), IDRETRY);
  EXPECT_EQ(MessageBox(nullptr, u"Second", u"Other", MB_YESNO), IDNO);

  auto boxes = TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"The queue #4 is full");
  EXPECT_EQ(boxes[0].caption, u"PostMsg");
  EXPECT_EQ(boxes[0].flags, MB_ICONSTOP);
  EXPECT_EQ(boxes[0].answer, IDRETRY);
  EXPECT_EQ(boxes[1].answer, IDNO);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(TakeRecordedMessageBoxes().empty());

  SetMessageBoxResponder(nullptr);
  EXPECT_EQ(MessageBox(nullptr, u"shown", u"x", MB_YESNO), IDCANCEL);  // the presenter now
  SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(MessageBox(nullptr, u"headless", u"x", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

TEST(MessageBox, EventLogHasOneLinePerBox) {
  CleanBoxes clean;
  testing::internal::CaptureStderr();
  MessageBox(nullptr, u"Line one\r\nline two\n\u00E9", u"GetMem", MB_ICONSTOP);
  LogEvent(u"plain event");
  std::string err = testing::internal::GetCapturedStderr();
  auto log = TakeEventLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find(u"[GetMem] Line one | line two | \u00E9"), std::u16string::npos);
  EXPECT_NE(log[0].find(u"stop"), std::u16string::npos);
  EXPECT_EQ(log[1], u"plain event");
  EXPECT_EQ(err, Utf16ToUtf8(log[0]) + "\n" + Utf16ToUtf8(log[1]) + "\n");
  EXPECT_TRUE(TakeEventLog().empty());
}

TEST(MessageBox, BoxesFromManyThreadsAreAllAnswered) {
  CleanBoxes clean;
  SetMessageBoxResponder([](const MessageBoxRecord& box) {
    // A box shown while answering another does not dead-lock.
    if (box.caption == u"outer") MessageBox(nullptr, u"inner", u"inner", MB_OK);
    return IDYES;
  });
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) EXPECT_EQ(MessageBox(nullptr, u"x", u"outer", MB_YESNO), IDYES);
    });
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(TakeRecordedMessageBoxes().size(), 400u);
  TakeEventLog();
}

}  // namespace
