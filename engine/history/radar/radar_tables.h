#pragma once
// The project's sine and cosine tables of the radar chart (2881 values, 10000 x sin or cos of
// a/8 degrees), placed at MainTask's start from body words 3096 and 3100.
#include <cstdint>

#include "project_records.h"

constexpr uint32_t RADAR_SIN_WORD = 3096, RADAR_COS_WORD = 3100;

// Null while the project has no table (the chart then draws its frame only). Read with memcpy:
// the project image keeps no alignment promise.
extern const uint8_t* RadarSinTable;
extern const uint8_t* RadarCosTable;

// Points the tables into the body; a missing table or one outside the body leaves both null.
void SetUpRadarTables(kq3::LeView body);
// One run-log line per project when a chart opens without the tables.
void NoteRadarTablesMissing();
// Entry a (0..2880) of a table; 0 outside it.
int32_t RadarTableAt(const uint8_t* table, int32_t a);
