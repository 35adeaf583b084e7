#include "kq3_macro.h"
#include "kq3_macro_move.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kq3w {
namespace {

enum class Layout {
  One12, Jump12, Cmp32, Bit20, Call12, For20, Next12, Three32, Open32, Close12, Text20, Four40,
  None4, Opt32, TextIn12, TextIn20
};
struct Mnemonic {
  const char* name;
  uint16_t opcode;
  Layout layout;
};

constexpr Mnemonic kMnemonics[] = {
    {"END", 218, Layout::One12},     {"STOP", 202, Layout::One12},    {"NOP", 85, Layout::One12},
    {"NOP20", 86, Layout::Bit20},    {"RET", 199, Layout::One12},     {"JMP", 141, Layout::Jump12},
    {"JE16", 144, Layout::Cmp32},    {"JE32", 146, Layout::Cmp32},    {"JEF", 148, Layout::Cmp32},
    {"JNE16", 152, Layout::Cmp32},   {"JNE32", 154, Layout::Cmp32},   {"JNEF", 156, Layout::Cmp32},
    {"JGTS16", 160, Layout::Cmp32},  {"JGTU16", 161, Layout::Cmp32},  {"JGTS32", 162, Layout::Cmp32},
    {"JGTU32", 163, Layout::Cmp32},  {"JGTF", 164, Layout::Cmp32},    {"JGES16", 168, Layout::Cmp32},
    {"JGEU16", 169, Layout::Cmp32},  {"JGES32", 170, Layout::Cmp32},  {"JGEU32", 171, Layout::Cmp32},
    {"JGEF", 172, Layout::Cmp32},    {"JLTS16", 176, Layout::Cmp32},  {"JLTU16", 177, Layout::Cmp32},
    {"JLTS32", 178, Layout::Cmp32},  {"JLTU32", 179, Layout::Cmp32},  {"JLTF", 180, Layout::Cmp32},
    {"JLES16", 184, Layout::Cmp32},  {"JLEU16", 185, Layout::Cmp32},  {"JLES32", 186, Layout::Cmp32},
    {"JLEU32", 187, Layout::Cmp32},  {"JLEF", 188, Layout::Cmp32},    {"JAND16", 192, Layout::Cmp32},
    {"JAND32", 193, Layout::Cmp32},  {"JNAND16", 194, Layout::Cmp32}, {"JNAND32", 195, Layout::Cmp32},
    {"JBIT1", 196, Layout::Bit20},   {"JBIT0", 197, Layout::Bit20},   {"CALL", 198, Layout::Call12},
    {"FOR", 200, Layout::For20},     {"NEXT", 201, Layout::Next12},   {"STATION", 211, Layout::Three32},
    {"STATUS", 298, Layout::Three32}, {"OPEN", 61, Layout::Open32},   {"CLOSE", 62, Layout::Close12},
    {"TEXTOUT", 63, Layout::Text20},
    // Macro timers: start (slot, record), stop and wait (slot).
    {"TSTART", 205, Layout::Text20},  {"TSTOP", 206, Layout::Close12},  {"TWAIT", 207, Layout::Close12},
};

// Arithmetic, logic, arrays, conversions, comparisons into bits and float math: three-operand
// records (Three32) and two-operand records (Text20's layout).
constexpr Mnemonic kMathMnemonics[] = {
    {"ADDS16", 32, Layout::Three32},  {"ADDU16", 33, Layout::Three32},  {"ADDS32", 34, Layout::Three32},
    {"ADDU32", 35, Layout::Three32},  {"ADDF", 36, Layout::Three32},    {"SUBS16", 40, Layout::Three32},
    {"SUBU16", 41, Layout::Three32},  {"SUBS32", 42, Layout::Three32},  {"SUBU32", 43, Layout::Three32},
    {"SUBF", 44, Layout::Three32},    {"MULS16", 48, Layout::Three32},  {"MULU16", 49, Layout::Three32},
    {"MULS32", 50, Layout::Three32},  {"MULU32", 51, Layout::Three32},  {"MULF", 52, Layout::Three32},
    {"DIVS16", 56, Layout::Three32},  {"DIVU16", 57, Layout::Three32},  {"DIVS32", 58, Layout::Three32},
    {"DIVU32", 59, Layout::Three32},  {"DIVF", 60, Layout::Three32},    {"MODS16", 64, Layout::Three32},
    {"MODU16", 65, Layout::Three32},  {"MODS32", 66, Layout::Three32},  {"MODU32", 67, Layout::Three32},
    {"OR16", 68, Layout::Three32},    {"OR32", 69, Layout::Three32},    {"AND16", 70, Layout::Three32},
    {"AND32", 71, Layout::Three32},   {"XOR16", 72, Layout::Three32},   {"XOR32", 73, Layout::Three32},
    {"SHL16", 74, Layout::Three32},   {"SHL32", 75, Layout::Three32},   {"SHR16", 76, Layout::Three32},
    {"SHR32", 77, Layout::Three32},   {"MAXS16", 80, Layout::Three32},  {"MAXU16", 81, Layout::Three32},
    {"MAXS32", 82, Layout::Three32},  {"MAXU32", 83, Layout::Three32},  {"MAXF", 84, Layout::Three32},
    {"MINS16", 88, Layout::Three32},  {"MINU16", 89, Layout::Three32},  {"MINS32", 90, Layout::Three32},
    {"MINU32", 91, Layout::Three32},  {"MINF", 92, Layout::Three32},    {"AMAXS16", 96, Layout::Three32},
    {"AMAXU16", 97, Layout::Three32}, {"AMAXS32", 98, Layout::Three32}, {"AMAXU32", 99, Layout::Three32},
    {"AMAXF", 100, Layout::Three32},  {"AMINS16", 104, Layout::Three32}, {"AMINU16", 105, Layout::Three32},
    {"AMINS32", 106, Layout::Three32}, {"AMINU32", 107, Layout::Three32}, {"AMINF", 108, Layout::Three32},
    {"ASUMS16", 112, Layout::Three32}, {"ASUMU16", 113, Layout::Three32}, {"ASUMS32", 114, Layout::Three32},
    {"ASUMU32", 115, Layout::Three32}, {"ASUMF", 116, Layout::Three32}, {"AXOR16", 120, Layout::Three32},
    {"AXOR32", 121, Layout::Three32}, {"BIN2BCD16", 122, Layout::Text20}, {"BIN2BCD32", 123, Layout::Text20},
    {"BCD2BIN16", 124, Layout::Text20}, {"BCD2BIN32", 125, Layout::Text20}, {"S16TO32", 126, Layout::Text20},
    {"U16TO32", 127, Layout::Text20}, {"S32TO16", 128, Layout::Text20}, {"U32TO16", 129, Layout::Text20},
    {"SWAPB", 130, Layout::Text20},   {"BYTES2W", 131, Layout::Three32}, {"W2BYTES", 132, Layout::Three32},
    {"HEX2W", 133, Layout::Text20},   {"W2HEX", 134, Layout::Text20},   {"S16TOF", 135, Layout::Text20},
    {"U16TOF", 136, Layout::Text20},  {"S32TOF", 137, Layout::Text20},  {"U32TOF", 138, Layout::Text20},
    {"FTO16", 139, Layout::Text20},   {"FTOS32", 140, Layout::Text20},  {"ORB", 230, Layout::Three32},
    {"ANDB", 231, Layout::Three32},   {"XORB", 232, Layout::Three32},   {"CMPEQS16", 256, Layout::Three32},
    {"CMPEQU16", 257, Layout::Three32}, {"CMPEQS32", 258, Layout::Three32}, {"CMPEQU32", 259, Layout::Three32},
    {"CMPEQF", 260, Layout::Three32}, {"CMPNES16", 261, Layout::Three32}, {"CMPNEU16", 262, Layout::Three32},
    {"CMPNES32", 263, Layout::Three32}, {"CMPNEU32", 264, Layout::Three32}, {"CMPNEF", 265, Layout::Three32},
    {"CMPGTS16", 266, Layout::Three32}, {"CMPGTU16", 267, Layout::Three32}, {"CMPGTS32", 268, Layout::Three32},
    {"CMPGTU32", 269, Layout::Three32}, {"CMPGTF", 270, Layout::Three32}, {"CMPGES16", 271, Layout::Three32},
    {"CMPGEU16", 272, Layout::Three32}, {"CMPGES32", 273, Layout::Three32}, {"CMPGEU32", 274, Layout::Three32},
    {"CMPGEF", 275, Layout::Three32}, {"CMPLTS16", 276, Layout::Three32}, {"CMPLTU16", 277, Layout::Three32},
    {"CMPLTS32", 278, Layout::Three32}, {"CMPLTU32", 279, Layout::Three32}, {"CMPLTF", 280, Layout::Three32},
    {"CMPLES16", 281, Layout::Three32}, {"CMPLEU16", 282, Layout::Three32}, {"CMPLES32", 283, Layout::Three32},
    {"CMPLEU32", 284, Layout::Three32}, {"CMPLEF", 285, Layout::Three32}, {"CMPEQB", 347, Layout::Three32},
    {"CMPNEB", 348, Layout::Three32}, {"ACOS", 330, Layout::Text20},    {"ASIN", 331, Layout::Text20},
    {"ATAN", 332, Layout::Text20},    {"ATAN2", 333, Layout::Three32},  {"COS", 334, Layout::Text20},
    {"SIN", 335, Layout::Text20},     {"TAN", 336, Layout::Text20},     {"EXP", 337, Layout::Text20},
    {"LN", 338, Layout::Text20},      {"LOG10", 339, Layout::Text20},   {"POW", 340, Layout::Three32},
    {"SQRT", 341, Layout::Text20},
};

// Strings, number and date texts: two-operand (Text20), three-operand (Three32) and
// four-operand records (Four40: kinds at bytes 2-5, operands from byte 8).
constexpr Mnemonic kStringMnemonics[] = {
    {"STRCPY", 286, Layout::Text20},   {"STRCAT", 287, Layout::Text20},   {"STRLEN", 288, Layout::Text20},
    {"WSTRLEN", 343, Layout::Text20},  {"STRCMP", 305, Layout::Three32},  {"STRICMP", 306, Layout::Three32},
    {"STRNCMP", 307, Layout::Four40},  {"STRCHR", 309, Layout::Three32},  {"STRSPC", 39, Layout::Text20},
    {"STRPUT", 38, Layout::Three32},   {"STRRIGHT", 37, Layout::Three32}, {"DB2WIDE", 344, Layout::Three32},
    {"WIDE2DB", 345, Layout::Three32}, {"DECTXT16", 290, Layout::Three32}, {"DECTXT32", 292, Layout::Three32},
    {"SRCTXT16", 293, Layout::Four40}, {"SRCTXT32", 308, Layout::Four40}, {"FIXS16", 241, Layout::Three32},
    {"FIXU16", 242, Layout::Three32},  {"FIXS32", 243, Layout::Three32},  {"FIXU32", 244, Layout::Three32},
    {"FTXT", 249, Layout::Three32},    {"TXT2S16", 245, Layout::Four40},  {"TXT2U16", 246, Layout::Four40},
    {"TXT2S32", 247, Layout::Four40},  {"TXT2U32", 248, Layout::Four40},  {"TXT2F", 250, Layout::Three32},
    {"TIMETXT", 294, Layout::Text20},  {"DATETXT", 295, Layout::Text20},  {"STAMPTXT", 296, Layout::Text20},
    {"SRCTIME", 291, Layout::Three32}, {"SRCDATE", 289, Layout::Three32},
};

// File commands and the CSV field commands.
constexpr Mnemonic kFileMnemonics[] = {
    {"FOPEN", 224, Layout::Three32},    {"FREAD", 225, Layout::Four40},     {"FWRITE", 226, Layout::Four40},
    {"FCLOSE", 227, Layout::Text20},    {"FDELETE", 233, Layout::Text20},   {"FMOVE", 234, Layout::Three32},
    {"FCMD235", 235, Layout::Three32},  {"FDELETES", 87, Layout::Four40},   {"FACTION", 238, Layout::Three32},
    {"FACTIONEX", 239, Layout::Four40}, {"FCOPY", 240, Layout::Three32},    {"CSVTEXT", 26, Layout::Four40},
    {"CSVS16", 27, Layout::Four40},     {"CSVU16", 28, Layout::Four40},     {"CSVS32", 29, Layout::Four40},
    {"CSVU32", 30, Layout::Four40},     {"CSVF", 31, Layout::Four40},
};

// Clock, window-screen, program, panel service, logger and device commands: no operands
// (None4), up to three long-record operands (Opt32), and the run commands that carry their path
// text in the record (the command's "text"; its length operand is written from it).
constexpr Mnemonic kPanelMnemonics[] = {
    {"GETRTC", 219, Layout::Close12},     {"SETRTC", 220, Layout::Close12},     {"OPENWS", 221, Layout::Close12},
    {"CLOSEWS", 222, Layout::None4},      {"RUN", 299, Layout::Close12},        {"RUNS", 300, Layout::TextIn12},
    {"RUNW", 301, Layout::Text20},        {"RUNWS", 302, Layout::TextIn20},     {"PLAYSOUND", 189, Layout::Three32},
    {"STOPSOUND", 190, Layout::None4},    {"GETADDRW", 191, Layout::Text20},    {"GETADDRB", 183, Layout::Text20},
    {"KEYCANCEL", 228, Layout::Close12},  {"INPUTTEXT", 229, Layout::Close12},  {"STOPRUN", 255, Layout::Close12},
    {"CLEAROPLOG", 327, Layout::None4},   {"DLFILE", 236, Layout::Text20},      {"RCPGRPFILE", 237, Layout::Text20},
    {"PRINTSCR", 25, Layout::Opt32},      {"MKDIR", 297, Layout::Text20},       {"DLSAMPLE", 320, Layout::Three32},
    {"CLEARLOG", 78, Layout::Close12},    {"NOTIFYEVT", 321, Layout::Text20},   {"RCPCHANGED", 251, Layout::Close12},
    {"ENDRESULT", 322, Layout::Close12},  {"SCANTEXT", 79, Layout::Text20},     {"IDENTITY", 47, Layout::Text20},
    {"BACKLIGHT", 324, Layout::Close12},  {"IDLESET", 325, Layout::Text20},     {"SET323", 323, Layout::Close12},
    {"MOVEWS", 326, Layout::Three32},     {"STATIONPARA", 342, Layout::Four40}, {"CRC8", 53, Layout::Three32},
    {"CRC16", 54, Layout::Three32},       {"CRCSETUP", 55, Layout::Close12},    {"CMD24", 24, Layout::Opt32},
    {"NOP319", 319, Layout::Opt32},
    // The system command (code, P, Q; "SYS.NAME" names the code) and the data-set commands.
    {"SYSCMD", 223, Layout::Opt32},       {"DSCOPY", 252, Layout::Four40},      {"DSSTAT", 253, Layout::Four40},
    {"DS254", 254, Layout::Four40},
};

// Sub-command codes of the system command by name ("SYS.SRAND" is SYSCMD #0x63A1).
constexpr struct {
  const char* name;
  uint16_t code;
} kSysCmdNames[] = {
    {"CHANGEBASE", 0x6340},  {"NOTICE3", 0x6350},    {"FBBROWSE", 0x6357},    {"FBCLEARTEXT", 0x6358},
    {"FBBROWSE2", 0x6359},   {"FBOPEN", 0x6360},     {"FBRESET", 0x6361},     {"FBGETNAME", 0x6362},
    {"FBSELECT", 0x6363},    {"FBCHECKNAME", 0x6364}, {"FBSTART", 0x6365},    {"FBKIND", 0x6366},
    {"FBKINDSAVE", 0x6367},  {"FBENTER", 0x6368},    {"FBMKDIR", 0x6369},     {"FBSORTKEY", 0x636A},
    {"FBSORTNAME", 0x636B},  {"FBCOMPOSE", 0x6370},  {"FBPATHLEN", 0x6372},   {"FBSTORAGE", 0x6380},
    {"TIMEPAIR", 0x6382},    {"TIMEPAIRFIND", 0x6383}, {"DATEREACHED", 0x6384}, {"SLEEP", 0x6390},
    {"LOGINWAIT", 0x63A0},   {"SRAND", 0x63A1},      {"RAND", 0x63A2},        {"HIJRI", 0x63A3},
    {"YEARRANGE", 0x63A4},   {"POSTID", 0x63B0},     {"DRAW230", 0x6619},     {"SLEEP5S", 0x6620},
    {"CODEX100", 0x6623},    {"DECODE100", 0x6624},  {"MEMSTATS", 0x6640},    {"DSCOPYSET", 0x7000},
    {"DSSTATSET", 0x7001},   {"USERLOAD", 0x7030},   {"USERSAVE", 0x7031},    {"SETUPUNIQUE", 0x7032},
    {"ALARMACK", 0x7035},    {"STOPAPP", 0x7040},    {"TICKS", 0x7042},       {"EVENTADD", 0xF001},
    {"EVENTREMOVE", 0xF002}, {"DLSTAMP", 0xF005},    {"PARSETIME", 0xF006},   {"PARSEDATE", 0xF007},
    {"MEMCMP", 0xF008},      {"HUMIDITY", 0x001F},   {"DATEDLG", 0xF100},     {"DATETIMEDLG", 0xF101},
    {"CALCRESET", 0xF102},   {"CALCKEY", 0xF103},    {"CALCCLEAR", 0xF104},   {"LAYOUT", 0xF105},
    {"MAILSEND", 0xF106},    {"MAILLOAD", 0xF107},   {"MAILGET", 0xF108},     {"MAILPUT", 0xF109},
    {"ACCOUNTGET", 0xF10A},  {"ACCOUNTPUT", 0xF10B}, {"ACCOUNTCUT", 0xF10C},  {"STOPAPP2", 0xF10D},
    {"OPENRUN", 0xF10E},
};

const Mnemonic& Find(const std::string& op) {
  for (const Mnemonic& m : kMnemonics)
    if (op == m.name) return m;
  for (const Mnemonic& m : kMathMnemonics)
    if (op == m.name) return m;
  for (const Mnemonic& m : kStringMnemonics)
    if (op == m.name) return m;
  for (const Mnemonic& m : kFileMnemonics)
    if (op == m.name) return m;
  for (const Mnemonic& m : kPanelMnemonics)
    if (op == m.name) return m;
  throw std::invalid_argument("kq3 macro: unknown mnemonic " + op);
}

size_t LengthOf(Layout l) {
  switch (l) {
    case Layout::Cmp32: case Layout::Three32: case Layout::Open32: case Layout::Opt32: return 32;
    case Layout::None4: return 4;
    case Layout::Four40: return 40;
    case Layout::Bit20: case Layout::For20: case Layout::Text20: return 20;
    default: return 12;
  }
}

size_t SizeOf(const McrCommand& c) {
  if (c.op == "label") return 0;
  if (c.op == "raw") return c.raw.size();
  if (IsMcrMoveOp(c.op)) return McrMoveSize(c);
  const Layout l = Find(c.op).layout;
  if (l == Layout::TextIn12 || l == Layout::TextIn20) return (l == Layout::TextIn12 ? 12 : 20) + 4 * (c.raw.size() / 4 + 1);
  return LengthOf(l);
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void PutOpnd(std::vector<uint8_t>& b, size_t at, size_t kindByte, size_t modOff, const McrOperand& o) {
  b[at + kindByte] = o.kind;
  Put32(b, at + modOff, o.mod);
  Put32(b, at + modOff + 4, o.addr);
}

const McrOperand& Arg(const McrCommand& c, size_t i) {
  if (i >= c.args.size()) throw std::invalid_argument("kq3 macro: " + c.op + " needs " + std::to_string(i + 1) + " operands");
  return c.args[i];
}

uint8_t KindByName(const std::string& k) {
  static const std::map<std::string, uint8_t> names = {{"w0", 0},     {"w1", 1},      {"sys", 2},  {"ctl", 3},
                                                       {"dl", 4},     {"rcp", 5},     {"rcpcur", 6}, {"rcpno", 7},
                                                       {"curblk", 8}, {"curblkrec", 9}, {"blkno", 10}, {"recno", 11},
                                                       {"idx16", 12}, {"loc", 13},    {"idx32", 17}};
  auto it = names.find(k);
  if (it != names.end()) return it->second;
  return static_cast<uint8_t>(std::stoul(k));
}

}  // namespace

McrOperand ParseMcrOperand(const std::string& t) {
  if (t.empty()) throw std::invalid_argument("kq3 macro: empty operand");
  if (t[0] == '#') return McrOperand::Const(static_cast<uint32_t>(std::stoll(t.substr(1), nullptr, 0)));
  const size_t colon = t.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("kq3 macro: operand without kind: " + t);
  std::string kind = t.substr(0, colon), rest = t.substr(colon + 1);
  uint8_t group = 0;
  if (const size_t slash = kind.find('/'); slash != std::string::npos) {
    group = static_cast<uint8_t>(std::stoul(kind.substr(slash + 1)));
    kind.resize(slash);
  }
  McrOperand o{KindByName(kind), uint32_t(group) << 8, 0};
  if (const size_t dot = rest.find('.'); dot != std::string::npos) {
    o.mod |= uint32_t(std::stoul(rest.substr(dot + 1))) << 16;
    rest.resize(dot);
  }
  if (!rest.empty() && rest[0] == '[') {
    const bool wide = rest.size() > 1 && rest[1] == 'R';
    const size_t plus = rest.find('+');
    const uint32_t reg = static_cast<uint32_t>(std::stoul(rest.substr(2)));
    const uint32_t off = plus == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(rest.substr(plus + 1)));
    o.mod |= wide ? 2 : 1;
    o.addr = (reg & 0xFFFF) | (off & 0xFFFF) << 16;
  } else {
    o.addr = static_cast<uint32_t>(std::stoul(rest, nullptr, 0));
  }
  return o;
}

McrCommand McrOp(const std::string& op, std::vector<McrOperand> args, const std::string& target) {
  if (op.rfind("SYS.", 0) == 0) {
    for (const auto& n : kSysCmdNames)
      if (op.compare(4, std::string::npos, n.name) == 0) {
        args.insert(args.begin(), McrOperand::Const(n.code));
        return McrCommand{"SYSCMD", std::move(args), target, {}};
      }
    throw std::invalid_argument("kq3 macro: unknown system command " + op);
  }
  if (!IsMcrMoveOp(op)) Find(op);
  return McrCommand{op, std::move(args), target, {}};
}
McrCommand McrLabel(const std::string& name) { return McrCommand{"label", {}, name, {}}; }
McrCommand McrRaw(std::vector<uint8_t> bytes) { return McrCommand{"raw", {}, "", std::move(bytes)}; }

MacroBlock BuildMacroBlock(const std::map<std::string, McrList>& macros, const std::map<std::string, McrList>& subs) {
  MacroBlock out;
  std::map<std::string, uint32_t> subIndex;
  for (const auto& [name, list] : subs) subIndex.emplace(name, static_cast<uint32_t>(subIndex.size()));
  std::map<std::string, uint32_t> subAt;
  auto emit = [&](const std::string& name, const McrList& list, bool sub) {
    // Labels are local to their macro: a first pass places them.
    std::map<std::string, size_t> labels;
    size_t at = out.bytes.size();
    for (const McrCommand& c : list) {
      if (c.op == "label") labels[c.target] = at;
      at += SizeOf(c);
    }
    (sub ? subAt : out.macros)[name] = static_cast<uint32_t>(out.bytes.size());
    auto target = [&](const McrCommand& c, size_t from) {
      auto it = labels.find(c.target);
      if (it == labels.end()) throw std::invalid_argument("kq3 macro: no label " + c.target + " in " + name);
      return static_cast<uint32_t>(int32_t(it->second) - int32_t(from));
    };
    for (const McrCommand& c : list) {
      if (c.op == "label") continue;
      const size_t p = out.bytes.size();
      if (c.op == "raw") {
        out.bytes.insert(out.bytes.end(), c.raw.begin(), c.raw.end());
        continue;
      }
      if (IsMcrMoveOp(c.op)) {
        EmitMcrMove(c, out.bytes);
        continue;
      }
      const Mnemonic& m = Find(c.op);
      out.bytes.resize(p + SizeOf(c), 0);
      Put16(out.bytes, p, m.opcode);
      switch (m.layout) {
        case Layout::One12: break;
        case Layout::Jump12: case Layout::Next12: Put32(out.bytes, p + 4, target(c, p)); break;
        case Layout::Cmp32:
          Put32(out.bytes, p + 8, target(c, p));
          PutOpnd(out.bytes, p, 3, 16, Arg(c, 0));
          PutOpnd(out.bytes, p, 4, 24, Arg(c, 1));
          break;
        case Layout::Bit20:
          if (m.opcode != 86) {
            Put32(out.bytes, p + 4, target(c, p));
            PutOpnd(out.bytes, p, 3, 12, Arg(c, 0));
          }
          break;
        case Layout::Call12: {
          auto it = subIndex.find(c.target);
          if (it == subIndex.end()) throw std::invalid_argument("kq3 macro: no sub-macro " + c.target);
          Put32(out.bytes, p + 4, it->second);
          break;
        }
        case Layout::For20:
          Put32(out.bytes, p + 4, target(c, p));
          PutOpnd(out.bytes, p, 3, 12, Arg(c, 0));
          break;
        case Layout::Three32: case Layout::Open32:
          PutOpnd(out.bytes, p, 2, 8, Arg(c, 0));
          PutOpnd(out.bytes, p, 3, 16, Arg(c, 1));
          PutOpnd(out.bytes, p, 4, 24, Arg(c, 2));
          break;
        case Layout::Four40:
          for (size_t i = 0; i < 4; ++i) PutOpnd(out.bytes, p, 2 + i, 8 + 8 * i, Arg(c, i));
          break;
        case Layout::Close12: PutOpnd(out.bytes, p, 2, 4, Arg(c, 0)); break;
        case Layout::None4: break;
        case Layout::Opt32:
          for (size_t i = 0; i < c.args.size() && i < 3; ++i) PutOpnd(out.bytes, p, 2 + i, 8 + 8 * i, c.args[i]);
          break;
        case Layout::TextIn12: case Layout::TextIn20: {
          const bool w = m.layout == Layout::TextIn20;
          if (w) PutOpnd(out.bytes, p, 2, 4, Arg(c, 0));
          PutOpnd(out.bytes, p, w ? 3 : 2, w ? 12 : 4, McrOperand::Const(uint32_t(c.raw.size())));
          std::memcpy(&out.bytes[p + (w ? 20 : 12)], c.raw.data(), c.raw.size());
          break;
        }
        case Layout::Text20:
          PutOpnd(out.bytes, p, 2, 4, Arg(c, 0));
          PutOpnd(out.bytes, p, 3, 12, Arg(c, 1));
          break;
      }
    }
  };
  // Offset 0 stays unused: an offset of 0 means "no macro".
  out.bytes.assign(4, 0xFF);
  for (const auto& [name, list] : macros) emit(name, list, false);
  for (const auto& [name, list] : subs) emit(name, list, true);
  while (out.bytes.size() % 4) out.bytes.push_back(0);
  out.subTable = static_cast<uint32_t>(out.bytes.size());
  std::vector<std::string> order(subIndex.size());
  for (const auto& [name, i] : subIndex) order[i] = name;
  for (const std::string& name : order) {
    const size_t p = out.bytes.size();
    out.bytes.resize(p + 12, 0);
    Put32(out.bytes, p, subAt[name]);
  }
  return out;
}

std::map<std::string, McrList> McrListsFromJson(const nlohmann::json& j) {
  std::map<std::string, McrList> out;
  for (const auto& [name, cmds] : j.items()) {
    McrList list;
    for (const auto& c : cmds) {
      if (c.contains("label")) {
        list.push_back(McrLabel(c.at("label").get<std::string>()));
      } else if (c.contains("raw")) {
        list.push_back(McrRaw(c.at("raw").get<std::vector<uint8_t>>()));
      } else {
        std::vector<McrOperand> args;
        std::vector<McrDevAddr> devs;
        // "@..." operands are a data move's PLC addresses.
        if (c.contains("args"))
          for (const auto& a : c.at("args")) {
            const std::string t = a.get<std::string>();
            if (!t.empty() && t[0] == '@')
              devs.push_back(ParseMcrDevAddr(t));
            else
              args.push_back(ParseMcrOperand(t));
          }
        const std::string op = c.at("op").get<std::string>();
        if (IsMcrMoveOp(op))
          list.push_back(McrMove(op, std::move(args), std::move(devs), c.value("text", std::string())));
        else
          list.push_back(McrOp(op, std::move(args), c.value("to", std::string())));
        // A run command's path text lies in its record.
        if (!IsMcrMoveOp(op) && c.contains("text")) {
          const std::string t = c.at("text").get<std::string>();
          list.back().raw.assign(t.begin(), t.end());
        }
      }
    }
    out.emplace(name, std::move(list));
  }
  return out;
}

}  // namespace kq3w
