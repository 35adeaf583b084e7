// File command 20 of the PLC control block and the macros' play command. A file of its own, so
// that a program (or test) with its own sound request does not pull the function-key actions.
#include "engine/core/neighbours.h"
#include "engine/special/funckey/fk_actions.h"

void PostTableRequestById(uint16_t id, uint16_t repeat, uint16_t param) { PostSoundRequestById(id, repeat, param); }
