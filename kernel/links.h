#pragma once
// Queries and setters over the loaded project: links and their parameters, sub-links,
// languages, the panel model, the window size, the folders and the designer version.
// Parameter changes go to the loaded image only; knOpen's original copies give the reset
// and the "modified" test. Text getters take the caller's capacity in characters (the
// terminator included): they copy what fits, always terminate, and return the whole length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrel/export.h"

namespace kernel {

// The engine's station-status callback (MainTaskEntries word 1), called by knGetLinkStatus.
using StationStatusFn = int (*)(int link, int zero, int value);
void SetStationStatusCallback(StationStatusFn fn);

// The non-volatile image that holds the sub-links' enable bits (set while it is loaded).
void SetNonVolatileImage(uint8_t* image, size_t size);

// knOpen starts the default folder from the project folder.
void SetDefaultFolderFromProject(const std::u16string& projectFolder);

}  // namespace kernel

TAVREL_EXPORT int knGetTotalLinks();
TAVREL_EXPORT int knIsEthernet(int link);
TAVREL_EXPORT int knGetLinkName(int link, char16_t* buf, int cap);
TAVREL_EXPORT int knGetPlcBrandName(int link, char16_t* buf, int cap);
TAVREL_EXPORT int knGetPlcTypeName(int link, char16_t* buf, int cap);
TAVREL_EXPORT const char16_t* knGetPlcDriverFileName(int link);
TAVREL_EXPORT int knGetLinkType(int link, char16_t* buf, int cap);
TAVREL_EXPORT int knGetLinkPort(int link);
TAVREL_EXPORT int knSetLinkPort(int link, int port);
TAVREL_EXPORT int knIsUseDefaultPort(int link);
TAVREL_EXPORT int knGetLinkPara(int link, int item);
TAVREL_EXPORT void knSetLinkPara(int link, int item, int value);
TAVREL_EXPORT int knGetOriginalLinkPara(int link, int item);
TAVREL_EXPORT int knIsLinkParaModified(int link, int subLink);
TAVREL_EXPORT void knResetLinkPara(int link, int subLink);
TAVREL_EXPORT void knEnableLink(int link, int subLink, int value);
TAVREL_EXPORT int knIsLinkEnabled(int link, int subLink);
TAVREL_EXPORT int knGetLinkStatus(int link, int unused, int value);
TAVREL_EXPORT int knGetTotalSubLinks(int link);
TAVREL_EXPORT int knGetSubLinkPara(int link, int subLink, int item);
TAVREL_EXPORT void knSetSubLinkPara(int link, int subLink, int item, int value);
TAVREL_EXPORT int knGetOriginalSubLinkPara(int link, int subLink, int item);
TAVREL_EXPORT int knGetSubLinkName(int link, int subLink, int nameIndex, char16_t* buf, int cap);
TAVREL_EXPORT int knGetTotalLanguages();
TAVREL_EXPORT int knGetLanguageName(int language, char16_t* buf, int cap);
TAVREL_EXPORT int knGetCurrentLanguage();
TAVREL_EXPORT int knGetModelId();
TAVREL_EXPORT const void* knGetModelInfoPtr();
TAVREL_EXPORT int knGetModelName(char16_t* buf, int cap);
TAVREL_EXPORT int knIsWindowsSystem();
TAVREL_EXPORT int knDisplayOrientationSwitchable();
TAVREL_EXPORT int knQlNeedsSoftKeypad();
TAVREL_EXPORT int knQlNeedsSoftKeypad4QL043WKP();
TAVREL_EXPORT int knGetWndSize(int mode, int* width, int* height);
TAVREL_EXPORT int knGetQDVersion(char16_t* buf, int cap);
TAVREL_EXPORT void knSetQuodrunPath(const char16_t* folder);
TAVREL_EXPORT int knGetUserPath(char16_t* buf, int cap);
TAVREL_EXPORT int knGetDefaultFolder(char16_t* buf, int cap);

// Handed to the engine in MainTaskInit (not named exports).
int knSetDefaultFolder(const char16_t* folder);
char16_t* knCopyDefaultFolder(char16_t* buf, int cap);
