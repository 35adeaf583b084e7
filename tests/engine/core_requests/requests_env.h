#pragma once
// A written project with word areas, index registers and two recipe blocks, loaded the way
// MainTask's start-up loads it, and a builder of device addresses.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../core_screens/screen_env.h"
#include "engine/core/local_device.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/req_routing.h"

using Desc = std::array<uint8_t, 48>;
struct DescSpec {
  uint8_t access = dad::ACCESS_READ;
  uint8_t link = 0, reply = 1;
  uint16_t type = 0;
  uint32_t address = 0;
  uint16_t count = 1;
  uint8_t block = 0, bit = 0, action = 0;
  uint16_t station = 0;
};
Desc MakeDesc(const DescSpec& s);

// Recipe blocks of the project: block 3 (4 words x 3 records) and block 5 (2 x 2).
constexpr unsigned kRcpA = 3, kRcpB = 5;
constexpr uint32_t kRcpAWidth = 4, kRcpARecords = 3, kRcpBWidth = 2, kRcpBRecords = 2;
constexpr uint8_t kLanguages = 3;

class RequestTest : public ScreenTest {
 public:
  uint16_t* Area(size_t slot) { return reinterpret_cast<uint16_t*>(PtrTable.slot[slot]); }

 protected:
  void SetUp() override;
  // Writes and loads the project (links PLC links), clears recipe memory, fills area 0 with
  // 0x1000 + i, area 1 with 0x2000 + i, 16-bit register 3 with 100, 32-bit register 2 with 5.
  // Link 2 (when there are two) has a station table: station 0 takes requests, 1 does not.
  // The screen 1 carries the addresses given; parts, when given, replace the default areas
  // and the two recipe blocks.
  bool LoadRequests(size_t links = 0, int clearAll = 1, const std::vector<Desc>& screenDescs = {},
                    const kq3w::EngineParts* parts = nullptr);
  // A pool slot of the size for the address, its data zeroed.
  ReqSlot* Slot(const Desc& d, size_t size);

  std::u16string error_;  // ProjectMem reports into it for as long as the project is loaded
  // Sub-links of link 1 by their item 2 (on: the station takes requests); the writer lays out
  // the link's station table and configurations from them.
  std::vector<uint8_t> link1Stations_;
};
