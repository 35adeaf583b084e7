/*
 * Locates the sine and cosine tables inside the project body and reads single entries from them.
 * SetUpRadarTables has to run first for each project: it keeps raw pointers into the body, so the
 * body must outlive their use.
 */
#include "engine/history/radar/radar_tables.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/history/radar/radar_chart.h"

const uint8_t* RadarSinTable = nullptr;
const uint8_t* RadarCosTable = nullptr;
static bool missingLogged = false;

namespace {

const uint8_t* TableAt(kq3::LeView body, uint32_t word) {
  const auto off = body.U32(word);
  if (!off || *off == 0) return nullptr;
  const kq3::LeView t = body.Sub(*off, size_t(RADAR_POINTS) * 4);
  return t.size() ? t.data() : nullptr;
}

}  // namespace

void SetUpRadarTables(kq3::LeView body) {
  RadarSinTable = TableAt(body, RADAR_SIN_WORD);
  RadarCosTable = TableAt(body, RADAR_COS_WORD);
  // One table alone cannot place a point, so both are cleared together and a test of either covers
  // the pair.
  if (!RadarSinTable || !RadarCosTable) RadarSinTable = RadarCosTable = nullptr;
  missingLogged = false;
}

// Only a project that shows a radar chart needs the tables: its first chart reports them missing.
void NoteRadarTablesMissing() {
  if (RadarSinTable || missingLogged) return;
  missingLogged = true;
  WriteEngineRunLog(u"radar chart: sine or cosine table missing");
}

int32_t RadarTableAt(const uint8_t* table, int32_t a) {
  if (!table || a < 0 || a > RADAR_TURN) return 0;
  int32_t v;
  std::memcpy(&v, table + size_t(a) * 4, 4);
  return v;
}
