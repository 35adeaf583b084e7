// The export periods of the scheduled log exports, on the panel clock in seconds since 2000.
#include "engine/logging/data_logger.h"

uint32_t GetExportPeriodEnd(uint32_t code, uint32_t t) {
  constexpr uint32_t kDay = 86400;
  const uint32_t d = t - t % kDay, h = (t % kDay) / 3600;
  auto span = [t](uint32_t s) { return t - t % s + (s - 1); };
  switch (code) {
    case 0: return span(3600);
    case 1: return span(28800);
    case 2: return span(43200);
    case 3: return d + kDay - 1;
    case 4: return h >= 8 ? d + kDay + 28799 : d + 28799;   // to 07:59:59
    case 5: return h >= 12 ? d + kDay + 43199 : d + 43199;  // to 11:59:59
    case 9: return span(60);
    case 10: return span(300);
    case 11: return span(600);
    case 12: return span(900);
    case 13: return span(1800);
    default: return 0;
  }
}
