#pragma once
// What the data sources read of the project beyond the loggers', recipes' and operation log's
// own records: the loggers' names (DlDef byte 0), the recipe blocks' names (configuration byte
// 0), their items' names per language (item record byte 0: a table of text offsets, one per
// language, as the logger channels have) and the operation-log texts (OpLogBlock byte 16 the
// texts per language, byte 24 the table of their text offsets, language by language).
#include <cstddef>
#include <string>
#include <vector>

#include "kq3_writer.h"

namespace kq3w {

struct RecipeTexts {
  std::u16string name;
  std::vector<std::vector<std::u16string>> itemNames;  // per item (field record or item), per language
};

struct DataSrcTexts {
  std::vector<std::u16string> loggerNames;  // by logger position
  std::vector<RecipeTexts> recipes;         // by recipe position
  std::vector<std::vector<std::u16string>> opLogTexts;  // per language, the same count each
};

// Adds the texts and the offsets to them; the areas "DlDefs", "RecipeBlocks",
// "RecipeFields<i>" and "OpLogBlock" that they name must be there already.
void AddDataSrcTexts(Project& p, const DataSrcTexts& t);

}  // namespace kq3w
