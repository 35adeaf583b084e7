#pragma once
// The exports of panelrt: the two binding calls the kernel makes, the port's FRAM range writer
// hand-over, and the probe for tests.
#include "engine/core/engine_probe.h"
#include "task_binding.h"
#include "tavrel/export.h"

TAVREL_EXPORT int InitDll_MainTask(MainTaskInit* init, MainTaskEntries* entries);
TAVREL_EXPORT int InitDll_PanelTask(EngineCtx* ctx, PanelTaskEntries* entries);
TAVREL_EXPORT void PanelRt_SetFramRangeWriter(WriteFramRangesFn write);
TAVREL_EXPORT void PanelRt_Probe(EngineProbe* out);
