#pragma once
// The alarm banner: one alarm display (type 53) whose configuration lies in the project's alarm
// settings, drawn in display coordinates over every screen while alarms are active. PanelTask.
#include <cstdint>

#include "engine/core/rect_algebra.h"

// Clears the shown flag and takes the configuration from the project's alarm settings when the
// project enables the banner (none otherwise).
void ResetAlarmBanner();
// The banner's configuration in place of the project's (tests); null: no banner.
void SetAlarmBannerConfig(const uint8_t* cfg);
const uint8_t* AlarmBannerConfig();
// The banner object's state record.
uint8_t* AlarmBannerState();
int IsBannerShown();
// The banner's rectangle (the common rectangle of its configuration); null without a banner.
const PanelRect* GetAlarmBannerRect();

// On: shows the banner or updates the one shown; off: hides it.
void ShowAlarmBanner(int on);
// Draws the banner at the display's origin; `full` composes it in the back buffer and copies
// its area to the display.
void DrawBanner(uint32_t flags, int full);
// The banner drawn into the back buffer of a drawing sequence under way (0x1100F, no copy).
void DrawBannerNoBlit();
void HideBanner();
void InitAndDrawBanner();
// The banner's tick while shown (0 otherwise); ...AndDraw redraws it on a result of 1.
int32_t TickBanner(uint32_t flags);
void TickBannerAndDraw(uint32_t flags);
// The banner drawn into the back buffer when it is shown and meets the area.
void DrawBannerIfOver(const PanelRect& area);
