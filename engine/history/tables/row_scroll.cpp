/*
 * Turns a scroll command, a bar position or a column step into a new top record or horizontal
 * offset, computed from the arguments alone with no stored state. Unknown commands return the
 * position unchanged.
 */
#include "engine/history/tables/row_scroll.h"

#include <algorithm>

int64_t RowScrollTop(uint32_t cmd, int64_t n, int64_t rows, int64_t top, bool newest) {
  int64_t t = top;
  switch (cmd) {
    case 0: t = newest ? std::max<int64_t>(n - 1, 0) : 0; break;
    case 1:
      if (newest) t = std::min(top + rows, std::max<int64_t>(n - 1, 0));
      else t = std::max<int64_t>(top - rows, 0);
      break;
    case 2:
      if (newest) { if (top < n - 1) t = top + 1; }
      else if (top > 0) t = top - 1;
      break;
    case 3:
      if (newest) { if (top >= rows) t = top - 1; }
      else if (top + rows < n) t = top + 1;
      break;
    case 4:
      // Paging towards the end keeps the last page full. Newest first, the top stops at rows - 1;
      // oldest first with n = 25, rows = 10 and top = 10, 30 exceeds 25, so the top becomes 15.
      if (newest) { if (top >= rows) t = std::max(top - rows, rows - 1); }
      else if (top + 2 * rows <= n) t = top + rows;
      else t = std::max<int64_t>(n - rows, 0);
      break;
    case 5:
      if (newest) { if (top >= rows) t = rows - 1; }
      else t = std::max<int64_t>(n - rows, 0);
      break;
    default: break;
  }
  return t;
}

int64_t RowScrollTopAt(int64_t value, int64_t rowHeight, int64_t n, bool newest) {
  // A row height of zero or less counts as 1, so the division is always defined.
  const int64_t k = value / std::max<int64_t>(rowHeight, 1);
  // Past the bar's range the top would leave the records: it stays within them.
  const int64_t t = newest ? n - k - 1 : k;
  return std::max<int64_t>(0, std::min(t, std::max<int64_t>(n - 1, 0)));
}

int32_t ColumnScrollOffset(uint32_t cmd, int32_t h, int32_t vis, int32_t total) {
  const int32_t least = std::min(0, vis - total);
  switch (cmd) {
    case 20: return 0;
    case 21: return std::min(0, h + vis);
    case 22: return std::min(0, h + 8);
    case 23: return std::max(least, h - 8);
    case 24: return std::max(least, std::min(0, h - vis));
    case 25: return least;
    default: return h;
  }
}
