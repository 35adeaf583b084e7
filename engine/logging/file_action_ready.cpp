// The screen manager's notice that the off-screen slot is ready (its own unit, so a test that
// watches the notice can stand in for it).
#include "engine/core/neighbours.h"
#include "engine/logging/file_action.h"

void ReportOffscreenRenderDone() { OnCaptureScrReady(); }
