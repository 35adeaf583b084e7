// The renderer's calls, recorded: the object dispatch's tests see which redraw each event asks
// for without drawing anything.
#include <cstdio>

#include "screen_env.h"

// The renderer's calls, recorded.
int DrawObj(ScrRec* r, int index, uint32_t flags) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", flags);
  Spy().Add("draw " + std::to_string(r ? r->number : 0) + ":" + std::to_string(index) + " " + hex);
  return 1;
}
void RedrawObjArea(ScrRec* r, int index, int layer) {
  Spy().Add("area " + std::to_string(r ? r->number : 0) + ":" + std::to_string(index) + " layer " +
            std::to_string(layer));
}
void RedrawObjArea2(ScrRec* r, int index, int layer) {
  Spy().Add("erase " + std::to_string(r ? r->number : 0) + ":" + std::to_string(index) + " layer " +
            std::to_string(layer));
}

