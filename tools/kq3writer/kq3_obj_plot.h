#pragma once
// The XY plot (type 44) and the line chart (type 45): their configurations from the JSON keys
// "xyPlot" and "lineChart" with their curve records, the block and record descriptors and the
// trigger and range reads.
#include <nlohmann/json_fwd.hpp>

#include "kq3_engine.h"

namespace kq3w {

EngineObject XYPlotFrom(const nlohmann::json& j);
EngineObject LineChartFrom(const nlohmann::json& j);

}  // namespace kq3w
