#pragma once
// What the engine keeps of its two bindings: the kernel's task services (KernelServices),
// the words of MainTaskInit, the words of EngineCtx, and ProjectPtrTable. Each is written
// once before any other engine thread runs and only read afterwards.
#include <cstddef>
#include <cstdint>

#include "engine_tables.h"
#include "task_binding.h"

// The kernel's task services as MainTask took them from its TaskServiceBlock (word 0 unused).
extern TaskServiceBlock KernelServices;

// MainTaskInit words 0-17 and 19 as InitDll_MainTask copied them, and the option flags.
struct MainTaskConfig {
  MainTaskInit words{};  // word 18 stays 0: it is not read
  bool newData = false;     // option bit 0: retentive data new
  bool clearOpLog = false;  // bit 1
  bool noLinks = false;     // bit 2: simulation without links
  bool option3 = false;     // bit 3: kept, not used
  bool option6 = false;     // bit 6: kept, not used
  WriteFramRangesFn writeFramRanges = nullptr;  // PanelRt_SetFramRangeWriter's (null: none)
};
extern MainTaskConfig MainTaskCfg;

// The engine's own copies of the EngineCtx words it reads (the names are the system's).
struct EnginePointers {
  uintptr_t panelExitReq, panelExitAck, fileOpExitReq, fileOpExitAck, dialogExitReq, dialogExitAck;
  uintptr_t gqIntersectClipRect, gqSetDrawingMode, gqResetDrawingMode, gqSaveDC, gqRestoreDC, gqSaveClipRect,
      gqRestoreClipRect, gqBitBlt, gqGetCurrentDrawingMode, gqCreateMemoryDC, gqDeleteMemoryDC,
      gqSetDrawingModeEx, gqSavePic2File, gqBitBltEx1, gqBitBltEx2, gqGetRadian;
  uintptr_t gqSetColor, gqSetBkColor, gqSetOp, gqSetTextStyle, gqDrawText_H, gqDrawText_V, gqCalTtStrLen,
      gqSetPtrnIndxTblOffset, gqCode2PtrnIndx, gqDrawTtText_H, gqDrawTtText_V, gqDrawText4RZ_H;
  uintptr_t textWidth;  // word 37
  uintptr_t gqDrawUnicodeStr, gqDrawPixel, gqClearRectangle, gqSetLineStyle, gqDrawLine, gqDrawBwPic,
      gqDrawColorPic, gqDrawArc, gqSetFillStyle, gqFillRectangle, gqDrawRect, gqDrawPieSlice, gqDrawEllipse,
      gqDrawPoly, gqDrawCircle, gqInitGlib, gqSetTtPtrn, gqGetCurrentDC;
  uintptr_t knResetTsInput, knGetTsInput, knResetKbdInput, knEnableKbdInput, knGetKbdInput;
  uintptr_t windowReady, knGetFrameWnd, fileDialog, showUnicodeEditor, shellExecuteFile, launchAndWait, shellWord5;
  uintptr_t soundExitReq, soundExitAck, knPlaySound, knStopSound, postStopApplication, word74;
  uintptr_t shellCoInitialize, shellWord4, shellCoUninitialize;
  uintptr_t gqIsUsingPtrn4AsciiStr, gqCalTtStrLen4AsciiStr, gqDrawTtText4Win_H, gqDrawTtText4Win_V,
      gqDrawTtTextInBox4Win;
  uintptr_t knGetRec6, exitReq85, exitAck86, knResizeFrameWnd, word88, word89, postOpenAndRunApplication;
  uintptr_t gqDrawLineAA, gqDrawArcAA, gqDrawPolyAA, gqDrawEllipseAA, gqDrawCircleAA, gqDrawLineFloatAA;
  uintptr_t patternDraw;  // word 97
  uintptr_t gqStartDrawLineFast, gqDrawLineFast, gqEndDrawLineFast;
  uintptr_t word133, udHook, shellWord43, shellWord44;
  uintptr_t macroExitReq, macroExitAck, scriptExitReq, scriptExitAck;
  uintptr_t gqCopyScreenRect, browseFolder, word151, dialogValue;
};
extern EnginePointers Engine;

// Which EngineCtx word goes into which pointer: the one list both the copy and its test use.
struct EngineCtxCopy {
  size_t word;
  uintptr_t EnginePointers::*field;
};
extern const EngineCtxCopy kEngineCtxCopies[108];

// A copied entry point as its function type; null when the word was not filled.
template <typename Fn>
Fn EngineFn(uintptr_t word) {
  return reinterpret_cast<Fn>(word);
}

extern ProjectPtrTable PtrTable;

// The run-mode flag word (cleared by the start sequence, handed to the DLL task).
extern uint32_t RunModeFlags;

// One line for the run log of the application.
void WriteEngineRunLog(const char16_t* line);
// The kernel's run-log writer (EngineCtx word EC_RUN_LOG) for the engine's and the text
// helpers' lines; null sends them to the platform's event log.
void SetEngineRunLog(EcRunLogFn writer);
