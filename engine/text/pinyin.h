#pragma once
// Pinyin lookup for the keypad: a typed spelling finds its syllable number in the fixed list
// of 407 syllables, and the number finds the syllable's Chinese candidates in the project's
// candidate block.
// The candidate block's layout is in text_blocks.h.
#include <cstddef>
#include <cstdint>

#include "project_records.h"
#include "text_blocks.h"

constexpr int kPinyinSyllableCount = 407;
constexpr int kPinyinGroupCount = 23;

// The keypad's candidate list holds this many UTF-16 characters; a longer list is cut.
constexpr size_t kPinyinCandidateCapacity = 2048;

// The syllables in number order; a syllable's number is its group's start plus its place
// in the group.
extern const char* const PinyinSyllables[kPinyinSyllableCount];

// First letter -> start of its group in PinyinSyllables, and the group's size (0: no group).
struct PinyinGroup {
  int start = 0;
  int count = 0;
};
PinyinGroup GetPinyinGroup(char first);

// Records the candidate block at blockOffset of the project body (body word 3108). A block
// whose head or index does not lie inside the project leaves no candidates and writes one
// run-log line. Waiting for the engine core: MainTask's start sequence calls it when body
// byte 3105 is set.
void InitPinyinIndex(kq3::LeView body, uint32_t blockOffset);

// The syllable number of a zero-terminated lower-case spelling, or -1.
int32_t FindPinyinSyllable(const char* text8);

// Index of the first of `count` texts equal to key, or -1.
int FindInList(const char* const* list, const char* key, int count);

// Copies the syllable's candidates into list (at most capacity characters) and returns how
// many were copied; 0 when the syllable is unknown or has no candidates in the block.
int GetPinyinCandidates(const char* text8, char16_t* list, size_t capacity);
