#pragma once
// The definition blocks of the data sources, built from the project as the file task asks for
// them (data_src.cpp decides when). A block that the project cannot give (a table outside it)
// is refused with one run-log line.
#include <cstdint>
#include <vector>

namespace dsrc {

// Project texts and tables, checked against the project body.
const uint8_t* BodyRange(const uint8_t* p, uint64_t n);
// n bytes at an offset from base inside the body, or null.
const uint8_t* RangeAt(const uint8_t* base, uint64_t off, uint64_t n);
// A counted text (16-bit count, then the units) at an offset from base; null when outside.
const uint8_t* CountedAt(const uint8_t* base, uint64_t off);
// The image base (the project data the definitions' offsets count from).
const uint8_t* ImageBase();

// Recipe blocks by index (project settings byte 45), their configurations (272 bytes).
uint32_t RcpCount();
const uint8_t* RcpConfig(uint32_t index);
// The word buffer of the block with the configuration and its bytes; null when the block's
// configured size (words x records x 2) exceeds the buffer it has.
uint16_t* RcpWords(const uint8_t* config, uint64_t* bytes);

// index -1: all loggers (recipe blocks).
bool BuildDlDefBlock(int32_t index, std::vector<uint8_t>* out);
bool BuildRcpDefBlock(int32_t index, std::vector<uint8_t>* out);
bool BuildOpLogDefBlock(std::vector<uint8_t>* out);
// The project's language count (at least 1), and the 76-byte channel records of recipe block
// `index` with the names in `language`.
uint32_t LanguageCount();
bool BuildRcpChannels(uint32_t index, uint32_t language, std::vector<uint8_t>* out);

}  // namespace dsrc
