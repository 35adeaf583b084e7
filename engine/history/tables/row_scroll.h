#pragma once
// The scroll arithmetic that the history tables share: where a row command puts the top record
// and where a column command puts the horizontal offset.
#include <cstdint>

// Commands 0..5 over n records with `rows` per page; newest first the top is the newest shown
// row and rows run to older records, oldest first the other way.
int64_t RowScrollTop(uint32_t cmd, int64_t n, int64_t rows, int64_t top, bool newest);
// Command 10: the top for a bar position, kept within the records.
int64_t RowScrollTopAt(int64_t value, int64_t rowHeight, int64_t n, bool newest);
// Commands 20..25: the horizontal offset (0 or negative) for a visible and a total width.
int32_t ColumnScrollOffset(uint32_t cmd, int32_t offset, int32_t visible, int32_t total);
