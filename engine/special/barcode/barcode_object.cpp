#include "engine/special/barcode/barcode_object.h"

#include <algorithm>
#include <cstring>

#include "engine/core/local_device.h"
#include "engine/core/sys_area.h"
#include "engine/special/barcode/linear_barcode.h"
#include "engine/special/barcode/qr_code.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "req_slot.h"

namespace {

constexpr size_t kSysUserLevel = 438;
constexpr uint32_t kEventData = 1, kEventCondBit = 5, kEventUserLevel = 100;
constexpr int32_t kRedrawNone = 0, kRedrawArea = 2, kRedrawHide = 3, kRedrawShow = 4;
constexpr uint8_t kActionInvert = 8;
constexpr size_t kEanText = 14;

// ObjCondRec fields.
constexpr size_t kCondRecSize = 8, kCondShowValue = 1, kCondSecurity = 2, kCondLevel = 3, kCondBitTest = 4,
                 kCondBit = 5;

BarcodeState* St(uint8_t* state) { return reinterpret_cast<BarcodeState*>(state); }

// QR encodings 1 and 28 take a 16-bit text: its terminator is two bytes.
size_t Terminator(const BarcodeCfg& c) {
  return c.Kind() == BARCODE_KIND_QR && (c.Symbology() == 1 || c.Symbology() == 28) ? 2 : 1;
}

const uint8_t* CondRec(const BarcodeCfg& c) {
  const ScrRec* r = GetCurScrRec();
  return c.CondIndex() && r && r->condRecs ? r->condRecs + size_t(c.CondIndex()) * kCondRecSize : nullptr;
}

// The colours and the logo picture of the appearance record.
struct Look {
  uint16_t background = 0xFFFF, bar = 0;
  uint32_t logo = 0;
};
Look LookOf(const BarcodeCfg& c) {
  Look l;
  if (const uint8_t* s = GetShapeRec(c.ShapeIndex())) {
    std::memcpy(&l.background, s + SHAPE_FILL_COLOUR, 2);
    std::memcpy(&l.bar, s + SHAPE_PATTERN_COLOUR, 2);
    uint16_t logo;
    std::memcpy(&logo, s + SHAPE_PICTURE, 2);
    l.logo = logo;
  }
  return l;
}

int32_t VisibilityChange(BarcodeState* st, bool visible) {
  if (uint8_t(visible) == st->visible) return kRedrawNone;
  st->visible = visible;
  return visible ? kRedrawShow : kRedrawHide;
}

void DrawLogo(const BarcodeState* st, const Look& look) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  DrawPictureRecNo(look.logo);
  const int32_t L = st->logoRect[0] + ox, T = st->logoRect[1] + oy, R = st->logoRect[2] + ox,
                B = st->logoRect[3] + oy;
  // The straight sides of a 2-pixel frame, then its rounded corners.
  glib::ClearRectangle(L + 6, T, R - 6, T + 1, look.background);
  glib::ClearRectangle(L, T + 6, L + 1, B - 6, look.background);
  glib::ClearRectangle(R - 1, T + 6, R, B - 6, look.background);
  glib::ClearRectangle(L + 6, B - 1, R - 6, B, look.background);
  glib::SetBkColor(look.background);
  glib::SetFillStyle(0, 0, 0);
  const int16_t centres[8] = {int16_t(R - 6), int16_t(T + 7), int16_t(L + 7), int16_t(T + 7),
                              int16_t(L + 7), int16_t(B - 6), int16_t(R - 6), int16_t(B - 6)};
  DrawRoundRect(centres, 5, 7);
}

}  // namespace

void CalcBarcodeLogoRect(const int32_t s[4], uint32_t w, uint32_t h, int32_t out[4]) {
  out[0] = (s[2] - s[0]) / 2 - int32_t(w / 2) + s[0] - 1;
  out[1] = (s[3] - s[1]) / 2 - int32_t(h / 2) + s[1] - 1;
  out[2] = out[0] + int32_t(w) + 1;
  out[3] = out[1] + int32_t(h) + 1;
}

void Init_Barcode(const uint8_t* cfg, uint8_t* state) {
  const BarcodeCfg c(cfg);
  BarcodeState* st = St(state);
  st->awaitingText = 1;
  st->visible = 1;
  if (const uint8_t* cond = CondRec(c); cond && cond[kCondSecurity] && ReadSysByte(kSysUserLevel) < cond[kCondLevel])
    st->visible = 0;
  const Look look = LookOf(c);
  int32_t w = 0, h = 0;
  if (c.QrLogo() && look.logo && GetPictureRecSize(look.logo, &w, &h)) {
    int32_t symbol[4];
    c.SymbolRect(symbol);
    CalcBarcodeLogoRect(symbol, uint32_t(w), uint32_t(h), st->logoRect);
  }
  st->moduleCount = 0;
  st->textBufLen = c.TextBufLen();
  st->moduleBufLen = c.ModuleBufLen();
  std::memset(st->Text(), 0, size_t(c.TextBufLen()) + c.ModuleBufLen());
  st->writeReq = ReqSlot{};
  if (c.Symbology() == BARCODE_EAN13 && c.Kind() == BARCODE_KIND_LINEAR)
    if (const ScrRec* r = GetCurScrRec(); r && r->devAddrDescs)
      st->writeReq.desc = r->devAddrDescs + size_t(c.TextDescIndex()) * dad::kSize;
}

const PanelRect* GetRect_Barcode(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }

int32_t Notify_Barcode(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const BarcodeCfg c(cfg);
  BarcodeState* st = St(state);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (event == kEventData) {
    // At most the buffer less its terminator, and the text ends where the data end.
    const size_t term = Terminator(c);
    if (!bytes || st->textBufLen < term) return kRedrawNone;
    const size_t n = std::min<size_t>(len, st->textBufLen - term);
    bool same = !st->awaitingText && std::memcmp(st->Text(), bytes, n) == 0;
    for (size_t i = n; same && i < n + term; ++i) same = st->Text()[i] == 0;
    if (same) return kRedrawNone;
    st->awaitingText = 0;
    st->moduleCount = 0;
    std::memset(st->Text(), 0, size_t(st->textBufLen) + st->moduleBufLen);
    std::memcpy(st->Text(), bytes, n);
    return kRedrawArea;
  }
  const uint8_t* cond = CondRec(c);
  if (event == kEventCondBit) {
    if (!cond || !bytes || len == 0) return kRedrawNone;
    const uint8_t bit = cond[kCondBit];
    const uint32_t value =
        cond[kCondBitTest] ? (size_t(bit / 8) < len ? (bytes[bit / 8] >> (bit % 8)) & 1u : 0u) : bytes[0];
    return VisibilityChange(st, value == cond[kCondShowValue]);
  }
  if (event == kEventUserLevel) {
    if (!cond || !cond[kCondSecurity]) return kRedrawNone;
    return VisibilityChange(st, ReadSysByte(kSysUserLevel) >= cond[kCondLevel]);
  }
  return kRedrawNone;
}

void Draw_Barcode(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const BarcodeCfg c(cfg);
  BarcodeState* st = St(state);
  if (!st->visible) return;
  if ((flags & 1) && c.LabelId()) DrawObjectLabel(c.LabelId());
  if (st->awaitingText) return;
  int32_t rel[4];
  c.SymbolRect(rel);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t L = rel[0] + ox, T = rel[1] + oy, R = rel[2] + ox, B = rel[3] + oy;
  const Look look = LookOf(c);
  if (c.Kind() == BARCODE_KIND_LINEAR) {
    if (DrawBarcode(L, T, R, B, c.Symbology(), look.background, look.bar, *st) != 0)
      DrawUnknownStateMark(rel[0], rel[1], rel[2], rel[3]);
  } else if (c.Kind() == BARCODE_KIND_QR) {
    const int r = EncodeQrCode(L, T, R, B, c.Symbology(), c.QrMaxChars(), look.background, look.bar, *st);
    if (r < 0)
      DrawUnknownStateMark(rel[0], rel[1], rel[2], rel[3]);
    else if (r == 0 && c.QrLogo() && look.logo)
      DrawLogo(st, look);
  } else {
    DrawUnknownStateMark(rel[0], rel[1], rel[2], rel[3]);
  }
}

void BarcodeEanWriteBack(BarcodeState& st, const uint8_t* text14) {
  const uint8_t* desc = st.writeReq.desc;
  if (!desc || desc[dad::kLink] != 0) return;  // the panel's own memory only
  uint8_t text[kEanText];
  std::memcpy(text, text14, kEanText);
  st.writeReq.data = text;
  // The read fills at most the 14-byte text, whatever the descriptor's count says.
  const LocalReq q{desc, text, kEanText, &st.writeReq.st.status, REQ_NO_SCREEN};
  const uint8_t access = desc[dad::kAccess];
  if ((access & dad::ACCESS_READ) && !ReadLocalDevice(q)) {
    st.writeReq.data = nullptr;
    return;
  }
  if ((access & dad::ACCESS_READ) && (access & dad::ACCESS_WRITE) && desc[dad::kAction] == kActionInvert) text[0] ^= 1;
  if (access & dad::ACCESS_WRITE) WriteLocalDevice(q);
  st.writeReq.data = nullptr;
}

void RegisterBarcodeObject() {
  ObjColumn c;
  c.draw = Draw_Barcode;
  c.init = Init_Barcode;
  c.getRect = c.getPrevRect = GetRect_Barcode;
  c.notify = Notify_Barcode;
  c.configSize = BARCODE_CONFIG_SIZE;
  c.stateSize = sizeof(BarcodeState);  // the buffers behind it are sized by the configuration
  RegisterObjColumn(OBJ_BARCODE, c);
  SetEanWriteBack(BarcodeEanWriteBack);
}
