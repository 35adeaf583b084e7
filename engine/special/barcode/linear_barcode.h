#pragma once
// Linear barcodes (Code 39, EAN-13, Code 128): texts encoded into module patterns from the
// project's bar tables (barcode_tables.h) and drawn into an object's rectangle. The pattern's
// length is known before anything is written: an output shorter than it fails the encoding.
#include <cstddef>
#include <cstdint>

#include "engine/special/barcode/barcode_state.h"

enum BarcodeSymbology : uint8_t {
  BARCODE_CODE128 = 100,
  BARCODE_EAN13 = 101,
  BARCODE_CODE39 = 102,
};

// Flags of one module (Code 128, EAN-13) or element (Code 39) byte.
constexpr uint8_t MODULE_BAR = 1;
constexpr uint8_t MODULE_WIDE = 2;  // three units (Code 39)
constexpr uint8_t MODULE_LONG = 4;  // reaches the bottom (EAN-13 guards)

// Longest patterns: 64 characters of Code 128 or Code 39, and EAN-13.
constexpr size_t CODE128_MAX_MODULES = 739, CODE39_MAX_ELEMENTS = 660, EAN13_MODULES = 95;
constexpr int BARCODE_MAX_CHARS = 64;

uint8_t* FindCode39Char(uint8_t c, uint8_t* out);
int EncodeCode39(const uint8_t* text, int length, uint8_t* out, size_t outBytes, uint32_t* count);

uint8_t* AddEanDigitA(uint8_t* out, uint8_t digit);
uint8_t* AddEanDigitB(uint8_t* out, uint8_t digit);
uint8_t* AddEanDigitC(uint8_t* out, uint8_t digit);
int EncodeEanUpc(const uint8_t* text, int length, uint8_t* out, size_t outBytes, uint32_t* count,
                 BarcodeState& st);

int Code128Checksum(int codeSet, const uint8_t* text, int length);
uint8_t* AddCode128Symbol(uint8_t* out, int value);
int EncodeCode128Set(int codeSet, const uint8_t* text, int length, uint8_t* out, size_t outBytes, uint32_t* count);
int EncodeCode128(const uint8_t* text, int length, uint8_t* out, size_t outBytes, uint32_t* count);

// The module width DrawBarcode uses for an available width (rectangle width - 20) and a text
// length; below 1 the rectangle is too narrow.
int BarcodeModuleWidth(uint8_t symbology, int32_t available, int length);

// 0 drawn; -1 text refused; -2 encoding failed; -3 too narrow. Nothing is drawn on failure.
int DrawBarcode(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t symbology, uint16_t background,
                uint16_t bar, BarcodeState& st);

// The EAN-13 write-back of the object's text device: receives the 13 digits and a zero byte;
// the barcode object installs its own (BarcodeEanWriteBack) when it registers.
using EanWriteBackFn = void (*)(BarcodeState& st, const uint8_t* text14);
void SetEanWriteBack(EanWriteBackFn fn);
