#pragma once
// Macro file tests: macros written by the project writer and run by the interpreter on word
// area 0, a temporary data root, the system area, a recording post to PanelTask and a memory
// pool that can refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../core_macro/macro_env.h"
#include "engine/core/engine_state.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_file.h"
#include "kq3_macro.h"
#include "platform/msgbox.h"
#include "platform/temp_root.h"
#include "tests/support/python_lines.h"

namespace mftest {

inline std::vector<void*>& Posted() {
  static std::vector<void*> v;
  return v;
}
inline int RecPost(MsgQueueBlk*, void* rec) {
  Posted().push_back(rec);
  return KN_POST_STORED;
}
inline bool& RefuseMem() {
  static bool v = false;
  return v;
}
inline void* PoolGet(size_t n) { return RefuseMem() ? nullptr : std::calloc(1, n); }
inline void PoolFree(void* p) { std::free(p); }

using Cmds = std::vector<std::pair<std::string, std::vector<std::string>>>;

class McrFileTest : public ::testing::Test {
 protected:
  static constexpr size_t kSysWords = 2048;
  TempDataRoot root;
  McrAreas areas;
  std::vector<uint16_t> sys = std::vector<uint16_t>(kSysWords);
  std::unique_ptr<McrContext> ctx = std::make_unique<McrContext>();
  // The code region and the context point into these bytes, so the block must live until the last
  // slice; another Build replaces it and ends the old resume pointers.
  kq3w::MacroBlock block;
  TaskServiceBlock savedKernel;
  MsgQueueBlk* queues[8] = {};
  // Lends just its address as PanelTask's queue; RecPost ignores the queue argument, so it is
  // never read as one.
  int queueTag = 0;

  void SetUp() override {
    plat::TakeRecordedMessageBoxes();
    BindSysArea(reinterpret_cast<uint8_t*>(sys.data()), kSysWords);
    PtrTable.slot[PPT_SYS_AREA] = reinterpret_cast<uintptr_t>(sys.data());
    // The last valid index, 2047, not the count of 2048.
    PtrTable.slot[PPT_LAST_SYS_WORD] = kSysWords - 1;
    savedKernel = KernelServices;
    queues[PANEL_TASK_ID] = reinterpret_cast<MsgQueueBlk*>(&queueTag);
    KernelServices.msgQueues = queues;
    KernelServices.postMsg = RecPost;
    KernelServices.getMem = PoolGet;
    KernelServices.freeMem = PoolFree;
    RefuseMem() = false;
    Posted().clear();
    PanelActionDone();
    std::filesystem::create_directories(Host("C"));
    // The interpreter takes the file commands when they are linked (a weak hook): they are.
    EXPECT_EQ(McrFileOf(0), 0u);
    ASSERT_NE(McrOpcodeTable[224], mDefault);
  }
  // Detaches the engine's globals from the members before these are destroyed.
  void TearDown() override {
    PanelActionDone();
    SetMcrCodeRegion(nullptr, nullptr);
    BindSysArea(nullptr, 0);
    PtrTable.slot[PPT_SYS_AREA] = PtrTable.slot[PPT_LAST_SYS_WORD] = 0;
    KernelServices = savedKernel;
  }

  std::string Host(const std::string& rel) const { return root.path() + "/" + rel; }

  // Builds the commands (then END) and runs one slice in reply slot `slot` (0 a background
  // macro, MCR_SLOT_FIRST a first-priority one).
  void Build(const Cmds& cmds, uint8_t slot = 0) {
    kq3w::McrList list;
    for (const auto& [op, args] : cmds) {
      std::vector<kq3w::McrOperand> o;
      for (const std::string& a : args) o.push_back(kq3w::ParseMcrOperand(a));
      list.push_back(kq3w::McrOp(op, o));
    }
    list.push_back(kq3w::McrOp("END"));
    block = kq3w::BuildMacroBlock({{"m", list}}, {});
    SetMcrCodeRegion(block.bytes.data(), block.bytes.data() + block.bytes.size());
    InitMcrContext(ctx.get(), block.bytes.data() + block.macros.at("m"), block.bytes.data(), nullptr, nullptr, slot,
                   MCR_STEPS_UNLIMITED);
  }
  uint8_t Slice() {
    RunMacroSlice_Locked(ctx.get());
    return ctx->state;
  }
  // For macros that finish in one slice. The assertion leaves this helper alone: after a failure
  // the calling test still goes on.
  void Run(const Cmds& cmds, uint8_t slot = 0) {
    Build(cmds, slot);
    ASSERT_EQ(Slice(), MCR_STATE_DONE);
  }

  uint8_t* Bytes(size_t word) { return reinterpret_cast<uint8_t*>(areas.words0 + word); }
  // Copies the ending NUL too: "hello" takes 6 bytes, words 100 to 102 from word 100. No range
  // check is made.
  void PutText(size_t word, const std::string& t) { std::memcpy(Bytes(word), t.data(), t.size() + 1); }
  std::string Text(size_t word) { return reinterpret_cast<const char*>(Bytes(word)); }
  McrFileRec Rec(size_t word) {
    McrFileRec r;
    std::memcpy(&r, Bytes(word), sizeof r);
    return r;
  }
  uint16_t W(size_t word) const { return areas.words0[word]; }

  void WriteHost(const std::string& rel, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a macro opens it.
    std::ofstream(Host(rel), std::ios::binary) << bytes;
  }
  // Python's view of a host file: its size and its bytes in hex.
  std::vector<std::string> PyFile(const std::string& rel) {
    const std::string path = Host(rel);
    return tsupport::PythonLines(
        [&](const std::string&, const std::string& out) {
          return std::vector<std::string>{
              "-c",
              "import os,sys\np=sys.argv[1]\nd=open(p,'rb').read()\nopen(sys.argv[2],'w').write('%d\\n%s\\n' % "
              "(os.path.getsize(p), d.hex()))",
              path, out};
        },
        {}, "file read-back");
  }
};

inline std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  // Unsigned, because a byte from 0x80 up could otherwise give a negative index.
  for (unsigned char c : s) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

}  // namespace mftest
