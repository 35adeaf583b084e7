// Window 8014 alone in its file: suites that watch the messages of other code give their own.
#include "engine/core/scr_manager.h"
#include "engine/core/sys_area.h"
#include "engine/special/funckey/fk_actions.h"

void ShowSysScreen8014(uint16_t msg, int value) {
  WriteSysWord(SW_SYS_MSG_NUMBER, msg);
  WriteSysWord(SW_SYS_MSG_VALUE, uint16_t(value));
  DoScrOperation(2, 8014, 0, nullptr, -1, -1, 0);
}
