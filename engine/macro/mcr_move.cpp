// Data move commands: words, bits, texts and blocks between the panel's memory and the PLCs on
// its links. A move that touches a PLC posts the context's request to the link task and waits;
// the command is entered again with the answer (state 1 after a read, 2 after a write).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/os_layer.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/macro/mcr.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/scaling.h"

namespace {

// Carries out the macro's move opcodes, each handler decoding operands and descriptors from fixed
// byte offsets in its record. Moves inside the panel finish in one call through the operand
// functions. A move with a PLC is entered again at the same record: Phase tells which step is due,
// Prepare and Send post the context's one request, and Done gives the buffers back and steps on.
// Whatever must outlive the wait stays in the context: request, data buffer or block, word count
// and patched descriptor copy.
constexpr uintptr_t kRead = 6, kWrite = 7;  // MSG_OBJ_EVENT, MSG_DEV_WRITE
constexpr size_t kOwnWords = MCR_DATA_BYTES / 2;

// An operand as stored in the record. The kind picks the memory; the low byte of mod decides
// whether addr is a plain address or an index register with an offset. For a constant, mod is the
// value.
struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
// At(2, 8) takes the kind from byte 2, mod from bytes 8 to 11 and addr from bytes 12 to 15. These
// offsets are the record layout and must agree with the length passed to CmdNext or Done.
Opnd At(size_t kindByte, size_t modOff) { return {CmdU8(kindByte), CmdU32(modOff), CmdU32(modOff + 4)}; }
uint16_t W(const Opnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }

McrContext* C() { return CurMcrCtx(); }

// Only shows the message; the caller must still step on through Done or CmdNext.
void Stop(const char16_t* text, const char16_t* caption) { ShowMsgBox(text, caption, 0x10); }

// n bytes of the current command lie inside the macro code.
bool CmdHas(size_t off, size_t n) {
  const McrContext* c = C();
  const uint8_t* p = CurMcrCmd() + off;
  // The length is compared with the bytes left, so a large n cannot wrap past codeHi. With exactly
  // n bytes left before codeHi the test still passes.
  return c && c->codeLo && p >= c->codeLo && p <= c->codeHi && size_t(c->codeHi - p) >= n;
}
// The record's own address descriptor (null when it does not lie in the code).
const uint8_t* RecDesc(size_t off) { return CmdHas(off, dad::kSize) ? CurMcrCmd() + off : nullptr; }

// Operand kind 13 addresses these same local words, so a block move overwrites what the macro
// keeps in words 64 to 87.
uint8_t* DescCopy(McrContext* c) { return reinterpret_cast<uint8_t*>(&c->localWords[64]); }

// The copy of a record's descriptor in local words 64-87, count and (non-zero) link patched.
const uint8_t* CopyDesc(const uint8_t* desc, uint16_t count, unsigned link = 0) {
  // The record itself stays unchanged. A context has just this one copy, and Prepare stores only
  // its address, so it must not change while a request is out; a PLC-to-PLC move reuses it for the
  // write after the read is answered.
  uint8_t* d = DescCopy(C());
  std::memcpy(d, desc, dad::kSize);
  dad::SetU16(d, dad::kCount, count);
  if (link) d[dad::kLink] = uint8_t(link);
  return d;
}

// One is added before the halving drops the remainder: 5 gives 6 / 2 * 2 = 6, and 6 gives 7 / 2 *
// 2 = 6.
uint16_t RoundEven(uint32_t n) { return uint16_t((n + 1) / 2 * 2); }

// The block buffer a context took goes back; the request reads the context's own buffer again.
void Release(McrContext* c) {
  FreeMcrMoveBlock(c);
  // Needed even when no block was taken: MovBlock_CW and mSetVl_IW aim this pointer at panel
  // memory, and a later read would otherwise put its answer there.
  c->request.data = c->data;
}

bool TakeBlock(McrContext* c, size_t bytes) {
  // At least 2 bytes are requested, so a count of 0 still gets a block. On failure the context is
  // left as it was.
  void* p = KernelServices.getMem ? KernelServices.getMem(std::max<size_t>(bytes, 2)) : nullptr;
  if (!p) return false;
  // The context owns the block until Release. None may be held already, because its pointer would
  // be lost here.
  c->moveBlock = static_cast<uint8_t*>(p);
  c->request.data = c->moveBlock;
  return true;
}

// The update routine of a bit-in-word write, as the link task calls it.
intptr_t UpdateBit(uint8_t action, uint8_t kind, uint8_t* data, uintptr_t bit, uintptr_t value) {
  ConvertValue_byDataType(action, kind, data, uint32_t(bit), uint32_t(value));
  return 0;
}

// The request area set for one post; update fields only for a bit-in-word write.
void Prepare(uintptr_t id, const uint8_t* desc, uint8_t kind = 0, unsigned bit = 0, unsigned value = 0) {
  // Clears what the previous post left behind, above all the status that Failed tests after the
  // answer. The data pointer is left alone: TakeBlock sets it before this call, and the senders of
  // panel memory set it after.
  McrLinkReq& r = C()->request;
  r.msgId = id;
  r.desc = desc;
  r.status = 0;
  r.update = kind ? UpdateBit : nullptr;
  r.updateKind = kind;
  r.updateBit = kind ? bit : 0;
  r.updateValue = kind ? value : 0;
}

// Posts the request: the macro waits in `state` at its own command, or (link not enabled) the
// command is skipped.
const uint8_t* Send(uint8_t state, size_t len) {
  McrContext* c = C();
  // After a refused post no answer will come to end the command, so the buffers go back at once
  // and the macro runs on.
  if (!PostMcrLinkReq(&c->request)) {
    Release(c);
    c->state = MCR_STATE_RUN;
    return CmdNext(len);
  }
  c->state = state;
  return CurMcrCmd();
}

// The end of a move (done, failed or skipped): buffers back, next command.
const uint8_t* Done(size_t len) {
  McrContext* c = C();
  Release(c);
  c->state = MCR_STATE_RUN;
  return CmdNext(len);
}

// The phase a PLC move is entered in: 0 first entry, 1 / 2 the answer to its read / write; -1
// a state it did not set (box, state 5).
int Phase(const char16_t* name, bool reads, bool writes) {
  const uint8_t s = C()->state;
  if (s == MCR_STATE_RUN) return 0;
  // Only a state this command can have set is accepted: 1 for MovW_WC, 2 for MovW_CW, both for
  // PLC-to-PLC moves. The state value itself is returned as the phase.
  if ((s == MCR_STATE_WAIT_LINK && reads) || (s == MCR_STATE_WAIT_PANEL && writes)) return s;
  Release(C());
  McrIllegalState(name);
  return -1;
}
bool Failed() { return C()->request.status & 0x8000; }

// A record descriptor's own count fits the context's buffer (as words).
bool FitsOwn(const uint8_t* desc) { return desc && size_t(dad::U16(desc, dad::kCount)) * 2 <= MCR_DATA_BYTES; }

// The destination takes `words` cells from the operand: the word kinds when the cells lie in
// the area, recipe memory through its own checks.
bool IsRecipe(uint8_t k) { return k == 5 || k == 6 || k == 8 || k == 9; }
bool DestFits(const Opnd& d, size_t words) {
  if (IsRecipe(d.kind)) return true;
  const McrSpan s = GetMcrOperandSpan(d.kind, d.mod, d.addr);
  return s.cell && s.left >= words;
}
// Writes bytes into a destination that DestFits; overlapping cells copy as memmove does.
void PutBlock(const Opnd& d, const void* src, size_t bytes) {
  if (!bytes) return;
  if (IsRecipe(d.kind)) {
    WriteMcrOperandBlock(d.kind, d.mod, d.addr, src, bytes);
    return;
  }
  // The span is not checked again, so DestFits must have been asked first. The cells are written
  // directly: a system-word destination does not pass through WriteSysWords as it does in
  // SetMcrOperandW.
  std::memmove(GetMcrOperandSpan(d.kind, d.mod, d.addr).cell, src, bytes);
}
// The source's word cells, when `words` of them lie in its area.
const uint16_t* SourceCells(const Opnd& o, size_t words) {
  // Constants, recipe memory and logger words have no span, so they give null and cannot be the
  // source of a block move.
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  return s.cell && s.left >= words ? s.cell : nullptr;
}

// Writes an answer's block into the destination, or the box when it does not fit.
void AnswerBlock(const Opnd& d, const uint8_t* data, size_t words, const char16_t* name) {
  // The destination is resolved only when the answer is in, so the index register's value at this
  // moment decides where the block lands.
  if (!DestFits(d, words))
    Stop(u"Error - invalid parA", name);
  else
    PutBlock(d, data, words * 2);
}

// ---- Inside the panel ----------------------------------------------------------------------

const uint8_t* MovW_WW() {
  const Opnd d = At(2, 4), s = At(3, 12);
  // Opcode 5 is the 32-bit form; opcode 1 moves 16 bits.
  if (CmdU16(0) == 5)
    SetMcrOperandDW(d.kind, d.mod, d.addr, GetMcrOperandDW(s.kind, s.mod, s.addr));
  else
    SetMcrOperandW(d.kind, d.mod, d.addr, W(s));
  return CmdNext(20);
}

const uint8_t* MovB_WW() {
  const Opnd d = At(2, 4), s = At(3, 12);
  const int b = GetMcrOperandBit(s.kind, s.mod, s.addr) ? 1 : 0;
  SetMcrOperandBit(d.kind, d.mod, d.addr, CmdU16(0) == 13 ? !b : b);
  return CmdNext(20);
}

const uint8_t* MovS_WS() {
  const Opnd d = At(2, 4);
  const uint16_t n = W(At(3, 12));
  // The text follows the 20-byte head and is padded to a multiple of 4 with at least one spare
  // byte: n = 5 gives 20 + 4 * 2 = 28, and n = 4 also gives 28.
  const size_t len = 20 + 4 * (size_t(n) / 4 + 1);
  if (!CmdHas(20, n)) return CmdNext(len);  // the text runs out of the code: the slice ends it
  if (!DestFits(d, (size_t(n) + 1) / 2))
    Stop(u"Error - invalid parA", u"MovS_WS");
  else
    PutBlock(d, CurMcrCmd() + 20, n);
  return CmdNext(len);
}

const uint8_t* MovBlock_WW() {
  const bool ud = CmdU16(0) == 310;
  const char16_t* name = ud ? u"udMov_WW" : u"Mov_WW";
  const Opnd d = At(2, 8), s = At(3, 16);
  const uint16_t n = W(At(4, 24));
  // The ud form moves whole pairs: 7 words become 8, and both ranges are checked with the rounded
  // count.
  const size_t words = ud ? (size_t(n) + 1) / 2 * 2 : n;
  const uint16_t* src = SourceCells(s, words);
  if (!src) {
    Stop(u"Error - invalid parB", name);
  } else if (!DestFits(d, words)) {
    Stop(u"Error - invalid parA", name);
  } else {
    PutBlock(d, src, words * 2);
  }
  return CmdNext(32);
}

const uint8_t* Setm_WW() {
  const Opnd d = At(2, 8);
  const uint16_t v = W(At(3, 16)), n = W(At(4, 24));
  // DestFits is needed as well, because FillMcrOperandWords returns 1 even when the range does not
  // fit and nothing is written.
  if (!DestFits(d, n) || !FillMcrOperandWords(d.kind, d.mod, d.addr, v, n)) Stop(u"Error - invalid parA", u"Setm_WW");
  return CmdNext(32);
}

const uint8_t* MovBits_BB() {
  const Opnd d = At(2, 8), s = At(3, 16);
  const uint16_t n = W(At(4, 24));
  // The buffer takes one byte for each bit, so the count must stay below its size; a larger one
  // skips the move without a message.
  if (n >= MCR_DATA_BYTES) return CmdNext(32);
  uint8_t* buf = C()->data;
  // For word kinds a failed read leaves the buffer untouched; clearing it first makes such a
  // source give zeros instead of an earlier move's data.
  std::memset(buf, 0, n);
  ReadMcrOperandBits(s.kind, s.mod, s.addr, n, buf);
  WriteMcrOperandBits(d.kind, d.mod, d.addr, buf, n);
  return CmdNext(32);
}

const uint8_t* mGetBit() {
  const Opnd d = At(2, 8), v = At(3, 16), b = At(4, 24);
  const bool wide = CmdU16(0) == 304;
  const uint32_t value = wide ? GetMcrOperandDW(v.kind, v.mod, v.addr) : W(v);
  // Only the low byte of the bit number counts: 258 becomes 2, and value 5 then gives (5 >> 2) & 1
  // = 1.
  const unsigned n = (wide ? GetMcrOperandDW(b.kind, b.mod, b.addr) : W(b)) & 0xFF;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so numbers 32 to 255 give 0 without
  // a shift.
  SetMcrOperandBit(d.kind, d.mod, d.addr, n < 32 ? int((value >> n) & 1) : 0);
  return CmdNext(32);
}

// ---- Single values with a PLC ------------------------------------------------------------

const uint8_t* MovW_WC() {
  const char16_t* name = u"MovW_WC";
  const int ph = Phase(name, true, false);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  const uint8_t* desc = RecDesc(12);
  if (ph == 0) {
    if (!FitsOwn(desc)) return Done(64);
    Prepare(kRead, desc);
    return Send(MCR_STATE_WAIT_LINK, 64);
  }
  // After a failed read the destination keeps its old value and the macro goes on.
  if (!Failed()) {
    const Opnd d = At(2, 4);
    uint32_t v;
    std::memcpy(&v, c->data, 4);
    if (CmdU16(0) == 6)
      SetMcrOperandDW(d.kind, d.mod, d.addr, v);
    else
      SetMcrOperandW(d.kind, d.mod, d.addr, uint16_t(v));
  }
  return Done(64);
}

const uint8_t* MovW_CW() {
  const int ph = Phase(u"MovW_CW", false, true);
  if (ph < 0) return nullptr;
  // The status of the write is not examined: after success or failure the macro goes on.
  if (ph) return Done(64);
  McrContext* c = C();
  const uint8_t* desc = RecDesc(4);
  if (!FitsOwn(desc)) return Done(64);
  const Opnd s = At(3, 52);
  const uint32_t v = CmdU16(0) == 7 ? GetMcrOperandDW(s.kind, s.mod, s.addr) : W(s);
  std::memcpy(c->data, &v, 4);
  Prepare(kWrite, desc);
  return Send(MCR_STATE_WAIT_PANEL, 64);
}

const uint8_t* MovW_CC() {
  const int ph = Phase(u"MovW_CC", true, true);
  if (ph < 0) return nullptr;
  const uint8_t* dst = RecDesc(4);
  const uint8_t* src = RecDesc(52);
  if (ph == 0) {
    // Both descriptors are checked before the read, so a record with an unusable destination posts
    // nothing.
    if (!FitsOwn(src) || !FitsOwn(dst)) return Done(104);
    Prepare(kRead, src);
    return Send(MCR_STATE_WAIT_LINK, 104);
  }
  if (ph == 2 || Failed()) return Done(104);
  // The answer still lies in the own buffer and request.data still points there, so only the
  // descriptor has to change.
  Prepare(kWrite, dst);
  return Send(MCR_STATE_WAIT_PANEL, 104);
}

const uint8_t* MovB_WC() {
  const int ph = Phase(u"MovB_WC", true, false);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  if (ph == 0) {
    const uint8_t* desc = RecDesc(12);
    if (!FitsOwn(desc)) return Done(64);
    Prepare(kRead, desc);
    return Send(MCR_STATE_WAIT_LINK, 64);
  }
  if (!Failed()) {
    const uint8_t kind = CmdU8(60);
    // A kind in byte 60 has the answer tested by TestBitCond with byte 61; kind 0 takes the first
    // answer byte as the bit.
    int b = kind ? TestBitCond(kind, CmdU8(61), c->data) : c->data[0];
    b = b ? 1 : 0;
    const Opnd d = At(2, 4);
    SetMcrOperandBit(d.kind, d.mod, d.addr, CmdU16(0) == 14 ? !b : b);
  }
  return Done(64);
}

const uint8_t* MovB_CB() {
  const int ph = Phase(u"MovB_CB", false, true);
  if (ph < 0) return nullptr;
  if (ph) return Done(64);
  McrContext* c = C();
  const uint8_t* desc = RecDesc(4);
  if (!FitsOwn(desc)) return Done(64);
  const Opnd s = At(3, 52);
  int b = GetMcrOperandBit(s.kind, s.mod, s.addr) ? 1 : 0;
  if (CmdU16(0) == 15) b = !b;
  c->data[0] = uint8_t(b);
  // With a kind in byte 60 the request carries UpdateBit and the bit number from byte 61; with 0
  // there is no callback and data[0] alone carries the bit.
  Prepare(kWrite, desc, CmdU8(60), CmdU8(61), unsigned(b));
  return Send(MCR_STATE_WAIT_PANEL, 64);
}

const uint8_t* MovB_CC() {
  const int ph = Phase(u"MovB_CC", true, true);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  const uint8_t* dst = RecDesc(4);
  const uint8_t* src = RecDesc(52);
  if (ph == 0) {
    if (!FitsOwn(src) || !FitsOwn(dst)) return Done(104);
    Prepare(kRead, src);
    return Send(MCR_STATE_WAIT_LINK, 104);
  }
  if (ph == 2 || Failed()) return Done(104);
  // Bytes 102 and 103 describe the source bit, 100 and 101 the destination bit. Extracting and
  // inverting must come before Prepare, which takes its value from data[0].
  if (const uint8_t kind = CmdU8(102)) c->data[0] = uint8_t(TestBitCond(kind, CmdU8(103), c->data));
  if (CmdU16(0) == 16) c->data[0] = !c->data[0];
  Prepare(kWrite, dst, CmdU8(100), CmdU8(101), c->data[0] ? 1 : 0);
  return Send(MCR_STATE_WAIT_PANEL, 104);
}

const uint8_t* MovBits_BC() {
  const int ph = Phase(u"MovBits_BC", true, false);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  if (ph == 0) {
    const uint8_t* desc = RecDesc(16);
    if (!FitsOwn(desc)) return Done(72);
    Prepare(kRead, desc);
    return Send(MCR_STATE_WAIT_LINK, 72);
  }
  if (!Failed()) {
    const Opnd d = At(2, 8);
    const uint16_t n = W(At(4, 64));
    // The answer holds one byte for each bit, and byte 5 says how many to skip: first = 3 and n =
    // 4 use data[3] to data[6].
    const size_t first = CmdU8(5);
    // Bits past the buffer read 0.
    std::vector<uint8_t> bits(n, 0);
    for (size_t i = 0; i < n && first + i < MCR_DATA_BYTES; ++i) bits[i] = c->data[first + i];
    WriteMcrOperandBits(d.kind, d.mod, d.addr, bits.data(), n);
  }
  return Done(72);
}

// ---- Blocks with a PLC --------------------------------------------------------------------

const uint8_t* MovBlock_WC() {
  const bool ud = CmdU16(0) == 311;
  const char16_t* name = ud ? u"udMov_WC" : u"Mov_WC";
  const int ph = Phase(name, true, false);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  if (ph == 0) {
    const uint8_t* desc = RecDesc(16);
    const uint16_t n = W(At(4, 64));
    // Stored because the answer is handled in a later call; reading the operand again there could
    // give a different count than the block was taken for.
    c->moveCount = ud ? RoundEven(n) : n;
    if (!desc) return Done(72);
    if (!TakeBlock(c, size_t(c->moveCount) * 2)) {
      Stop(u"Error - invalid parA", name);
      return Done(72);
    }
    Prepare(kRead, CopyDesc(desc, uint16_t(c->moveCount)));
    return Send(MCR_STATE_WAIT_LINK, 72);
  }
  if (!Failed()) AnswerBlock(At(2, 8), c->request.data, c->moveCount, name);
  return Done(72);
}

const uint8_t* MovBlock_CW() {
  const bool ud = CmdU16(0) == 312;
  const char16_t* name = ud ? u"udMov_CW" : u"Mov_CW";
  const int ph = Phase(name, false, true);
  if (ph < 0) return nullptr;
  if (ph) return Done(72);
  McrContext* c = C();
  const uint8_t* desc = RecDesc(8);
  const uint16_t n = W(At(4, 64));
  c->moveCount = ud ? RoundEven(n) : n;
  if (!desc) return Done(72);
  const uint16_t* src = SourceCells(At(3, 56), c->moveCount);
  if (!src) {
    Stop(u"Error - invalid parA", name);
    return Done(72);
  }
  Prepare(kWrite, CopyDesc(desc, uint16_t(c->moveCount)));
  // The request points straight at the panel cells, without a copy, until Done sets the pointer
  // back. The const_cast is needed because the same field also receives read data.
  c->request.data = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(src));
  return Send(MCR_STATE_WAIT_PANEL, 72);
}

// A buffer for a PLC-to-PLC block: the own one up to 2048 words, else a block buffer.
bool BufferFor(McrContext* c, size_t words) { return words <= kOwnWords || TakeBlock(c, words * 2); }

const uint8_t* MovBlock_CC() {
  const bool ud = CmdU16(0) == 313;
  const int ph = Phase(ud ? u"udMov_CC" : u"Mov_CC", true, true);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  const uint8_t* dst = RecDesc(8);
  if (ph == 0) {
    const uint8_t* src = RecDesc(56);
    const uint16_t n = W(At(4, 104));
    c->moveCount = ud ? RoundEven(n) : n;
    if (!src || !dst || !BufferFor(c, c->moveCount)) return Done(112);
    Prepare(kRead, CopyDesc(src, uint16_t(c->moveCount)));
    return Send(MCR_STATE_WAIT_LINK, 112);
  }
  if (ph == 2 || Failed()) return Done(112);
  // Rewriting the descriptor copy is allowed now that the read is over. The stored count makes the
  // write as long as the read.
  Prepare(kWrite, CopyDesc(dst, uint16_t(c->moveCount)));
  return Send(MCR_STATE_WAIT_PANEL, 112);
}

const uint8_t* Setm_CW() {
  const int ph = Phase(u"Setm_CW", false, true);
  if (ph < 0) return nullptr;
  if (ph) return Done(72);
  McrContext* c = C();
  const uint8_t* desc = RecDesc(8);
  c->moveCount = W(At(4, 64));
  const uint16_t v = W(At(3, 56));
  if (!desc || !BufferFor(c, c->moveCount)) return Done(72);
  // The fill is done on this side and posted as an ordinary block write: v = 7 with a count of 3
  // puts 7, 7, 7 in the buffer.
  for (size_t i = 0; i < c->moveCount; ++i) std::memcpy(c->request.data + 2 * i, &v, 2);
  Prepare(kWrite, CopyDesc(desc, uint16_t(c->moveCount)));
  return Send(MCR_STATE_WAIT_PANEL, 72);
}

// A link-number operand names a configured link.
bool LinkOk(uint16_t link) { return link >= 1 && link <= RecordU16(kq3::rec::kLinks); }

const uint8_t* mMovVl_IW() {
  const char16_t* name = u"mMovVl_IW";
  const int ph = Phase(name, true, false);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  if (ph == 0) {
    const uint8_t* desc = RecDesc(24);
    const uint16_t n = W(At(5, 72));
    c->moveCount = CmdU16(0) == 352 ? RoundEven(n) : n;
    if (!desc) return Done(80);
    if (!TakeBlock(c, size_t(c->moveCount) * 2)) {
      Stop(u"Error - insufficient memory", name);
      return Done(80);
    }
    const uint16_t link = W(At(3, 16));
    // The block is already taken here; Done gives it back on this error path.
    if (!LinkOk(link)) {
      Stop(u"Error - bad link number", name);
      return Done(80);
    }
    Prepare(kRead, CopyDesc(desc, uint16_t(c->moveCount), link));
    return Send(MCR_STATE_WAIT_LINK, 80);
  }
  if (!Failed()) AnswerBlock(At(2, 8), c->request.data, c->moveCount, name);
  return Done(80);
}

const uint8_t* mMovVl_PLCW() {
  const char16_t* name = u"mMovVl_PLCW";
  const int ph = Phase(name, true, true);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  const uint8_t* dst = RecDesc(8);
  if (ph == 0) {
    const uint8_t* src = RecDesc(64);
    // This operand replaces the source's link only; the later write uses the link in the
    // destination's own descriptor.
    const uint16_t link = W(At(3, 56));
    if (!LinkOk(link)) {
      Stop(u"Error - bad link number", name);
      return Done(120);
    }
    const uint16_t n = W(At(5, 112));
    c->moveCount = CmdU16(0) == 354 ? RoundEven(n) : n;
    if (!src || !dst || !BufferFor(c, c->moveCount)) return Done(120);
    Prepare(kRead, CopyDesc(src, uint16_t(c->moveCount), link));
    return Send(MCR_STATE_WAIT_LINK, 120);
  }
  if (ph == 2 || Failed()) return Done(120);
  Prepare(kWrite, CopyDesc(dst, uint16_t(c->moveCount)));
  return Send(MCR_STATE_WAIT_PANEL, 120);
}

const uint8_t* mSetVl_IW() {
  const char16_t* name = u"mSetVl_IW";
  const int ph = Phase(name, false, true);
  if (ph < 0) return nullptr;
  if (ph) return Done(80);
  McrContext* c = C();
  const uint8_t* desc = RecDesc(16);
  const uint16_t n = W(At(5, 72));
  c->moveCount = CmdU16(0) == 356 ? RoundEven(n) : n;
  if (!desc) return Done(80);
  const uint16_t* src = SourceCells(At(4, 64), c->moveCount);
  if (!src) {
    Stop(u"Error - invalid parC", name);
    return Done(80);
  }
  // Here the operand names the link that is written to.
  const uint16_t link = W(At(2, 8));
  if (!LinkOk(link)) {
    Stop(u"Error - bad link number", name);
    return Done(80);
  }
  Prepare(kWrite, CopyDesc(desc, uint16_t(c->moveCount), link));
  c->request.data = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(src));
  return Send(MCR_STATE_WAIT_PANEL, 80);
}

const uint8_t* mSetVl_PLCW() {
  const char16_t* name = u"mSetVl_PLCW";
  const int ph = Phase(name, true, true);
  if (ph < 0) return nullptr;
  McrContext* c = C();
  const uint8_t* dst = RecDesc(16);
  if (ph == 0) {
    const uint8_t* src = RecDesc(64);
    const uint16_t n = W(At(5, 112));
    c->moveCount = CmdU16(0) == 358 ? RoundEven(n) : n;
    if (!src || !dst || !BufferFor(c, c->moveCount)) return Done(120);
    Prepare(kRead, CopyDesc(src, uint16_t(c->moveCount)));
    return Send(MCR_STATE_WAIT_LINK, 120);
  }
  if (ph == 2 || Failed()) return Done(120);
  // The destination link is looked up after the read, so a bad number is reported once the source
  // has been read, and nothing is written.
  const uint16_t link = W(At(2, 8));
  if (!LinkOk(link)) {
    Stop(u"Error - bad link number", name);
    return Done(120);
  }
  Prepare(kWrite, CopyDesc(dst, uint16_t(c->moveCount), link));
  return Send(MCR_STATE_WAIT_PANEL, 120);
}

}  // namespace

// Does nothing without a context or block, and clearing the pointer prevents a second free.
// request.data is not reset here; Release does that.
void FreeMcrMoveBlock(McrContext* c) {
  if (!c || !c->moveBlock) return;
  if (KernelServices.freeMem) KernelServices.freeMem(c->moveBlock);
  c->moveBlock = nullptr;
}

int PostMcrLinkReq(McrLinkReq* r) {
  if (!r || !r->desc) return 0;
  const unsigned link = r->desc[dad::kLink];
  const int task = LinkTaskOf(link);
  // The link comes from the descriptor, where CopyDesc puts a link operand. Without a task, or
  // with the link's system bit off, the post is refused and Send skips the command.
  if (task < 0 || !TestSysBit(link)) return 0;
  MsgQueueBlk* q = KernelServices.msgQueues ? KernelServices.msgQueues[task] : nullptr;
  if (!q || !KernelServices.postMsg) return 0;
  // A full queue is waited out quietly; a link without a queue takes nothing.
  for (;;) {
    const int got = KernelServices.postMsg(q, r);
    if (got == KN_POST_STORED) break;
    if (got != KN_POST_QUEUE_FULL) return 0;
    PostSleep(50);
  }
  PostSleep(5);
  return 1;
}

void InstallMoveCommands() {
  McrHandler* t = McrOpcodeTable;
  // The index is the opcode. A handler entered under two opcodes can tell them apart by CmdU16(0):
  // 1 and 5 choose 16 or 32 bits, 9 and 13 plain or inverted, 18 and 310 the count as given or
  // rounded to even. Numbers here and in the handlers must change together.
  t[1] = t[5] = MovW_WW;
  t[9] = t[13] = MovB_WW;
  // MovS_WS does not look at its opcode, so both entries behave alike.
  t[17] = t[346] = MovS_WS;
  t[18] = t[310] = MovBlock_WW;
  t[22] = Setm_WW;
  t[46] = MovBits_BB;
  t[303] = t[304] = mGetBit;
  t[2] = t[6] = MovW_WC;
  t[3] = t[7] = MovW_CW;
  t[4] = t[8] = MovW_CC;
  t[10] = t[14] = MovB_WC;
  t[11] = t[15] = MovB_CB;
  t[12] = t[16] = MovB_CC;
  t[45] = MovBits_BC;
  t[19] = t[311] = MovBlock_WC;
  t[20] = t[312] = MovBlock_CW;
  t[21] = t[313] = MovBlock_CC;
  t[23] = Setm_CW;
  // In these last four pairs the even opcode rounds the word count up to even.
  t[351] = t[352] = mMovVl_IW;
  t[353] = t[354] = mMovVl_PLCW;
  t[355] = t[356] = mSetVl_IW;
  t[357] = t[358] = mSetVl_PLCW;
}
