#pragma once
// Panel-time arithmetic on BCD bytes: the labels of time axes step through dates and times
// this way. Calendar by the flag (Gregorian or solar Hijri).
#include <cstdint>

// One two-digit BCD byte to its value and back (the value taken mod 100).
constexpr uint32_t BcdByteToBin(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }
constexpr uint8_t BinToBcdByte(uint32_t v) {
  return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10));
}

// Byte 0 second, byte 1 minute, byte 2 hour (BCD); byte 3 clear.
uint32_t SecondsToBcdTime(uint32_t secs);
// Byte 0 day, byte 1 month, byte 2 two-digit year (BCD), in the calendar of the flag.
uint32_t SecondsToDate(uint32_t secs);
// a = a + b (second, minute, hour); a day carried out of the hours increments a[3].
void AddBcdTime(uint8_t a[4], const uint8_t b[3]);
// Moves the BCD date (day, month, year) forward; hands over to AddBcdDaysHijri under the flag.
void AddBcdDays(uint8_t date[3], uint32_t days);
void AddBcdDaysHijri(uint8_t date[3], uint32_t days);
