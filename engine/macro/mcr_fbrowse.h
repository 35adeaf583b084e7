#pragma once
// The file browser service of the built-in browser windows 8016 and 8029: the list of names in
// the system area, its sort, the selection, the current folder and the folder creation. The
// system commands call these routines in MacroTask.
#include <cstddef>
#include <cstdint>

// System words of the browser. The filter (words 260-261), list (320-321) and key (1344-1345)
// words hold handle-table ids (kinds kFbFilter, kDialogTextBuffer, kFileListTable); the list's
// size in bytes is in words 262-263, the key array's entries in words 552-553.
constexpr size_t SW_FB_FILTER = 260, SW_FB_LIST_BYTES = 262, SW_FB_LIST = 320, SW_FB_KEYS = 1344,
                 SW_FB_KEY_ENTRIES = 552, SW_FB_MODE = 326, SW_FB_SELECTED = 327, SW_FB_COUNT = 328,
                 SW_FB_STATUS = 329, SB_FB_EXTENSION = 1118;
constexpr uint16_t FB_MODE_FOLLOW = 40, FB_NONE = 65535;
constexpr size_t FB_PATH_CHARS = 80, FB_NAME_CHARS = 48;

extern char FbCurDir[FB_PATH_CHARS];
// 0 by key, largest first; 2 by key, smallest first; 1 by name A-Z; 3 Z-A.
extern uint8_t FbSortMode;

void FbListDir();
int FbSortList();
void FbToggleSort(bool byName);
int FbChangeDir(const char* name);
int FbOpenSelectedFolder();
int FbSelectedKind();
// Texts below are 8-bit, NUL-terminated, in buffers of `cap` bytes.
int FbEnterSelected(char* path, size_t cap);
void FbGetSelectedName(char* out, size_t cap);
void FbSelectByName(const char* name);
void FbBrowseToPath(char* out, size_t outCap, char* path, size_t pathCap);
void FbReset(char* out, size_t cap);
void FbComposeFileName(char* out, size_t cap, const char* name);
int FbCreateFolder(const char* folder, const char* name);
int FbStorageRequest();
int RequestLoginWait(uint16_t level);
