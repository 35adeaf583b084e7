#include "kq3_datasrc.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kq3w {

namespace {

constexpr size_t kDlDef = 252, kRcpConfig = 272, kItem = 36;
constexpr size_t kOpTexts = 16, kOpTextTable = 24;

Area* Find(Project& p, const std::string& name) {
  for (Area& a : p.areas)
    if (a.name == name) return &a;
  return nullptr;
}

// The pool of counted texts the offsets name.
class Texts {
 public:
  uint32_t Add(const std::u16string& s) {
    const auto at = static_cast<uint32_t>(bytes.size());
    const uint16_t n = static_cast<uint16_t>(s.size());
    bytes.push_back(static_cast<uint8_t>(n)), bytes.push_back(static_cast<uint8_t>(n >> 8));
    for (char16_t c : s) bytes.push_back(static_cast<uint8_t>(c)), bytes.push_back(static_cast<uint8_t>(c >> 8));
    return at;
  }
  std::vector<uint8_t> bytes;
};

}  // namespace

void AddDataSrcTexts(Project& p, const DataSrcTexts& t) {
  const std::string kTexts = "DataSrcTexts", kTables = "DataSrcTables", kOp = "OpLogTexts";
  Texts texts;
  std::vector<uint8_t> tables;
  const size_t langs = std::max<size_t>(1, p.languages.size());
  if (!t.loggerNames.empty()) {
    const Area* defs = Find(p, "DlDefs");
    if (!defs || defs->bytes.size() < kDlDef * t.loggerNames.size())
      throw std::invalid_argument("kq3 data-source writer: more logger names than loggers");
    for (size_t i = 0; i < t.loggerNames.size(); ++i)
      p.areaRefs.push_back({"DlDefs", kDlDef * i, kTexts, texts.Add(t.loggerNames[i])});
  }
  for (size_t i = 0; i < t.recipes.size(); ++i) {
    const Area* cfgs = Find(p, "RecipeBlocks");
    if (!cfgs || cfgs->bytes.size() < kRcpConfig * (i + 1))
      throw std::invalid_argument("kq3 data-source writer: more recipe texts than recipe blocks");
    const RecipeTexts& r = t.recipes[i];
    p.areaRefs.push_back({"RecipeBlocks", kRcpConfig * i, kTexts, texts.Add(r.name)});
    if (r.itemNames.empty()) continue;
    // The block's item table: its field records, else its transfer items.
    std::string fields = "RecipeFields" + std::to_string(i);
    const Area* f = Find(p, fields);
    if (!f) f = Find(p, fields = "RecipeItems" + std::to_string(i));
    if (!f || f->bytes.size() < kItem * r.itemNames.size())
      throw std::invalid_argument("kq3 data-source writer: more item names than the block's field records");
    for (size_t k = 0; k < r.itemNames.size(); ++k) {
      // The item's table: one text offset per language.
      const auto table = static_cast<uint32_t>(tables.size());
      tables.resize(tables.size() + 4 * langs, 0);
      p.areaRefs.push_back({fields, kItem * k, kTables, table});
      for (size_t l = 0; l < langs; ++l) {
        const std::u16string name = l < r.itemNames[k].size() ? r.itemNames[k][l] : std::u16string();
        p.areaRefs.push_back({kTables, table + 4 * l, kTexts, texts.Add(name)});
      }
    }
  }
  if (!t.opLogTexts.empty()) {
    Area* blk = Find(p, "OpLogBlock");
    if (!blk) throw std::invalid_argument("kq3 data-source writer: operation-log texts need the operation log");
    const auto n = static_cast<uint32_t>(t.opLogTexts[0].size());
    std::vector<uint8_t> table(4 * size_t(n) * langs, 0);
    for (size_t l = 0; l < langs; ++l) {
      if (l < t.opLogTexts.size() && t.opLogTexts[l].size() != n)
        throw std::invalid_argument("kq3 data-source writer: every language has the same operation-log texts");
      for (uint32_t k = 0; k < n; ++k) {
        const std::u16string s = l < t.opLogTexts.size() ? t.opLogTexts[l][k] : std::u16string();
        p.areaRefs.push_back({kOp, 4 * (l * n + k), kTexts, texts.Add(s)});
      }
    }
    std::memcpy(blk->bytes.data() + kOpTexts, &n, 4);
    p.areas.push_back({kOp, table});
    p.areaRefs.push_back({"OpLogBlock", kOpTextTable, kOp, 0});
  }
  if (!tables.empty()) p.areas.push_back({kTables, tables});
  p.areas.push_back({kTexts, texts.bytes});
}

}  // namespace kq3w
