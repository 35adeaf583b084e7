// Data-set copies and column statistics.
#include "engine/history/access/data_set_stats.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/data_sets.h"
#include "engine/text/panel_time.h"

namespace {

// Computes the maximum, minimum, sum, average and median of one column of logged records, and
// copies records from one data set to another, whole or by time range. DataSetStatistic goes from
// a set number to its logger definition and channel, and ColumnOf turns that channel into a
// checked view which the calculations read. Values travel as raw 32-bit cells, and the column type
// decides how they are compared, added and divided. Both kinds of copy end in Replace, which swaps
// the buffer and publishes the record count last. Results come back through an out pointer, with a
// return of 1 for success and 0 for failure.
enum : uint32_t { T_U16 = 0, T_U32 = 1, T_S16 = 2, T_S32 = 3, T_F32 = 6, T_U16B = 14, T_U32B = 15 };

bool Is16(uint32_t t) { return t == T_U16 || t == T_U16B || t == T_S16; }
bool Handled(uint32_t t) { return Is16(t) || t == T_U32 || t == T_U32B || t == T_S32 || t == T_F32; }

// The acquire load pairs with the release in Store, so a reader that sees a new count also sees
// the buffer fields written before it. The const_cast is there because atomic_ref needs a
// non-const object; nothing is written.
uint32_t Load(const DataSet& e) { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(e.count)).load(std::memory_order_acquire); }
void Store(DataSet& e, uint32_t v) { std::atomic_ref<uint32_t>(e.count).store(v, std::memory_order_release); }

// Fields may lie at unaligned addresses in a record, so they are copied out instead of being read
// through a cast pointer.
uint16_t Get16At(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Get32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0.
float F(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// One column of a run of records: its type and where its value lies in each record.
struct Column {
  uint32_t type = 0;
  const uint8_t* recs = nullptr;
  uint32_t count = 0, recSize = 0;
  size_t at = 0;
  bool ok = false;
  // Raw 32-bit cell: 16-bit values zero-extended.
  uint32_t Raw(uint32_t i) const {
    // Widened to size_t before multiplying, so a large index times the record size does not wrap
    // at 32 bits. The index is not checked here; callers keep it below count and test ok first.
    const uint8_t* p = recs + size_t(i) * recSize + at;
    return Is16(type) ? Get16At(p) : Get32At(p);
  }
};

Column ColumnOf(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize) {
  Column c;
  if (!chan || !recs || count == 0) return c;
  c.type = chan[dlrec::channel::kType];
  c.recs = recs;
  c.count = count;
  c.recSize = recSize;
  // The channel gives its offset in 16-bit words: word 3 lies 6 bytes into the record's data.
  c.at = dlrec::sample::kData + 2 * size_t(Get16At(chan + dlrec::channel::kWordOffset));
  // A channel whose value would lie past the record reads nothing.
  c.ok = Handled(c.type) && c.at + (Is16(c.type) ? 2 : 4) <= recSize;
  return c;
}

// a < b by the column's type.
bool Less(uint32_t type, uint32_t a, uint32_t b) {
  // Raw cells carry no sign, so it is restored here: 0xFFFF is below 1 in a signed 16-bit column
  // and above it in an unsigned one.
  switch (type) {
    case T_S16: return int16_t(a) < int16_t(b);
    case T_S32: return int32_t(a) < int32_t(b);
    case T_F32: return F(a) < F(b);
    default: return a < b;
  }
}

int Extreme(const Column& c, bool max, uint32_t* out) {
  if (!c.ok) return 0;
  // Starts from the first record, which exists because ok implies a count above zero. Equal values
  // do not replace the one held. A signed 16-bit result stays zero-extended, so -5 is returned as
  // 0x0000FFFB.
  uint32_t v = c.Raw(0);
  for (uint32_t i = 1; i < c.count; ++i) {
    const uint32_t x = c.Raw(i);
    if (max ? Less(c.type, v, x) : Less(c.type, x, v)) v = x;
  }
  *out = v;
  return 1;
}

// The sums of a column: 64-bit integers (signed by type) and the single-precision float sum in
// record order.
struct Sums {
  uint64_t u = 0;
  int64_t s = 0;
  float f = 0.0f;
};
// Fills just the member that fits the column type; the other two stay zero. The loop does not look
// at ok, so callers must.
Sums SumOf(const Column& c) {
  Sums r;
  for (uint32_t i = 0; i < c.count; ++i) {
    const uint32_t x = c.Raw(i);
    switch (c.type) {
      case T_S16: r.s += int16_t(x); break;
      case T_S32: r.s += int32_t(x); break;
      case T_F32: r.f += F(x); break;
      default: r.u += x; break;
    }
  }
  return r;
}

const DataSet* SetOf(const DataSet& s, const uint8_t** recs, uint32_t* count) {
  *recs = s.buffer;
  // The stored count is capped by what the buffer can hold: 100 records of 12 bytes in a 600-byte
  // buffer count as 50. A record size of zero gives no records instead of a division by zero.
  const uint32_t n = Load(s);
  *count = s.recSize ? uint32_t(std::min<uint64_t>(n, s.bufferBytes / s.recSize)) : 0;
  return &s;
}

DataSet* Table(uint32_t n) {
  DataSet* t = LoggedDataSources().dataSets;
  return t && n < DATA_SET_COUNT ? &t[n] : nullptr;
}

// Null entries are skipped and the first definition with this id wins.
const uint8_t* DefOfLoggerId(uint8_t id) {
  const LoggedDataSrc& src = LoggedDataSources();
  for (uint32_t i = 0; src.dlDefs && i < src.dlCount; ++i)
    if (src.dlDefs[i] && src.dlDefs[i][dlrec::def::kId] == id) return src.dlDefs[i];
  return nullptr;
}

const uint8_t* ChannelOf(const uint8_t* def, uint32_t column) {
  const LoggedDataSrc& src = LoggedDataSources();
  if (column >= Get16At(def + dlrec::def::kChannels) || !src.dataArea) return nullptr;
  // Computed in 64 bits so that a large table offset cannot wrap around and pass the bounds check
  // below. The whole channel entry has to fit in the data area.
  const uint64_t at = uint64_t(Get32At(def + dlrec::def::kChannelTable)) + uint64_t(column) * dlrec::channel::kSize;
  if (at + dlrec::channel::kSize > src.dataAreaSize) return nullptr;
  return src.dataArea + at;
}

// b takes `n` records from `from`: a new buffer is filled before the old one goes, so a copy
// onto itself reads intact records. An empty run needs no pool block.
int Replace(DataSet& b, const uint8_t* from, uint32_t n, uint16_t recSize) {
  const size_t bytes = size_t(n) * recSize;
  uint8_t* fresh = nullptr;
  if (bytes) {
    fresh = KernelServices.getMem ? static_cast<uint8_t*>(KernelServices.getMem(bytes)) : nullptr;
    if (fresh) std::memcpy(fresh, from, bytes);
  }
  // The count drops to zero before the old buffer is freed, so a count loaded from here on no
  // longer announces the old records.
  Store(b, 0);
  if (b.buffer && KernelServices.freeMem) KernelServices.freeMem(b.buffer);
  b.buffer = fresh;
  b.bufferBytes = fresh ? bytes : 0;
  b.recSize = recSize;
  // When no memory was available the old records are gone as well: the set is left empty and the
  // copy reports failure.
  if (bytes && !fresh) {
    b.capacity = 0;
    return 0;
  }
  b.capacity = n;
  // Published last, once buffer, size and capacity describe the new records.
  Store(b, n);
  return 1;
}

}  // namespace

int DataSetColMax(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out) {
  return Extreme(ColumnOf(chan, recs, count, recSize), true, out);
}

int DataSetColMin(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out) {
  return Extreme(ColumnOf(chan, recs, count, recSize), false, out);
}

int DataSetColAvg(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out) {
  const Column c = ColumnOf(chan, recs, count, recSize);
  if (!c.ok) return 0;
  const Sums s = SumOf(c);
  switch (c.type) {
    // Integer division drops the fraction towards zero: a sum of -7 over 2 records gives -3,
    // returned as 0xFFFFFFFD. Unlike the minimum and maximum, a signed 16-bit average is therefore
    // sign-extended.
    case T_S16: case T_S32: *out = uint32_t(s.s / int64_t(count)); break;
    case T_F32: *out = Bits(s.f / float(count)); break;
    default: *out = uint32_t(s.u / count); break;
  }
  return 1;
}

int DataSetColMedian(const uint8_t* chan, const uint8_t* recs, uint32_t count, uint32_t recSize, uint32_t* out) {
  const Column c = ColumnOf(chan, recs, count, recSize);
  if (!c.ok) return 0;
  const size_t width = Is16(c.type) ? 2 : 4;
  // Sorting happens in place, so the column is first packed into a scratch block, leaving the
  // records in their order. Without a block the median fails and out is untouched.
  void* buf = KernelServices.getMem ? KernelServices.getMem(width * count) : nullptr;
  if (!buf) return 0;
  auto* bytes = static_cast<uint8_t*>(buf);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = c.Raw(i);
    std::memcpy(bytes + width * i, &v, width);  // little-endian: the low half for 16-bit values
  }
  SortByDataType(c.type, buf, count);
  // Needs the sorted values from the step before. Its return value is the median itself, not a
  // status, and is not tested.
  MedianByDataType(out, c.type, buf, count);
  if (KernelServices.freeMem) KernelServices.freeMem(buf);
  return 1;
}

int DataSetColMax_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out) {
  const uint8_t* r;
  uint32_t n;
  SetOf(set, &r, &n);
  return DataSetColMax(chan, r, n, set.recSize, out);
}
int DataSetColMin_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out) {
  const uint8_t* r;
  uint32_t n;
  SetOf(set, &r, &n);
  return DataSetColMin(chan, r, n, set.recSize, out);
}
int DataSetColAvg_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out) {
  const uint8_t* r;
  uint32_t n;
  SetOf(set, &r, &n);
  return DataSetColAvg(chan, r, n, set.recSize, out);
}
int DataSetColMedian_bySet(const uint8_t* chan, const DataSet& set, uint32_t* out) {
  const uint8_t* r;
  uint32_t n;
  SetOf(set, &r, &n);
  return DataSetColMedian(chan, r, n, set.recSize, out);
}

int DataSetColSum(const uint8_t* chan, const DataSet& set, uint32_t* out) {
  const uint8_t* r;
  uint32_t n;
  SetOf(set, &r, &n);
  const Column c = ColumnOf(chan, r, n, set.recSize);
  if (!c.ok) return 0;
  // Added up in 64 bits and cut to the low 32 on output: unsigned 4294967295 plus 2 gives 1, and a
  // signed sum of -5 gives 0xFFFFFFFB.
  const Sums s = SumOf(c);
  // Integer sums are kept modulo 2^32.
  *out = c.type == T_F32 ? Bits(s.f) : (c.type == T_S16 || c.type == T_S32) ? uint32_t(uint64_t(s.s)) : uint32_t(s.u);
  return 1;
}

// The values must already be sorted by the same type. A return of 0 can mean bad input or a median
// that is zero.
uint32_t MedianByDataType(uint32_t* out, uint32_t type, const void* values, uint32_t count) {
  *out = 0;
  if (!values || count == 0 || !Handled(type)) return 0;
  const auto* b = static_cast<const uint8_t*>(values);
  auto at = [&](uint32_t i) { return Is16(type) ? uint32_t(Get16At(b + 2 * size_t(i))) : Get32At(b + 4 * size_t(i)); };
  // Five values give index 2, the middle one. Four values also give 2, and then indexes 1 and 2
  // are averaged.
  const uint32_t m = count / 2;
  if (count % 2) {
    *out = at(m);
    return *out;
  }
  const uint32_t lo = at(m - 1), hi = at(m);
  switch (type) {
    case T_S16: *out = uint16_t(int16_t((int32_t(int16_t(lo)) + int16_t(hi)) / 2)); break;
    // Added in 64 bits, because two large 32-bit values such as 2147483647 and 1 would overflow
    // before the halving.
    case T_S32: *out = uint32_t(int32_t((int64_t(int32_t(lo)) + int32_t(hi)) / 2)); break;
    case T_F32: *out = Bits((F(lo) + F(hi)) * 0.5f); break;
    default: *out = uint32_t((uint64_t(lo) + hi) / 2); break;
  }
  return *out;
}

void SortByDataType(uint32_t type, void* values, uint32_t count) {
  if (!values || count < 2 || !Handled(type)) return;
  auto* b = static_cast<uint8_t*>(values);
  const size_t w = Is16(type) ? 2 : 4;
  auto at = [&](uint32_t i) { return w == 2 ? uint32_t(Get16At(b + 2 * size_t(i))) : Get32At(b + 4 * size_t(i)); };
  uint8_t tmp[4];
  // A bubble sort: each pass moves the largest remaining value to position k + 1, so four values
  // take passes with k at 2, 1 and 0. The time grows with the square of count. The signed index
  // lets the loop end below zero.
  for (int64_t k = int64_t(count) - 2; k >= 0; --k)
    for (int64_t j = 0; j <= k; ++j)
      if (Less(type, at(uint32_t(j + 1)), at(uint32_t(j)))) {
        std::memcpy(tmp, b + w * j, w);
        std::memcpy(b + w * j, b + w * (j + 1), w);
        std::memcpy(b + w * (j + 1), tmp, w);
      }
}

int DataSetStatistic(uint32_t set, uint32_t statistic, uint32_t column, uint32_t* out) {
  const DataSet* e = Table(set);
  if (!e || e->kind != DS_KIND_DL || !e->buffer || Load(*e) == 0) return 0;
  const uint8_t* def = DefOfLoggerId(e->srcLoggerId);
  if (!def) return 0;
  const uint8_t* chan = ChannelOf(def, column);
  if (!chan) return 0;
  // Collected in a local, so out is written on success alone.
  uint32_t v = 0;
  int ok = 0;
  switch (statistic) {
    case DS_STAT_MAX: ok = DataSetColMax_bySet(chan, *e, &v); break;
    case DS_STAT_MIN: ok = DataSetColMin_bySet(chan, *e, &v); break;
    case DS_STAT_SUM: ok = DataSetColSum(chan, *e, &v); break;
    case DS_STAT_AVG: ok = DataSetColAvg_bySet(chan, *e, &v); break;
    default: return 0;
  }
  if (ok) *out = v;
  return ok;
}

// Source and target may be the same set, since Replace fills its new buffer before it frees the
// old one.
int CopyAllDataSetRecs(const DataSet& a, DataSet& b) {
  const uint8_t* r;
  uint32_t n;
  SetOf(a, &r, &n);
  return Replace(b, r, n, a.recSize);
}

int CopyDataSetRecsByTime(const DataSet& a, DataSet& b, const DataSetCopyRange& q) {
  // Both ends are inclusive: with stamps 10, 20, 30 and 40, a range of 20 to 30 copies the second
  // and third records.
  const uint32_t from = DateTime2Secs(q.fromSecond, q.fromMinute, q.fromHour, q.fromDay, q.fromMonth, q.fromYear);
  const uint32_t to = DateTime2Secs(q.toSecond, q.toMinute, q.toHour, q.toDay, q.toMonth, q.toYear);
  const uint8_t* r;
  uint32_t n;
  SetOf(a, &r, &n);
  // Reads four bytes at the time field, so the record size must reach past it; CopyDataSet checks
  // that beforehand.
  auto stamp = [&](uint32_t i) { return Get32At(r + size_t(i) * a.recSize + dlrec::sample::kTime); };
  uint32_t first = 0;
  while (first < n && stamp(first) < from) ++first;
  // A source out of time order gives its first run, as scanned.
  uint32_t end = first;
  while (end < n && stamp(end) <= to) ++end;
  // The null test avoids pointer arithmetic on a source without a buffer; the run is empty in that
  // case.
  return Replace(b, r ? r + size_t(first) * a.recSize : nullptr, end - first, a.recSize);
}

int CopyDataSet(uint32_t a, uint32_t b, const DataSetCopyRange* range) {
  DataSet* src = Table(a);
  DataSet* dst = Table(b);
  if (!src || !dst || !range || src->kind != DS_KIND_DL || !src->buffer || src->recSize < dlrec::sample::kTime + 4)
    return 0;
  // Tested before the target is claimed, so an unknown mode leaves a free set free.
  if (range->mode > 1) return 0;
  // A free target takes over the source's logger id, through which DataSetStatistic later finds
  // the column definitions. If the copy then fails, the set stays claimed but empty.
  if (dst->kind == DS_KIND_FREE) {
    dst->kind = DS_KIND_DL;
    dst->srcLoggerId = src->srcLoggerId;
    dst->recSize = src->recSize;
    dst->capacity = src->capacity;
    Store(*dst, 0);
  } else if (dst->kind != DS_KIND_DL || dst->srcLoggerId != src->srcLoggerId) {
    return 0;
  }
  return range->mode == 0 ? CopyAllDataSetRecs(*src, *dst) : CopyDataSetRecsByTime(*src, *dst, *range);
}

void PostNotifyEvent104(uint32_t set) {
  // A number outside the table is dropped without a notification.
  if (set < DATA_SET_COUNT) PostDataSetChanged(set);
}
