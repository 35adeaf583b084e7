#pragma once
// Visibility of the platform layer's API (every deliverable links it).
#define PLAT_API __attribute__((visibility("default")))
