#pragma once
// The barcode object (type 87) as an object of a screen: its configuration, its text's
// DevAddrDesc and the read that brings the text, and its condition record.
#include <array>
#include <cstdint>
#include <optional>

#include "kq3_engine.h"

namespace kq3w {

struct BarcodeObjDesc {
  std::array<int32_t, 4> rect{0, 0, 199, 99};
  std::optional<std::array<int32_t, 4>> symbolRect;  // empty: the rectangle
  uint16_t textBufLen = 32, moduleBufLen = 1024;
  uint8_t qrMaxChars = 0, qrLogo = 0, kind = 0, symbology = 100;
  uint16_t label = 0;
  uint32_t shape = 0;
  ObjAddress text;
  uint8_t access = 0x80;  // the text's address: 0x80 read, 0x40 the EAN-13 write-back
  std::optional<VisibilityDef> visibility;
};

EngineObject BarcodeObject(const BarcodeObjDesc& d);

}  // namespace kq3w
