#pragma once
// The function keys' date windows and actions on a written panel: base screen 1 holds a trend
// graph, a recipe table and a key whose configuration tail carries a sound table and a name;
// the built-in windows the actions open are there. The other tasks are their queues.
#include <cstring>
#include <string>
#include <vector>

#include "../core_syswin/syswin_env.h"
#include "engine/core/scr_current.h"
#include "engine/macro/mcr.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "graphics/gq_pic.h"
#include "kernel/msg_queue.h"

namespace fkwin {

// Object indexes of screen 1.
constexpr uint16_t kTrend = 0, kTable = 1, kHolder = 2;
// Descriptor indexes: the six date words in panel memory, words of link 1, six words that run
// past the end of panel memory.
constexpr uint16_t kDateDesc = 0, kLinkDesc = 1, kShortDesc = 2;
constexpr uint32_t kDateWord = 500, kAreaWords = 1024, kShortWord = kAreaWords - 4;
// The tail of the holder's configuration: sound table, sound data, a configured name.
constexpr size_t kTailSounds = 0x80, kTailSoundData = 0x100, kTailName = 0x180, kHolderBytes = 0x200;
constexpr uint16_t kSysWindows[] = {8039, 8040, 8014, 8006, 8019, 8042, 8056};

inline std::vector<uint8_t> Desc(uint8_t access, uint8_t link, uint32_t address, uint16_t count) {
  std::vector<uint8_t> d(dad::kSize, 0);
  d[dad::kAccess] = access;
  d[dad::kLink] = link;
  d[dad::kReplyTask] = PANEL_TASK_ID;
  dad::SetU32(d.data(), dad::kAddress, address);
  dad::SetU16(d.data(), dad::kCount, count);
  return d;
}

class FkWinTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    InitReqPool();
  }
  void TearDown() override {
    Panel().msgWndBusy = 0;
    RenderTest::TearDown();
  }
  // `more` objects follow the three of screen 1.
  bool LoadPanel(const std::vector<kq3w::EngineObject>& more = {}) {
    for (uint16_t t : {uint16_t(OBJ_TREND_GRAPH), uint16_t(OBJ_RECIPE_TABLE), uint16_t(26)}) RegisterSpyType(t);
    kq3w::EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    base.areaSize = 1024;
    kq3w::EngineObject table = SpyObject(OBJ_RECIPE_TABLE, 12, 64);
    table.config.resize(0x70, 0);
    kq3w::EngineObject holder = SpyObject(26, 13, 128);
    holder.config.resize(kHolderBytes, 0);
    const std::u16string name = u"SHOT";
    const uint16_t n = uint16_t(name.size());
    std::memcpy(holder.config.data() + kTailName, &n, 2);
    std::memcpy(holder.config.data() + kTailName + 2, name.data(), 2 * n);
    base.objects = {SpyObject(OBJ_TREND_GRAPH, 11, 0), table, holder};
    base.objects.insert(base.objects.end(), more.begin(), more.end());
    base.devAddrDescs = {Desc(dad::ACCESS_WRITE, 0, kDateWord, 6), Desc(dad::ACCESS_WRITE, 1, 10, 6),
                         Desc(dad::ACCESS_WRITE, 0, kShortWord, 6)};
    std::vector<kq3w::EngineScreen> s = {base};
    for (uint16_t w : kSysWindows) s.push_back(Scr(w, SCR_KIND_TITLED, 100, 60, 20, 20));
    kq3w::EngineParts e;
    for (auto& x : s) {
      x.links.resize(2);
      (x.number > 8000 ? e.sysScreens : e.screens).push_back(x);
    }
    e.poolBytes = 0x400000;  // the capture buffer
    e.area0Words = kAreaWords;
    e.sounds = sounds_;
    if (!Load(e)) return false;
    PtrTable.slot[PPT_WINDOW_WIDTH] = W;
    PtrTable.slot[PPT_WINDOW_HEIGHT] = H;
    Engine.gqCopyScreenRect = reinterpret_cast<uintptr_t>(gqCopyScreenRect);
    InstallScrManagerSeams();
    InstallSysWindowSeams();
    InstallCompletionSeams();
    ResetSysWindows();
    Panel().started = 1;
    SetClock();
    if (OpenBaseScr(1, 0, 0, 0) != 1) return false;
    ScrRec* r = GetCurrentScr();
    if (!r || r->objCount != 3 + more.size()) return false;
    DrainQueue(PANEL_TASK_ID);
    Spy().lines.clear();
    return true;
  }
  // 2024-05-06 10:20:30 on the panel clock.
  static void SetClock() {
    const uint8_t bcd[8] = {0x30, 0x20, 0x10, 0, 0x06, 0x05, 0x24, 1};
    WriteSysBytes(84, bcd, sizeof bcd);
    WriteSysWord(46, 30), WriteSysWord(47, 20), WriteSysWord(48, 10);
    WriteSysWord(50, 5), WriteSysWord(51, 4), WriteSysWord(52, 24);
  }
  static ScrRec* Base() { return GetScrRecBySlot(0); }
  static uint8_t* Cfg(uint16_t index) { return const_cast<uint8_t*>(Base()->objs[index].config); }
  // The body offset of a place in the project image (the sound table's offsets count from there).
  static uint32_t BodyOffset(const uint8_t* p) { return uint32_t(p - CurrentProjectMem().Body().data()); }
  static void SetLocalWords(uint32_t at, const std::vector<uint16_t>& v) {
    for (size_t i = 0; i < v.size(); ++i) SetMcrOperandW(0, 0, uint32_t(at + i), v[i]);
  }
  static std::vector<uint16_t> LocalWords(uint32_t at, size_t n) {
    std::vector<uint16_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(uint16_t(GetMcrOperandW(0, 0, uint32_t(at + i))));
    return v;
  }
  static std::vector<uint16_t> SysWords(size_t from, size_t n) {
    std::vector<uint16_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(ReadSysWord(from + i));
    return v;
  }
  // Closes the windows the actions opened.
  static void CloseWindows() {
    for (int i = 0; i < 16 && GetTopScr() && GetTopScr()->slot != 0; ++i) CloseTopWindow();
    DrainQueue(PANEL_TASK_ID);
  }
  // A function key configuration of a code.
  static std::vector<uint8_t> Key(uint8_t code) {
    std::vector<uint8_t> c(0x60, 0);
    c[0] = 26;
    c[0x20] = code;
    return c;
  }
  std::vector<kq3w::AlarmSoundDesc> sounds_;  // the project's sound table, as the writer writes it

  static void Put16(std::vector<uint8_t>& c, size_t at, uint16_t v) { std::memcpy(c.data() + at, &v, 2); }
  static void Put32(std::vector<uint8_t>& c, size_t at, uint32_t v) { std::memcpy(c.data() + at, &v, 4); }
};

}  // namespace fkwin
