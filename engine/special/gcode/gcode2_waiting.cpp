// Waiting for the second editor's commands and transfer (nothing of the view waits here now).
#include "engine/special/gcode/gcode2_store.h"
