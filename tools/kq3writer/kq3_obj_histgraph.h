#pragma once
// The configuration of a history X-Y graph object (type 76): frame and plot, the source, the
// flags, the two scales and axes, the point colours and markers, the cursor texts and the
// value output with its acknowledge.
#include <array>
#include <cstdint>
#include <vector>

#include "kq3_history.h"

namespace kq3w {

struct HistGraphAxisDef {
  uint16_t channel = 0, fieldOffset = 12;
  int32_t min = 0, max = 1000;
  NumFormatRec format;
  int32_t readoutX = 0, readoutY = 0;
  std::array<int32_t, 4> readoutRect{};
};

struct HistGraphDesc {
  std::array<int32_t, 4> rect{0, 0, 300, 220}, plot{40, 10, 280, 170}, cursorBox{};
  uint32_t frame = 0;
  uint16_t outlineColour = 0, bgColour = 0xFFFF, plotColour = 0xFFFF, gridH = 0x8410, gridV = 0x8410;
  uint32_t dataLogId = 0, flags = 0;
  uint16_t valueOutDesc = 0;
  uint8_t cursorFont = 0;
  uint32_t span = 60;
  ScaleRecDef xScale, yScale;
  uint16_t xLength = 240, yLength = 160, tenthOffset = 0;
  uint8_t cursorTimeFormat = 0, cursorDateFormat = 0;
  uint16_t condIndex = 0, cursorCondIndex = 0;
  uint8_t triggerKind = 0, noFrame = 0, snapRadius = 8;
  uint16_t cursorTextColour = 0, readoutColour = 0, objectIndex = 0, cursorColour = 0x001F, valueOutSize = 8;
  HistGraphAxisDef xAxis, yAxis;
  uint8_t xDataType = 1, yDataType = 1;
  uint16_t pointColour = 0x0000, firstPointColour = 0x07E0, lastPointColour = 0xF800;
  uint8_t lineStyle = 0, lineWidth = 1, markerSize = 2;
  std::array<uint8_t, 2> ackParams{};
  uint16_t ackDesc = 0xFFFF;
};

// The 340-byte record.
std::vector<uint8_t> BuildHistGraphConfig(const HistGraphDesc& d);

}  // namespace kq3w

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "kq3_engine.h"
#include "kq3_obj_needs.h"

namespace kq3w {

// The object with its devices: the value output and acknowledge addresses, the control block
// read (event 21, `blockLength` bytes) and its own index.
struct HistGraphObjectDesc {
  HistGraphDesc graph;
  std::optional<ObjAddress> valueOut, ack, block;
  uint16_t blockLength = 52;
};
EngineObject HistGraphObject(const HistGraphObjectDesc& d);
// "histGraph" of an object: the fields of HistGraphDesc by name, "xScale"/"yScale" and
// "xAxis"/"yAxis" records, and "valueOutAddress", "ackAddress", "blockAddress", "blockLength".
using HistGraphAddressParser = ObjAddress (*)(const nlohmann::json& j, std::string_view where);
EngineObject HistGraphFrom(const nlohmann::json& j, HistGraphAddressParser address);

}  // namespace kq3w
