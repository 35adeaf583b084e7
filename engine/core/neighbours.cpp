// Stand-ins for what later parts of the engine build (each is "Waiting for" its owner; see
// docs/waiting.md). They keep the engine's tasks alive and honest: each task takes its start
// mail and follows the stop protocol; nothing pretends to do the owner's work.
#include "engine/core/neighbours.h"

#include <cstring>
#include <iterator>
#include <mutex>

#include "engine/core/engine_probe.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/panel_state.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_src.h"
#include "engine/logging/dl_export.h"
#include "engine/special/funckey/fk_actions.h"
#include "engine/text/glib_calls.h"
#include "msg_id.h"

// Each stand-in is weak: the owner's definition replaces it as soon as it is linked.
#define WAITING __attribute__((weak))

namespace {

std::mutex probeLock;
EngineProbe probe;

}  // namespace

void NoteStartPost(int target, bool mail, uintptr_t value) {
  std::lock_guard<std::mutex> l(probeLock);
  if (probe.postCount < std::size(probe.posts)) probe.posts[probe.postCount] = {target, mail, value};
  ++probe.postCount;
}

void UpdateProbeWith(void (*f)(EngineProbe&, uintptr_t), uintptr_t arg) {
  std::lock_guard<std::mutex> l(probeLock);
  f(probe, arg);
}

EngineProbe ReadProbe() {
  std::lock_guard<std::mutex> l(probeLock);
  return probe;
}

void ResetProbe() {
  std::lock_guard<std::mutex> l(probeLock);
  probe = EngineProbe{};
}


// ---- Waiting for the alarms subsystem, keypad input and the file actions -------------------------


// ---- Waiting for the macros, the screen commands, the objects and the keypad ---------------------
// Screens change without macros, orientation switch, report or user settings until their owners
// land; a window's trigger lists are not released early, so its area is always freed.

// ---- Waiting for the loggers and the number helpers ------------------------------------------
// The login window's result and the macro that waits for it (keypad input and login).

// ---- Waiting for the built-in windows' neighbours -------------------------------------------------
// The objects' part of an object-event reply (plots, picture viewer, history and alarm tables):
// nothing marked or re-read; the core's redraw still runs.
WAITING int ObjEventReplyAction(ScrRec*, uint16_t, int) { return 0; }

// ---- Waiting for the screen objects, the macros, the users and the triggers ----------------------
// What the screen commands, the confirmation window and the object macros call of their owners:
// nothing is carried out until those land (the confirmed action, the screen button's action,
// the object login, the login's result, a logger view's clear); a macro context still waits.
// The input state word and flags it would clear have no defined place yet.
WAITING void EndInputState() {}
// No project record names the log-in and log-out macros, so there is nothing to run.
WAITING void RunUserChangeMacro(bool) {}
// Function keys' row operations and alarm acknowledgement: the recipe table's row selection
// (screen objects: not known, so no row moves) and the alarm display's selected alarm (the
// display keeps none: a touched row acts at once, so code 8 with parameter 0 posts nothing).
WAITING int GetSelectedAlarm_AlarmDisplay(ScrRec*, uint8_t*, const uint8_t**) { return 0; }
