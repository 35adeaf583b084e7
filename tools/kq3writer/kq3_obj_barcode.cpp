/*
 * Builds the engine object of a barcode: a 56-byte configuration, the needs for its text address
 * and visibility, and the state size that follows from the two buffer lengths.
 */
#include "kq3_obj_barcode.h"

#include <cstring>

namespace kq3w {

namespace {

constexpr uint16_t kBarcode = 87;
constexpr size_t kConfigSize = 56;
constexpr uint32_t kStateHead = 192;  // the state before its text and module buffers, with room

}  // namespace

EngineObject BarcodeObject(const BarcodeObjDesc& d) {
  EngineObject o;
  o.type = kBarcode;
  o.config.assign(kConfigSize, 0);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 0, o.type);
  const std::array<int32_t, 4> symbol = d.symbolRect.value_or(d.rect);
  for (size_t k = 0; k < 4; ++k) PutField(c, 4 + 4 * k, d.rect[k]), PutField(c, 20 + 4 * k, symbol[k]);
  PutField(c, 40, d.textBufLen);
  PutField(c, 42, d.moduleBufLen);
  c[44] = d.qrMaxChars, c[45] = d.qrLogo, c[46] = d.kind, c[47] = d.symbology;
  PutField(c, 48, d.label);
  PutField(c, 52, d.shape);
  ObjNeeds& n = o.needs;
  n.descs.push_back({36, d.text, d.access});
  n.reads.push_back({d.text, 1, ReadBytes(d.text)});
  if (d.visibility) NeedVisibility(n, 50, *d.visibility);
  // The default buffers of 32 and 1024 bytes give 192 + 32 + 1024 = 1248; a longer buffer must be
  // counted here too.
  n.stateBytes = kStateHead + d.textBufLen + d.moduleBufLen;
  return o;
}

}  // namespace kq3w
