#pragma once
// The time display (type 37), the date display (type 38) and the day-of-week display (type 39)
// of the panel clock.
#include <cstddef>
#include <cstdint>

constexpr uint16_t OBJ_TIME_DISPLAY = 37, OBJ_DATE_DISPLAY = 38, OBJ_DAY_OF_WEEK_DISPLAY = 39;
constexpr size_t CLOCK_DISPLAY_CONFIG_SIZE = 60, DAY_OF_WEEK_CONFIG_SIZE = 80;

struct DateDisplayState {
  uint8_t shownDate[3];  // BCD day, month, year shown last
};
struct DayOfWeekState {
  uint16_t weekday;
};

void Draw_TimeDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Tick_TimeDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Draw_DateDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Tick_DateDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
void Init_DayOfWeekDisplay(const uint8_t* cfg, uint8_t* state);
void Draw_DayOfWeekDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);
int32_t Tick_DayOfWeekDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags);

void RegisterClockDisplays();
