// The G-code program text of both editors over any bytes, as a program file loads: the file's
// bytes in a pool block one longer, ended by a zero, read into lines, then written back as the
// save writes it and read once more; the second reading must give the same text.
#include <cstring>
#include <string>
#include <vector>

#include "engine/special/gcode/gcode_text.h"
#include "engine/special_gcode2/gcode2_env.h"

namespace {

// The editors' tests' configurations (formats N, G, X, Y, F; the second form's N, G, X, Y, W,
// ,C) and the first editor's state as its opening leaves it.
class First : public GCodeStoreTest {
 public:
  First() { Configure(StandardEditor()); }
  void TestBody() override {}
  using GCodeStoreTest::cfg;
  using GCodeStoreTest::InitState;
  using GCodeStoreTest::st;
};
class Second : public GCode2Test {
 public:
  Second() { Configure(Editor2()); }
  void TestBody() override {}
  using GCode2Test::cfg;
  using GCode2Test::st;
};

// The file's bytes as the load hands them to the reader.
char* Loaded(const uint8_t* data, size_t size) {
  auto* buf = static_cast<char*>(GCodeAlloc(size + 1));
  if (!buf) __builtin_trap();
  std::memcpy(buf, data, size);
  buf[size] = 0;
  return buf;
}

std::string Taken(uint8_t* text, uint32_t length) {
  std::string s(reinterpret_cast<const char*>(text), text ? length : 0);
  GCodeFree(text);
  return s;
}

First* first;
Second* second;

std::string ReadFirst(const uint8_t* data, size_t size, bool header) {
  First& editor = *first;
  editor.InitState(editor.st);
  char* buf = Loaded(data, size);
  if (header) ParseGCodeText(buf, editor.cfg, editor.st);
  else ParseGCodeLines(buf, editor.cfg, editor.st);
  GCodeFree(buf);
  uint8_t* text = nullptr;
  const uint32_t n = GCodeTextFromLines(&text, editor.cfg, editor.st, 1);
  RemoveAllGCodeLines(editor.st);
  return Taken(text, n);
}

std::string ReadSecond(const uint8_t* data, size_t size, bool header) {
  Second& editor = *second;
  *editor.st = GCodeEditor2State{};
  char* buf = Loaded(data, size);
  if (header) ParseGCodeTextWithHeader2(editor.cfg, *editor.st, buf);
  else ParseGCodeText2(editor.cfg, *editor.st, buf);
  GCodeFree(buf);
  uint8_t* text = nullptr;
  const uint32_t n = GCodeTextFromLines2(editor.cfg, *editor.st, &text, 1);
  FreeGCodeEditor2Lines(editor.cfg, *editor.st);
  return Taken(text, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  // The editors made once; the blocks they hold then are all the pool may hold after a run.
  static const size_t held = [] {
    CountingPool::Install();
    first = new First;
    second = new Second;
    RemoveAllGCodeLines(first->st);
    FreeGCodeEditor2Lines(second->cfg, *second->st);
    return CountingPool::live.size();
  }();
  const bool form2 = data[0] & 1, header = data[0] & 2;
  ++data, --size;
  const std::string once = form2 ? ReadSecond(data, size, header) : ReadFirst(data, size, header);
  // What was written reads back as itself.
  const auto* written = reinterpret_cast<const uint8_t*>(once.data());
  const std::string again = form2 ? ReadSecond(written, once.size(), true) : ReadFirst(written, once.size(), true);
  if (again != once) __builtin_trap();
  if (CountingPool::live.size() != held) __builtin_trap();  // every line and character went back
  return 0;
}
