#pragma once
// The named exports of a deliverable: C linkage, the only visible symbols of the library.
#define TAVREL_EXPORT extern "C" __attribute__((visibility("default")))
