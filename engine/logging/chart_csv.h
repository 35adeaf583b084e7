#pragma once
// The file task's chart data files: what a line chart (kinds 19, 20) or an XY plot (21, 22)
// shows, saved as a UTF-16 CSV file and loaded back into the chart's data block.
#include <cstddef>
#include <cstdint>

#include "file_req.h"

// What the files use of a chart: its value type, configured sets, most points, element width
// and the state's data state, shown point count and data block.
struct ChartCsvView {
  bool xy = false;
  uint8_t dataType = 0;
  uint8_t sets = 0;
  uint32_t mostPoints = 0;
  uint32_t width = 2;  // bytes of one block element
  uint8_t* dataState = nullptr;
  uint8_t* block = nullptr;  // the count element, then the points
  size_t blockBytes = 0;
  void* shownCount = nullptr;  // 32-bit for the line chart, 16-bit for the XY plot
  uint32_t ValuesPerPoint(uint32_t sets) const { return xy ? 2 * sets : sets; }
  uint32_t ShownCount() const;
  void SetShownCount(uint32_t n) const;
};
ChartCsvView LineChartCsvView(const uint8_t* config, uint8_t* state);
ChartCsvView XYPlotCsvView(const uint8_t* config, uint8_t* state);

// Request fields: path, argWidth the chart's configuration, argHeight its state.
int SaveDataSetsCsv_FileTsk(FileOpReq* req);
int LoadDataSetsCsv_FileTsk(FileOpReq* req);
int SaveXYDataSetsCsv_FileTsk(FileOpReq* req);
int LoadXYDataSetsCsv_FileTsk(FileOpReq* req);
void InstallChartCsvHandlers();

// The work of the handlers without the request and the reply: a status. A chart that has
// drawn nothing yet gets no file and the status its requester left.
intptr_t SaveChartCsv(const ChartCsvView& chart, const char16_t* path, intptr_t leftStatus);
intptr_t LoadChartCsv(const ChartCsvView& chart, const char16_t* path);
