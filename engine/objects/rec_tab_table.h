#pragma once
// The record table's per-schedule state shared by its load, settings and step code.
#include <cstdint>
#include <cstring>

#include "engine/objects/rec_tab.h"
#include "mcr_req.h"

namespace rectab {

struct Entry {
  const uint8_t* def = nullptr;
  uint8_t* rec = nullptr;
  RecTabCmd cmd[7];  // by sub-command; 7 is request 1 renumbered
  uint32_t output = 0;
  uint8_t enable = 0;
  uint16_t control = 0, lastBit = 0;
  uint16_t settings[10] = {};
  uint32_t startValue = 0, endValue = 0;
  uint16_t status = 0;
  McrBkgReq macro[2] = {};  // start, end; the kind (waiting state) in pad[0]
};

struct Table {
  uint32_t count = 0;
  Entry e[REC_TAB_MAX];
  uint8_t plcList[REC_TAB_MAX] = {};
  uint32_t plcCount = 0, plcNext = 0;
  int special = 0;
  int editAllowed = 1;
};
Table& T();

inline uint16_t Get16(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
inline uint32_t Get32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline void Put16(uint8_t* p, size_t off, uint16_t v) { std::memcpy(p + off, &v, 2); }
inline void Put32(uint8_t* p, size_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }

inline uint16_t DefFlags(const Entry& x) { return Get16(x.def, rtdef::kFlags); }
inline uint16_t RecFlags(const Entry& x) { return Get16(x.rec, rtrec::kFlags); }
inline bool Valid(const Entry& x) { return x.rec[rtrec::kBits] & rtrec::BIT_VALID; }
inline bool Busy(const RecTabCmd& c) { return c.st.dataType != 0; }

// MSG_RECTAB_CHANGED to PanelTask, one try.
void PostChanged();
// State and result stores; each change posts MSG_RECTAB_CHANGED.
void SetState(int i, uint8_t state);
void SetResult(int i, uint8_t result);
void SetStateResult(int i, uint8_t state, uint8_t result);
// A request outside the state machine (control, settings, status, day enable): a panel-memory
// one is executed and completed at once. 1 sent.
int SendPlain(RecTabCmd& c);
// Executes a panel-memory request into its own data: 1 done.
int ExecLocal(RecTabCmd& c);
// The bytes a sub-command's request moves.
size_t Room(const RecTabCmd& c);
// Seconds of the day from hour, minute, second bytes.
inline uint32_t DaySecs(const uint8_t* hms) { return uint32_t(hms[0]) * 3600 + uint32_t(hms[1]) * 60 + hms[2]; }

// Reply handlers of the state machine.
void OnRecTabOutput(RecTabCmd* c);
void OnRecTabEnable(RecTabCmd* c);
void OnRecTabStartValue(RecTabCmd* c);
void OnRecTabEndValue(RecTabCmd* c);

}  // namespace rectab
