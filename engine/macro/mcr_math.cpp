// Macro arithmetic, logic, array, BCD, hex and type conversion commands, comparisons into bits
// and the float math functions. Integer arithmetic runs in unsigned 32-bit types so every
// result wraps to its width; float arithmetic is done in double and narrowed, which gives the
// single-precision result for + - x /.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/macro/mcr.h"
#include "engine/text/data_types.h"

namespace {

struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
// Three-operand commands (32 bytes): kinds at bytes 2-4, operands at 8, 16, 24.
Opnd Op3(int i) { return {CmdU8(2 + i), CmdU32(8 + 8 * i), CmdU32(12 + 8 * i)}; }
// Two-operand commands (20 bytes): kinds at bytes 2-3, operands at 4 and 12.
Opnd Op2(int i) { return {CmdU8(2 + i), CmdU32(4 + 8 * i), CmdU32(8 + 8 * i)}; }

uint16_t Cell(const uint16_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Cells32(const uint16_t* p) { return Cell(p) | uint32_t(Cell(p + 1)) << 16; }

// The widths: how a value is read from an operand, stored and taken from array cells.
struct S16 {
  using T = int16_t;
  static constexpr size_t kCells = 1;
  static T Get(const Opnd& o) { return T(GetMcrOperandW(o.kind, o.mod, o.addr)); }
  static void Set(const Opnd& o, T v) { SetMcrOperandW(o.kind, o.mod, o.addr, uint16_t(v)); }
  static T At(const uint16_t* p) { return T(Cell(p)); }
};
struct U16 {
  using T = uint16_t;
  static constexpr size_t kCells = 1;
  static T Get(const Opnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }
  static void Set(const Opnd& o, T v) { SetMcrOperandW(o.kind, o.mod, o.addr, v); }
  static T At(const uint16_t* p) { return Cell(p); }
};
struct S32 {
  using T = int32_t;
  static constexpr size_t kCells = 2;
  static T Get(const Opnd& o) { return T(GetMcrOperandDW(o.kind, o.mod, o.addr)); }
  static void Set(const Opnd& o, T v) { SetMcrOperandDW(o.kind, o.mod, o.addr, uint32_t(v)); }
  static T At(const uint16_t* p) { return T(Cells32(p)); }
};
struct U32 {
  using T = uint32_t;
  static constexpr size_t kCells = 2;
  static T Get(const Opnd& o) { return GetMcrOperandDW(o.kind, o.mod, o.addr); }
  static void Set(const Opnd& o, T v) { SetMcrOperandDW(o.kind, o.mod, o.addr, v); }
  static T At(const uint16_t* p) { return Cells32(p); }
};
struct F32 {
  using T = float;
  static constexpr size_t kCells = 2;
  static T Get(const Opnd& o) { return FloatFromBits(GetMcrOperandDW(o.kind, o.mod, o.addr)); }
  static void Set(const Opnd& o, T v) { SetMcrOperandF(o.kind, o.mod, o.addr, v); }
  static T At(const uint16_t* p) { return FloatFromBits(Cells32(p)); }
};
struct Bit {
  using T = int;
  static T Get(const Opnd& o) { return GetMcrOperandBit(o.kind, o.mod, o.addr); }
  static void Set(const Opnd& o, T v) { SetMcrOperandBit(o.kind, o.mod, o.addr, v); }
};

template <class T>
constexpr bool kFloat = std::is_floating_point_v<T>;

// The operations: false means "leave the destination unchanged".
struct Add {
  template <class T> static bool Do(T a, T b, T* r) {
    if constexpr (kFloat<T>) *r = float(double(a) + double(b));
    else *r = T(uint32_t(a) + uint32_t(b));
    return true;
  }
};
struct Sub {
  template <class T> static bool Do(T a, T b, T* r) {
    if constexpr (kFloat<T>) *r = float(double(a) - double(b));
    else *r = T(uint32_t(a) - uint32_t(b));
    return true;
  }
};
struct Mul {
  template <class T> static bool Do(T a, T b, T* r) {
    if constexpr (kFloat<T>) *r = float(double(a) * double(b));
    else *r = T(uint32_t(a) * uint32_t(b));
    return true;
  }
};
struct Div {
  template <class T> static bool Do(T a, T b, T* r) {
    if constexpr (kFloat<T>) {
      *r = float(double(a) / double(b));
    } else {
      if (b == 0) return false;
      // INT_MIN / -1 traps on the host; it wraps to INT_MIN.
      if constexpr (std::is_same_v<T, int32_t>)
        if (a == INT32_MIN && b == -1) return *r = a, true;
      *r = T(a / b);
    }
    return true;
  }
};
struct Mod {
  template <class T> static bool Do(T a, T b, T* r) {
    if (b == 0) return false;
    if constexpr (std::is_same_v<T, int32_t>)
      if (a == INT32_MIN && b == -1) return *r = 0, true;
    *r = T(a % b);
    return true;
  }
};
struct Max {
  template <class T> static bool Do(T a, T b, T* r) { return *r = b > a ? b : a, true; }
};
struct Min {
  template <class T> static bool Do(T a, T b, T* r) { return *r = a < b ? a : b, true; }
};
struct Or {
  template <class T> static bool Do(T a, T b, T* r) { return *r = T(a | b), true; }
};
struct And {
  template <class T> static bool Do(T a, T b, T* r) { return *r = T(a & b), true; }
};
struct Xor {
  template <class T> static bool Do(T a, T b, T* r) { return *r = T(a ^ b), true; }
};
// Logical shifts by the low 8 bits of B; 32 or more gives 0, never a shift past the width.
struct Shl {
  template <class T> static bool Do(T a, T b, T* r) {
    const unsigned n = unsigned(b) & 0xFF;
    return *r = T(n >= 32 ? 0u : uint32_t(a) << n), true;
  }
};
struct Shr {
  template <class T> static bool Do(T a, T b, T* r) {
    const unsigned n = unsigned(b) & 0xFF;
    return *r = T(n >= 32 ? 0u : uint32_t(a) >> n), true;
  }
};

template <class W, class Op>
const uint8_t* Three() {
  typename W::T r;
  if (Op::Do(W::Get(Op3(1)), W::Get(Op3(2)), &r)) W::Set(Op3(0), r);
  return CmdNext(32);
}

// Array sources: the cells from the operand's first cell to the end of its area (a logger
// record for kind 4); a count is cut there.
struct Cells {
  const uint16_t* p;
  size_t n;
};
Cells CellsAt(const Opnd& o, size_t want) {
  if (o.kind == 4) {
    const uint16_t* first = GetMcrOperandWordPtr(4, uint16_t(o.mod), o.addr);
    if (!first) return {nullptr, 0};
    size_t n = 1;
    while (n < want && o.addr + n <= UINT32_MAX && GetMcrOperandWordPtr(4, uint16_t(o.mod), uint32_t(o.addr + n)) == first + n)
      ++n;
    return {first, n};
  }
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  return {s.cell, s.cell ? s.left : 0};
}
// The elements of an array command: count from operand 3, cut at the area's end.
template <class W>
Cells ArrayOf(size_t* count) {
  const size_t want = GetMcrOperandW(Op3(2).kind, Op3(2).mod, Op3(2).addr);
  const Cells c = CellsAt(Op3(1), want * W::kCells);
  *count = c.p ? std::min(want, c.n / W::kCells) : 0;
  return c;
}

template <class W, bool kMax>
const uint8_t* ArrayExtreme() {
  size_t n;
  const Cells c = ArrayOf<W>(&n);
  if (n == 0) return CmdNext(32);
  typename W::T r = W::At(c.p);
  for (size_t i = 1; i < n; ++i) {
    const typename W::T e = W::At(c.p + i * W::kCells);
    if (kMax ? e > r : e < r) r = e;
  }
  W::Set(Op3(0), r);
  return CmdNext(32);
}

template <class W, class Op>
const uint8_t* ArrayFold() {
  size_t n;
  const Cells c = ArrayOf<W>(&n);
  if (!c.p) return CmdNext(32);
  typename W::T r = 0;
  for (size_t i = 0; i < n; ++i) Op::Do(r, W::At(c.p + i * W::kCells), &r);
  W::Set(Op3(0), r);
  return CmdNext(32);
}

// Block writes stop at the end of the destination's area.
size_t CutToDest(const Opnd& d, size_t bytes) {
  const McrSpan s = GetMcrOperandSpan(d.kind, d.mod, d.addr);
  return s.cell ? std::min(bytes, 2 * s.left) : bytes;
}

// Two-operand conversions: dest := F(source read in width From).
template <class From, class To, typename To::T (*F)(typename From::T)>
const uint8_t* Convert() {
  To::Set(Op2(0), F(From::Get(Op2(1))));
  return CmdNext(20);
}
uint16_t ToBcd16(uint16_t v) { return BinToBcd16(v); }
uint32_t ToBcd32(uint32_t v) { return BinToBcd32(v); }
uint16_t FromBcd16(uint16_t v) { return uint16_t(Bcd16ToBin(v)); }
uint32_t FromBcd32(uint32_t v) { return Bcd32ToBin(v); }
int32_t Widen16(int16_t v) { return v; }
uint32_t Zero16(uint16_t v) { return v; }
uint16_t Low16(uint32_t v) { return uint16_t(v); }
template <class T> float ToFloat(T v) { return float(double(v)); }
uint16_t FloatTo16(float v) { return uint16_t(uint32_t(SaturateToI32(v))); }
int32_t FloatTo32(float v) { return SaturateToI32(v); }

// 130: the bytes of n words swapped in place.
const uint8_t* mSwapBytes() {
  const Opnd d = Op2(0);
  const int n = int16_t(GetMcrOperandW(Op2(1).kind, Op2(1).mod, Op2(1).addr));
  const McrSpan s = GetMcrOperandSpan(d.kind, d.mod, d.addr);
  if (n < 1 || !s.cell) return CmdNext(20);
  for (size_t i = 0, m = std::min(size_t(n), s.left); i < m; ++i) {
    const uint16_t v = Cell(s.cell + i);
    const uint16_t w = uint16_t(v >> 8 | v << 8);
    std::memcpy(s.cell + i, &w, 2);
  }
  return CmdNext(20);
}

// 131: n bytes of the source's byte string as n zero-extended words.
const uint8_t* mBytesToWords() {
  const Opnd d = Op3(0), src = Op3(1), cnt = Op3(2);
  const size_t want = std::min<size_t>(GetMcrOperandW(cnt.kind, cnt.mod, cnt.addr), 256);
  const Cells c = CellsAt(src, (want + 1) / 2);
  if (!c.p) return CmdNext(32);
  const size_t n = std::min(want, 2 * c.n);
  uint16_t words[256];
  for (size_t i = 0; i < n; ++i) words[i] = uint16_t(Cell(c.p + i / 2) >> (8 * (i % 2)) & 0xFF);
  if (n) WriteMcrOperandBlock(d.kind, d.mod, d.addr, words, CutToDest(d, 2 * n));
  return CmdNext(32);
}

// 132: the low bytes of n words packed into n bytes.
const uint8_t* mWordsToBytes() {
  const Opnd d = Op3(0), src = Op3(1), cnt = Op3(2);
  const size_t want = std::min<size_t>(GetMcrOperandW(cnt.kind, cnt.mod, cnt.addr), 256);
  const Cells c = CellsAt(src, want);
  if (!c.p) return CmdNext(32);
  const size_t n = std::min(want, c.n);
  uint8_t bytes[256];
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(Cell(c.p + i));
  if (n) WriteMcrOperandBlock(d.kind, d.mod, d.addr, bytes, CutToDest(d, n));
  return CmdNext(32);
}

// 133: four hex characters, most significant first, one per word.
const uint8_t* mHexToWord() {
  const Cells c = CellsAt(Op2(1), 4);
  if (!c.p) return CmdNext(20);
  uint32_t v = 0;
  for (size_t i = 0; i < std::min<size_t>(4, c.n); ++i) {
    const uint32_t ch = Cell(c.p + i);
    v = v * 16 + (ch < 'A' ? ch - 48 : ch - 55);
  }
  SetMcrOperandW(Op2(0).kind, Op2(0).mod, Op2(0).addr, uint16_t(v));
  return CmdNext(20);
}

// 134: a 16-bit value as four upper-case hex characters, one per word.
const uint8_t* mWordToHex() {
  const Opnd d = Op2(0);
  const uint16_t v = GetMcrOperandW(Op2(1).kind, Op2(1).mod, Op2(1).addr);
  uint16_t out[4];
  for (int i = 0; i < 4; ++i) out[i] = uint16_t("0123456789ABCDEF"[(v >> (12 - 4 * i)) & 0xF]);
  WriteMcrOperandBlock(d.kind, d.mod, d.addr, out, CutToDest(d, sizeof out));
  return CmdNext(20);
}

// Comparisons into bit A; float relations are IEEE compares (NaN unequal to everything).
struct Eq { template <class T> static bool Is(T a, T b) { return a == b; } };
struct Ne { template <class T> static bool Is(T a, T b) { return !(a == b); } };
struct Gt { template <class T> static bool Is(T a, T b) { return a > b; } };
struct Ge { template <class T> static bool Is(T a, T b) { return a >= b; } };
struct Lt { template <class T> static bool Is(T a, T b) { return a < b; } };
struct Le { template <class T> static bool Is(T a, T b) { return a <= b; } };

template <class W, class Rel>
const uint8_t* CompareToBit() {
  const bool r = Rel::Is(W::Get(Op3(1)), W::Get(Op3(2)));
  SetMcrOperandBit(Op3(0).kind, Op3(0).mod, Op3(0).addr, r ? 1 : 0);
  return CmdNext(32);
}

// Math functions: the float argument widened, the host's libm, narrowed; no domain checks.
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Cos(double x) { return std::cos(x); }
double Sin(double x) { return std::sin(x); }
double Tan(double x) { return std::tan(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Pow(double x, double y) { return std::pow(x, y); }

template <double (*F)(double)>
const uint8_t* Math1() {
  const Opnd a = Op2(0);
  F32::Set(a, float(F(double(F32::Get(Op2(1))))));
  return CmdNext(20);
}
template <double (*F)(double, double)>
const uint8_t* Math2() {
  F32::Set(Op3(0), float(F(double(F32::Get(Op3(1))), double(F32::Get(Op3(2))))));
  return CmdNext(32);
}

// One row of five handlers (signed 16, unsigned 16, signed 32, unsigned 32, float) from base.
template <class Op>
void Row5(int base) {
  McrOpcodeTable[base] = Three<S16, Op>;
  McrOpcodeTable[base + 1] = Three<U16, Op>;
  McrOpcodeTable[base + 2] = Three<S32, Op>;
  McrOpcodeTable[base + 3] = Three<U32, Op>;
  McrOpcodeTable[base + 4] = Three<F32, Op>;
}
// Add, subtract and multiply give the same bits signed or unsigned: one handler per width.
template <class Op>
void SharedRow5(int base) {
  McrOpcodeTable[base] = McrOpcodeTable[base + 1] = Three<U16, Op>;
  McrOpcodeTable[base + 2] = McrOpcodeTable[base + 3] = Three<U32, Op>;
  McrOpcodeTable[base + 4] = Three<F32, Op>;
}
// Equality compares the same bits signed or unsigned: one handler per width.
template <class Rel, bool kShared = false>
void CompareRow(int base) {
  McrOpcodeTable[base] = kShared ? CompareToBit<U16, Rel> : CompareToBit<S16, Rel>;
  McrOpcodeTable[base + 1] = CompareToBit<U16, Rel>;
  McrOpcodeTable[base + 2] = kShared ? CompareToBit<U32, Rel> : CompareToBit<S32, Rel>;
  McrOpcodeTable[base + 3] = CompareToBit<U32, Rel>;
  McrOpcodeTable[base + 4] = CompareToBit<F32, Rel>;
}
template <bool kMax>
void ExtremeRow(int base) {
  McrOpcodeTable[base] = ArrayExtreme<S16, kMax>;
  McrOpcodeTable[base + 1] = ArrayExtreme<U16, kMax>;
  McrOpcodeTable[base + 2] = ArrayExtreme<S32, kMax>;
  McrOpcodeTable[base + 3] = ArrayExtreme<U32, kMax>;
  McrOpcodeTable[base + 4] = ArrayExtreme<F32, kMax>;
}

}  // namespace

void InstallMathCommands() {
  McrHandler* t = McrOpcodeTable;
  // Where signed and unsigned give the same bits one handler serves the pair.
  SharedRow5<Add>(32);
  SharedRow5<Sub>(40);
  SharedRow5<Mul>(48);
  Row5<Div>(56);
  t[64] = Three<S16, Mod>;
  t[65] = Three<U16, Mod>;
  t[66] = Three<S32, Mod>;
  t[67] = Three<U32, Mod>;
  t[68] = Three<U16, Or>;
  t[69] = Three<U32, Or>;
  t[70] = Three<U16, And>;
  t[71] = Three<U32, And>;
  t[72] = Three<U16, Xor>;
  t[73] = Three<U32, Xor>;
  t[74] = Three<U16, Shl>;
  t[75] = Three<U32, Shl>;
  t[76] = Three<U16, Shr>;
  t[77] = Three<U32, Shr>;
  Row5<Max>(80);
  Row5<Min>(88);
  t[230] = Three<Bit, Or>;
  t[231] = Three<Bit, And>;
  t[232] = Three<Bit, Xor>;
  ExtremeRow<true>(96);
  ExtremeRow<false>(104);
  t[112] = t[113] = ArrayFold<U16, Add>;
  t[114] = t[115] = ArrayFold<U32, Add>;
  t[116] = ArrayFold<F32, Add>;
  t[120] = ArrayFold<U16, Xor>;
  t[121] = ArrayFold<U32, Xor>;
  t[122] = Convert<U16, U16, ToBcd16>;
  t[123] = Convert<U32, U32, ToBcd32>;
  t[124] = Convert<U16, U16, FromBcd16>;
  t[125] = Convert<U32, U32, FromBcd32>;
  t[126] = Convert<S16, S32, Widen16>;
  t[127] = Convert<U16, U32, Zero16>;
  t[128] = t[129] = Convert<U32, U16, Low16>;
  t[130] = mSwapBytes;
  t[131] = mBytesToWords;
  t[132] = mWordsToBytes;
  t[133] = mHexToWord;
  t[134] = mWordToHex;
  t[135] = Convert<S16, F32, ToFloat<int16_t>>;
  t[136] = Convert<U16, F32, ToFloat<uint16_t>>;
  t[137] = Convert<S32, F32, ToFloat<int32_t>>;
  t[138] = Convert<U32, F32, ToFloat<uint32_t>>;
  t[139] = Convert<F32, U16, FloatTo16>;
  t[140] = Convert<F32, S32, FloatTo32>;
  CompareRow<Eq, true>(256);
  CompareRow<Ne, true>(261);
  CompareRow<Gt>(266);
  CompareRow<Ge>(271);
  CompareRow<Lt>(276);
  CompareRow<Le>(281);
  t[347] = CompareToBit<Bit, Eq>;
  t[348] = CompareToBit<Bit, Ne>;
  t[330] = Math1<Acos>;
  t[331] = Math1<Asin>;
  t[332] = Math1<Atan>;
  t[333] = Math2<Atan2>;
  t[334] = Math1<Cos>;
  t[335] = Math1<Sin>;
  t[336] = Math1<Tan>;
  t[337] = Math1<Exp>;
  t[338] = Math1<Log>;
  t[339] = Math1<Log10>;
  t[340] = Math2<Pow>;
  t[341] = Math1<Sqrt>;
}
