#pragma once
// The function keys' file codes on a written panel: base screen 1 holds a function key (its
// configuration tail carries the configured names) and a history data table; window 8012 for
// the storage check; link 1 is the simulation driver. FileOperationTask and DialogTask are
// their queues: the tests take what was posted.
#include <filesystem>
#include <string>
#include <vector>

#include "../core_requests/link_driver.h"
#include "../core_syswin/syswin_env.h"
#include "engine/core/main_task.h"
#include "engine/core/scr_current.h"
#include "graphics/gq_pic.h"
#include "engine/logging/file_op.h"
#include "engine/special/funckey/fk_file.h"
#include "kernel/msg_queue.h"
#include "kq3_obj_funckey.h"
#include "offsim/offsim.h"

namespace fktest {

// Descriptor indexes of screen 1.
constexpr uint16_t kDoneDesc = 0, kNameDesc = 1, kResultDesc = 2, kRangeDesc = 3, kLocalResultDesc = 4;
constexpr uint32_t kDoneWord = 60, kNameWord = 100, kRangeWord = 300, kLocalResultWord = 400, kSimWord = 10;
// Configured names in the function key's tail (offsets in its configuration).
constexpr size_t kTailLog = 0x80, kTailLong = 0xA0, kTailReport = 0x100, kTailPicked = 0x120;
constexpr uint16_t kKeyIndex = 0, kTableIndex = 1, kBuiltIndex = 2;

inline std::vector<uint8_t> Desc(uint8_t access, uint8_t link, uint16_t devType, uint32_t address, uint16_t count) {
  std::vector<uint8_t> d(dad::kSize, 0);
  d[dad::kAccess] = access;
  d[dad::kLink] = link;
  d[dad::kReplyTask] = PANEL_TASK_ID;
  dad::SetU16(d.data(), dad::kDevType, devType);
  dad::SetU32(d.data(), dad::kAddress, address);
  dad::SetU16(d.data(), dad::kCount, count);
  return d;
}

inline void PutText(std::vector<uint8_t>& cfg, size_t at, const std::u16string& s) {
  const uint16_t n = uint16_t(s.size());
  std::memcpy(cfg.data() + at, &n, 2);
  std::memcpy(cfg.data() + at + 2, s.data(), 2 * s.size());
}

class FkFileTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    InitReqPool();
    dir_ = root_.path() + "/drivers";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    SetFileReqStatus(FuncKeyFileReq(), 0);
    StoreMsgFlag(FkFileDlgRecord(), 11, 0);
    for (void* rec : {FkFolderRecord(), FkDateDlgRecord()}) StoreMsgFlag(rec, 16, 0);
    Panel().msgWndBusy = 0;
    MainTaskCfg.words.kernelData = nullptr;
    RenderTest::TearDown();
  }
  std::vector<kq3w::RecipeBlock> recipes_;  // the panel's recipe blocks
  bool LoadPanel(bool withSim = false) {
    RegisterSpyType(26);
    RegisterSpyType(50);
    kq3w::EngineScreen base = Scr(1, SCR_KIND_BASE, W, H);
    kq3w::EngineObject key = SpyObject(26, 11, 0);
    key.config.resize(0x180, 0);
    PutText(key.config, kTailLog, u"LOG.csv");
    PutText(key.config, kTailLong, std::u16string(40, u'N'));
    PutText(key.config, kTailReport, u"REPORT");
    PutText(key.config, kTailPicked, u"PICK.csv");
    kq3w::EngineObject table = SpyObject(50, 12, 128);
    table.config.resize(200, 0);
    const uint16_t recordView = 0x0400;
    std::memcpy(table.config.data() + 102, &recordView, 2);
    // A key as the writer builds it: its name travels with its configuration.
    kq3w::FuncKeyFileDesc built;
    built.code = 31;
    built.name = u"BUILT.csv";
    built.fileOptions = fkcfg::kOptDialog | fkcfg::kOptWriteBack;
    built.nameMax = 40;
    built.nameAddress = kq3w::ObjAddress{0, 0, kNameWord, 0, 64};
    base.objects = {key, table, kq3w::FuncKeyFileObject(built)};
    base.captureRect = {10, 20, 30, 40};
    base.devAddrDescs = {Desc(dad::ACCESS_WRITE, 0, 0, kDoneWord, 1), Desc(dad::ACCESS_READ, 0, 0, kNameWord, 64),
                         Desc(dad::ACCESS_WRITE, 1, OFFSIM_DEV_WORDS, kSimWord, 46),
                         Desc(dad::ACCESS_READ, 0, 0, kRangeWord, 12),
                         Desc(dad::ACCESS_WRITE, 0, 0, kLocalResultWord, 46)};
    std::vector<kq3w::EngineScreen> s = {base, Scr(8012, SCR_KIND_TITLED, 100, 60, 20, 20)};
    kq3w::EngineParts e;
    for (auto& x : s) {
      x.links.resize(2);
      (x.number > 8000 ? e.sysScreens : e.screens).push_back(x);
    }
    e.poolBytes = 0x400000;  // the capture buffer, the dialog's name buffer and file list
    e.recipes = recipes_;
    e.area0Words = 1024;
    if (withSim) {
      e.cacheBytes = 64;
      e.links.resize(1);
      e.links[0].holdTime = 3;
    }
    if (!Load(e)) return false;
    if (withSim) {
      if (!BuildLinkRuntimes()) return false;
      SetSysBit(1);
    }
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
    if (!r || r->objCount != 3) return false;
    keyCfg_ = r->objs[kKeyIndex].config;
    DrainQueue(PANEL_TASK_ID);
    return true;
  }
  // 2024-05-06 10:20:30 on the panel clock.
  static void SetClock() {
    const uint8_t bcd[8] = {0x30, 0x20, 0x10, 0, 0x06, 0x05, 0x24, 1};
    WriteSysBytes(84, bcd, sizeof bcd);
    WriteSysWord(46, 30), WriteSysWord(47, 20), WriteSysWord(48, 10);
    WriteSysWord(50, 5), WriteSysWord(51, 4), WriteSysWord(52, 24);
  }
  // The text offset of a configured name in the tail.
  uint32_t TextOffset(size_t tail) const {
    const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
    return uint32_t((keyCfg_ + tail) - pool);
  }
  // A function key configuration of a code, no dialog, no completion write.
  std::vector<uint8_t> Key(uint8_t code, size_t tail = kTailLog) const {
    std::vector<uint8_t> c(0x60, 0);
    c[0] = 26;
    c[fkcfg::kCode] = code;
    const uint32_t off = TextOffset(tail);
    std::memcpy(c.data() + fkcfg::kText, &off, 4);
    Put16(c, fkcfg::kNameDesc, kNameDesc);
    Put16(c, fkcfg::kNameMax, 60);
    Put16(c, fkcfg::kLinked, 65535);
    Put16(c, fkcfg::kDoneDesc, 65535);
    Put16(c, fkcfg::kResultDesc, kResultDesc);
    return c;
  }
  static void Put16(std::vector<uint8_t>& c, size_t at, uint16_t v) { std::memcpy(c.data() + at, &v, 2); }
  // The file requests posted to FileOperationTask since the last call.
  static std::vector<FileOpReq*> Posted() {
    std::vector<FileOpReq*> out;
    for (void* r : DrainQueue(FILE_OPERATION_TASK_ID)) out.push_back(static_cast<FileOpReq*>(r));
    return out;
  }
  // What reached DialogTask.
  static std::vector<void*> Dialogs() { return DrainQueue(DIALOG_TASK_ID); }
  // Frees the shared request and closes window 8012 again, as the file task's reply would.
  void Free() {
    SetFileReqStatus(FuncKeyFileReq(), 0);
    EndSysWindow8012(nullptr, 0);
    DrainQueue(PANEL_TASK_ID);
    Panel().msgWndBusy = 0;
  }
  void SetLocalWords(uint32_t at, const std::vector<uint16_t>& v) {
    for (size_t i = 0; i < v.size(); ++i) SetMcrOperandW(0, 0, uint32_t(at + i), v[i]);
  }
  void SetLocalBytes(uint32_t at, const std::string& s, size_t pad = 0) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.resize(std::max(b.size(), pad), 0);
    if (b.size() % 2) b.push_back(0);
    for (size_t i = 0; i < b.size(); i += 2) SetMcrOperandW(0, 0, uint32_t(at + i / 2), uint16_t(b[i] | b[i + 1] << 8));
  }
  // The dialog's answer in the system area: the chosen name in the name buffer.
  static void Choose(const std::u16string& name) {
    auto* buf = static_cast<char16_t*>(SysHandleWord(SW_DIALOG_BUFFER, EngineHandleKind::kDialogTextBuffer));
    ASSERT_NE(buf, nullptr);
    std::memcpy(buf, name.c_str(), 2 * (name.size() + 1));
  }

  std::string dir_;
  const uint8_t* keyCfg_ = nullptr;
};

inline std::u16string Path(const FileOpReq* r) { return r && r->path ? std::u16string(r->path) : u"<none>"; }
inline std::u16string Ext(const FileOpReq* r) { return r && r->ext ? std::u16string(r->ext) : u"<none>"; }

}  // namespace fktest
