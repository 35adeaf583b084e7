// Stand-ins for what requests and local memory use of the parts built later (see
// docs/waiting.md). Each is weak: its owner's definition replaces it when linked.
#include <cstddef>
#include <cstdint>

#include "engine/core/local_device_waiting.h"

#define WAITING __attribute__((weak))

