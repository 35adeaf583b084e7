#pragma once
// MsgId: word 0 of every message record, one enumeration for every task and for the request
// codes of MacroTask. The comment of each id names the task that reads it. A record travels
// through a queue as its address; a mail box holds one such address (or another value).
//
// Three ids are declared with the kernel's records, which need them before this list:
// MSG_START (1, kernel task binding), MSG_TIMER (10, kernel timer blocks) and MSG_MAIL (224,
// DLL task). They are listed below as comments at their places so the list stays complete.
#include <cstdint>

#include "kernel_services.h"
#include "task_binding.h"

enum MsgId : uint32_t {
  // MSG_START = 1: mail boxes of PanelTask, the DLL task, the link tasks, FileOperationTask,
  // DialogTask and SoundTask; start mail from MainTask, word 1 carries what the receiver needs.
  MSG_ACK = 2,                 // PanelTask: one outstanding request finished
  MSG_RELEASE_SHARED = 3,      // PanelTask: {id, reference count address, -, buffer}
  MSG_STATION_CMD = 4,         // link tasks: enable or disable a station
  MSG_TRIGGER_DATA = 5,        // PanelTask: a trigger read came back
  MSG_OBJ_EVENT = 6,           // reply task of the request: object event request and reply
  MSG_USER_NOTICE = 7,         // reply task: login or logout notice write
  MSG_READ = 8,                // reply task: device read request and reply
  MSG_LOG_OPERATION = 9,       // PanelTask: operation-log entry from a fixed text table
  // MSG_TIMER = 10: owner of the timer block (MainTask's tick, PanelTask's timers)
  MSG_RUN_MODE = 11,           // PanelTask, MainTask, FileOperationTask, DLL task
  MSG_PANEL_STATE_DONE = 12,   // PanelTask: end of a panel-state operation
  MSG_LOGGER_READ = 14,        // MainTask: data-logger sample read came back
  MSG_LOGGER_FULL_NOTICE = 15, // MainTask: the full-notice write came back
  MSG_BIT_ALARM_READ = 16,     // MainTask
  MSG_WORD_ALARM_READ = 17,    // MainTask
  MSG_NOTIFY_OBJS = 18,        // PanelTask
  MSG_REDRAW_AREA = 25,        // PanelTask: {id, left, top, right, bottom, 0}
  MSG_CLOSE_WS = 26,           // PanelTask
  MSG_OPEN_WS_BY_MCR = 27,     // PanelTask; answer to MacroTask's queue
  MSG_SCR_CMD = 30,            // PanelTask: {id, 16-bit screen at 4, 8-bit sub-code at 6}
  MSG_START_MACRO = 31,        // MacroTask (McrReq code): the start macro, back to MainTask's queue
  MSG_SECOND_START_REQ = 32,   // MacroTask queue (McrReq code): the second start request
  MSG_PLC_CTRL_POLL = 33,      // MainTask
  MSG_SYS_REG_WRITE = 34,      // MainTask
  MSG_CLOCK_TO_PLC = 35,       // MainTask
  MSG_SYNC_CLOCK = 36,         // MainTask
  MSG_SET_LANGUAGE = 37,       // PanelTask: {id, 16-bit language index}
  MSG_RCP_READ_CHUNK = 38,     // MainTask
  MSG_RCP_WRITE_CHUNK = 39,    // MainTask
  MSG_PERIODIC_MCR = 41,       // MacroTask queue: one of the four periodic macros (McrReq)
  MSG_CHANGE_BASE_SCR = 42,    // PanelTask
  MSG_LINK_TEXT = 43,          // PanelTask; frees the record
  MSG_OPEN_POPUP = 45,         // PanelTask: {id, screen}
  MSG_ALARM_NOTIFY_DONE = 46,  // MainTask
  MSG_REFRESH_BASE_SCR = 47,   // PanelTask: the user level changed
  MSG_NOTIFY_SCR_102 = 48,     // PanelTask: {id, screen}
  MSG_RCP_BLOCK_CHANGED = 49,  // MainTask
  MSG_RCP_INDEX_CHANGED = 50,  // MainTask
  MSG_BUZZER_MODE = 53,        // PanelTask: {id, mode 1-4}
  MSG_SCR_REQ_CLEAR = 54,      // reply task of the request
  MSG_CLOSE_SCR = 55,          // PanelTask: {id, screen}
  MSG_RCP_CHANGED = 56,        // PanelTask
  MSG_RCP_WRITE_BLOCK = 57,    // MainTask
  MSG_RCP_READ_BLOCK = 58,     // MainTask
  MSG_PANEL_ACTION = 59,       // PanelTask
  MSG_WRITE = 61,              // reply task: device write request and reply
  MSG_GET_VERSION_TEXT = 67,   // MainTask: {id, reply task, address}
  MSG_RUN_TOUCH_ACTIONS = 68,  // PanelTask
  MSG_FILE_REQUEST = 86,       // FileOperationTask; the answer to the sender
  MSG_BEGIN_SYS_WINDOW = 101,  // PanelTask
  MSG_SYS_WINDOW_103 = 103,    // PanelTask; answered with id 104 to queue 3
  MSG_SYS_WINDOW_104 = 104,    // queue 3: no task reads it (the answer is dropped, see PostAnswer)
  MSG_RESET_ALARM_LOG = 105,   // MainTask
  MSG_CLEAR_ALARM_COUNTS = 106,  // MainTask
  MSG_ACK_ALARMS = 107,        // MainTask
  MSG_ALARM_BUZZER = 108,      // PanelTask: {id, -, on/off}
  MSG_DLG_RESULT = 111,        // PanelTask
  MSG_DLG_MSGBOX = 117,        // DialogTask
  MSG_DLG_FILE = 118,          // DialogTask
  MSG_REDRAW_AREA_INCL = 119,  // PanelTask
  MSG_PLAY_SOUND = 122,        // SoundTask
  MSG_STOP_SOUND = 123,        // SoundTask
  MSG_PROGRAM_ENDED = 124,     // MacroTask: a waiting run's program has ended
  MSG_DLG_INPUT = 125,         // DialogTask
  MSG_LOGGER_LOAD = 130,       // MainTask: records for a logger (file task)
  MSG_NOTIFY_103 = 131,        // PanelTask
  MSG_OBJ_ACTION = 132,        // reply task
  MSG_TIMED_WRITE = 138,       // reply task
  MSG_TOGGLE_327 = 139,        // PanelTask
  MSG_NOTIFY_EVENT = 155,      // PanelTask: {id, screen, 16-bit event at 6}, then free
  MSG_FORWARD_160 = 160,       // PanelTask
  MSG_FORWARD_161 = 161,       // PanelTask
  MSG_ALARM_GROUP_READ = 162,  // MainTask
  MSG_ALARM_DATA_READ = 162,   // MainTask: an alarm group's data word
  MSG_TRIGGER_GROUP = 164,     // PanelTask
  MSG_RECTAB_CMD = 166,        // MainTask
  MSG_RECTAB_INIT = 167,       // PanelTask
  MSG_RECTAB_CHANGED = 168,    // PanelTask
  MSG_RECTAB_169 = 169,        // MainTask
  MSG_GET_PANEL_MEM = 172,     // MainTask
  MSG_REQ_DONE_184 = 184,      // MainTask
  MSG_LOG_CLEARED = 185,       // PanelTask: {id, log kind}
  MSG_SCANNER_INPUT = 186,     // PanelTask
  MSG_STATION_CHANGED = 187,   // PanelTask
  MSG_CLOSE_WS_BY_MCR = 188,   // PanelTask
  MSG_OPEN_SCR = 189,          // PanelTask: {id, 16-bit screen, 16-bit x, 16-bit y}
  MSG_WS_RESULT = 190,         // PanelTask
  MSG_OPEN_BASE_SCR = 191,     // PanelTask
  MSG_CLOSE_WINDOW_SCR = 192,  // PanelTask
  MSG_REDRAW_ALL = 194,        // PanelTask: blink beat from MainTask's tick
  MSG_PANEL_197 = 197,         // PanelTask
  MSG_PANEL_198 = 198,         // PanelTask
  MSG_SECOND_TICK = 200,       // PanelTask: one-second tick from MainTask
  MSG_FILE_DONE_214 = 214,     // PanelTask
  MSG_REFRESH_HISTORY = 215,   // PanelTask
  MSG_DLL_218 = 218,           // DLL task
  MSG_DLL_FILE_REQUEST = 220,  // DLL task; answer to MainTask
  // MSG_MAIL = 224: DLL task; answer to MainTask (MailReq)
  MSG_REQ_DONE_227 = 227,      // MainTask
  MSG_DRAW_230 = 230,          // PanelTask
  MSG_DLG_FOLDER = 251,        // DialogTask
  MSG_TEXT_OUT_260 = 260,      // PanelTask
  MSG_DLG_CALLBACK_277 = 277,  // DialogTask
};

static_assert(MSG_START == 1 && MSG_TIMER == 10 && MSG_MAIL == 224);
