#pragma once
// The curve editor (type 80): its 256-byte configuration, the curve block it names in the
// panel's own memory, and the reads of its control block (event 1) and actual values (event 26).
// JSON key "ctrlGraph".
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "kq3_engine.h"
#include "kq3_history.h"
#include "kq3_obj_needs.h"

namespace kq3w {

struct CtrlGraphDesc {
  uint16_t options = 0x003C, bgColour = 0xC618, plotColour = 0xFFFF, pointCount = 20, margin = 2;
  uint16_t plotWidth = 200, plotHeight = 100, vGridColour = 0x8410, hGridColour = 0x8410, selColour = 0xF800,
           anchorColour = 0x001F, curveDesc = 0;
  uint8_t orientation = 0, showActual = 0, showProgress = 0;
  int32_t actualOffset = 0;
  std::array<int32_t, 4> rect{0, 0, 239, 159}, plotRect{20, 20, 220, 120};
  std::array<uint32_t, 3> frame{1, 0, 0};
  ScaleRecDef xScale, yScale;
  uint8_t curveDash = 0, curveFillPattern = 0, curveWidth = 1, curveFill = 0;
  uint16_t curveColour = 0x0000, curveFillColour = 0x07E0, curveFillBg = 0xFFFF;
  uint8_t actualDash = 0, actualFillPattern = 0, actualWidth = 1, actualFill = 0;
  uint16_t actualColour = 0xF800, actualFillColour = 0xFD20, actualFillBg = 0xFFFF;
};

std::vector<uint8_t> BuildCtrlGraphConfig(const CtrlGraphDesc& d);

// "ctrlGraph": the fields of CtrlGraphDesc by name (rect, plotRect, frame, xScale, yScale as
// {rect, colour, majors, minors, low, high, flags}), "curveBlock" (the block's address, a
// panel-memory word), "control" (the control block's address, 13 words, event 1) and
// "actual" (the actual-value block, 101 words, event 26).
EngineObject CtrlGraphFrom(const nlohmann::json& j);

}  // namespace kq3w
