#pragma once
// The barcode object (type 87): the text of a device shown as a linear barcode or a QR code,
// encoded once per text, a framed logo in a QR code's middle, and the EAN-13 text stored back
// into its device.
#include <cstdint>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_records.h"
#include "engine/special/barcode/barcode_state.h"

constexpr uint16_t OBJ_BARCODE = 87;
constexpr uint8_t BARCODE_KIND_LINEAR = 0, BARCODE_KIND_QR = 1;

// BarcodeConfig, read in place.
constexpr size_t BARCODE_CONFIG_SIZE = 56;
class BarcodeCfg : public FixedRec<BARCODE_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const int32_t* Rect() const { return reinterpret_cast<const int32_t*>(data() + 4); }
  void SymbolRect(int32_t r[4]) const {
    r[0] = I32<20>(), r[1] = I32<24>(), r[2] = I32<28>(), r[3] = I32<32>();
  }
  uint16_t TextDescIndex() const { return U16<36>(); }
  uint16_t TextBufLen() const { return U16<40>(); }
  uint16_t ModuleBufLen() const { return U16<42>(); }
  uint8_t QrMaxChars() const { return U8<44>(); }
  uint8_t QrLogo() const { return U8<45>(); }
  uint8_t Kind() const { return U8<46>(); }
  uint8_t Symbology() const { return U8<47>(); }
  uint16_t LabelId() const { return U16<48>(); }
  uint16_t CondIndex() const { return U16<50>(); }
  uint32_t ShapeIndex() const { return U32<52>(); }
};

void Init_Barcode(const uint8_t* cfg, uint8_t* state);
void Draw_Barcode(const uint8_t* cfg, uint8_t* state, uint32_t flags);
const PanelRect* GetRect_Barcode(const uint8_t* cfg, uint8_t* state);
int32_t Notify_Barcode(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len);
// The logo's frame: the picture of w x h centred in the symbol rectangle, one pixel around.
void CalcBarcodeLogoRect(const int32_t symbol[4], uint32_t w, uint32_t h, int32_t out[4]);
// The EAN-13 write-back on the state's request: read first, invert, write, as the text
// descriptor's flags say; the panel's own memory only.
void BarcodeEanWriteBack(BarcodeState& st, const uint8_t* text14);
// The type-87 column of ObjMethodTable and the EAN-13 write-back.
void RegisterBarcodeObject();
