#pragma once
// A runtime package's entry as the program keeps it in memory: the entry table that an import
// makes and the installer reads, and the record the download library reports while receiving.
// Native: the name is a pointer to its own zero-terminated copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PrpEntry {
  uint16_t count = 0;  // in the first record: the number of entries
  uint16_t kind = 0;
  uint32_t size = 0;
  uint32_t timeHigh = 0, timeLow = 0;
  int32_t checksum = 0;
  uint16_t unused20 = 0;
  uint16_t folder = 0;   // 0: folder name 0, 1: folder name 1
  uint16_t changed = 0;  // 1: differs from the installed file
  uint16_t unused26 = 0;
  const char16_t* name = nullptr;
  uint32_t nameBytes = 0;
};
static_assert(offsetof(PrpEntry, kind) < offsetof(PrpEntry, size) && offsetof(PrpEntry, folder) < offsetof(PrpEntry, changed) &&
                  offsetof(PrpEntry, changed) < offsetof(PrpEntry, name) && offsetof(PrpEntry, name) < offsetof(PrpEntry, nameBytes),
              "fields in the package's order");

// The entries of one imported package with their names and the two folder names. Freed whole.
struct PrpEntryTable {
  std::vector<PrpEntry> entries;
  std::vector<std::unique_ptr<std::u16string>> names;  // each entry's name points into one
  std::u16string folderName[2];
};
