#include "engine/text/dbcs_run_log.h"

#include "platform/msgbox.h"

namespace {
TextRunLogWriter g_writer = nullptr;
}

void SetTextRunLogWriter(TextRunLogWriter writer) { g_writer = writer; }

void WriteTextRunLog(std::u16string_view line) {
  if (g_writer)
    g_writer(line);
  else
    plat::LogEvent(line);
}
