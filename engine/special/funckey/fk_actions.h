#pragma once
// The function keys' other actions: recipe-table rows, the alarm acknowledgement of code 8, the
// parameterised built-in popups, sound requests, the media requests handed to the runtime
// program, the numbered system windows and the focused-object step. PanelTask; each request
// record is static and carries its own busy mark.
#include <cstddef>
#include <cstdint>

#include "engine/core/sound_task.h"

struct ScrRec;

// Recipe table (type 66) configuration bytes read here.
namespace rcptblcfg {
constexpr size_t kBlock = 0x3a, kNoticeBlock = 0x5f, kRows = 0x62;
}
// The row selection of a recipe table's state, as the table lays it out.
struct RcpTableSel {
  int32_t* selected = nullptr;   // selected row
  int32_t* editIndex = nullptr;  // -1: no cell edited
  uint8_t* selFlag = nullptr;    // nonzero: a row is selected
};
// The recipe table's selection: 1 filled, 0 not known.
int GetRowSelection_RecipeTable(const uint8_t* cfg, uint8_t* state, RcpTableSel* out);

enum : uint8_t {
  FK_ROW_DELETE = 135, FK_ROW_INSERT = 136, FK_ROW_INSERT_BELOW = 137, FK_ROW_UP = 138, FK_ROW_DOWN = 139,
  FK_ROW_DUPLICATE = 150
};
// Codes 135-139 and 150 on the current screen's recipe table `objIndex`.
void RecipeTableRowOp(uint8_t code, uint16_t objIndex);

// The alarm display's selected alarm on the screen (alarm display; weak until it gives one):
// 1 with its kind and definition, 0 none.
int GetSelectedAlarm_AlarmDisplay(ScrRec* r, uint8_t* kind, const uint8_t** def);
// Code 8: parameter 1 = 0 the selected alarm (level 0), 1..8 that level (kind 255), else nothing.
void AckAlarmsByKey(ScrRec* r, uint32_t param1);
constexpr uint8_t ACK_KIND_BY_LEVEL = 255;

// Codes 77, 91, 128, 129: the result of DoScrOperation.
int OpenSysPopupWithParams(const uint8_t* cfg);
constexpr uint16_t SCR_SYS_POPUP_8006 = 8006, SCR_SYS_POPUP_8019 = 8019;
constexpr size_t SB_POPUP_CHARS = 312, SB_POPUP_1714 = 1714, SB_POPUP_1796 = 1796, SW_POPUP_MODE = 88,
                 SW_POPUP_FORMAT = 89, SW_POPUP_PARAM = 107, SW_POPUP_CONFIRM = 155;

// Sound requests (SoundTask, queue 268): nothing when the repeat value is 0, the record is
// busy or the id is not in the project's sound table.
void PostSoundRequestById(uint16_t id, uint32_t repeat, uint32_t param);
// Code 68: parameter 1 the id, parameter 2 (0x50) + 1 when at most 9, else all ones; 0x2c.
void PlaySoundByKey(const uint8_t* cfg);
// Code 69: MSG_STOP_SOUND to SoundTask; 1 posted.
int StopSoundByKey();
PlaySoundMsg& FkSoundRecord();

// Media requests to the runtime program (its answer is returned).
constexpr size_t MEDIA_NAME_CHARS = 512;
struct MediaReqRec {
  uint32_t param;
  uint32_t format;  // code 70: 1 ".jpg", 0 ".bmp"; code 100: 2
  uint32_t option;
  char16_t name[MEDIA_NAME_CHARS];
};
constexpr int MEDIA_REQ_CAPTURE = 70, MEDIA_REQ_SEND_SCREEN = 26;
constexpr uintptr_t MEDIA_MODE_IMAGE = 1, MEDIA_MODE_VIDEO = 2, MEDIA_MODE_PARAM = 3, MEDIA_MODE_SEND = 6;
int SaveScreenImage(const uint8_t* cfg, uint8_t* state);
int RecordScreenVideo(const uint8_t* cfg, uint8_t* state);
// Code 101 with the low byte of parameter 1.
int MediaRequestParam(uint8_t param);
// Code 6: always 1.
int CaptureAndSendScreen(ScrRec* r);
MediaReqRec& FkMediaRecord();

// Window 8014 with message `msg` (word 227) and `value` (word 254).
void ShowSysScreen8014(uint16_t msg, int value);
constexpr size_t SW_SYS_MSG_NUMBER = 227, SW_SYS_MSG_VALUE = 254;
int OpenSysScreen8042();
int OpenSysScreen8056();

// Codes 10 and 11: the focused option list or numeric entry steps by one.
void StepFocusedObject(int direction);
// The step of the option list (24) or numeric entry (32); null gives the type's own back.
using FocusStepFn = void (*)(const uint8_t* cfg, uint8_t* state, int direction);
void SetFocusStep(uint16_t type, FocusStepFn fn);
