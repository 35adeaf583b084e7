#include "engine/text/indicator_box.h"

#include "engine/core/scr_origin.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"

namespace {

constexpr int32_t kEmpty = 9999;
constexpr size_t kBlockFrameWord = 16, kListKind = 57;

bool RoundButtonStyle(uint32_t style) { return style >= 139 && style <= 141; }

void Set(int32_t* out, int32_t l, int32_t t, int32_t r, int32_t b) { out[0] = l, out[1] = t, out[2] = r, out[3] = b; }

// A 2-pixel underline: left and right at two offsets, the bottom at a third.
void Underline(int32_t* out, const uint8_t* c, size_t left, size_t right, size_t bottom) {
  const int32_t b = RecI32(c, bottom);
  Set(out, RecI32(c, left), b - 1, RecI32(c, right), b);
}

}  // namespace

int32_t PointInRect(int32_t x, int32_t y, const int32_t* rect) {
  return rect && rect[0] <= x && x <= rect[2] && rect[1] <= y && y <= rect[3] ? 1 : 0;
}

void GetIndicatorBox(const uint8_t* block, int32_t* out) {
  const int32_t l = RecI32(block, 0), t = RecI32(block, 4), r = RecI32(block, 8);
  if (RoundButtonStyle(RecU32(block, kBlockFrameWord) & 0xFFFF)) {
    const int32_t m = (l + r) / 2;
    Set(out, m - 4, t + 1, m + 4, t + 9);
  } else {
    Set(out, l, t, l + 7, t + 7);
  }
}

int32_t* GetObjectRectByType(int32_t* out, uint16_t type, const uint8_t* c, const void* state) {
  Set(out, kEmpty, kEmpty, kEmpty, kEmpty);
  if (!c) return out;
  switch (type) {
    case 21: case 22: case 23: case 25: case 57: case 85:
      GetIndicatorBox(c + 20, out);
      break;
    case 26: case 27:
      GetIndicatorBox(c + 4, out);
      break;
    case 24:
      if (c[kListKind] == 0) {
        GetIndicatorBox(c + 20, out);
      } else if (c[kListKind] == 1) {
        int32_t cursor, first, rowHeight;
        if (GetOptionListFocusRows(state, &cursor, &first, &rowHeight)) {
          const int32_t y = RecI32(c, 76) + (cursor - first + 1) * rowHeight;
          Set(out, RecI32(c, 72) + 1, y - 4, RecI32(c, 80) - 1, y - 2);
        }
      } else {
        const int32_t x = RecI32(c, 72), y = RecI32(c, 76);
        Set(out, x, y, x + 7, y + 7);
      }
      break;
    case 32: Underline(out, c, 40, 48, 112); break;
    case 34: Underline(out, c, 20, 28, 72); break;
    case 67: Underline(out, c, 20, 28, 92); break;
    default: break;
  }
  return out;
}

void DrawIndicatorBox(const uint8_t* block, uint32_t shape) {
  const uint8_t* s = GetShapeRec(shape);
  const uint8_t* label = s ? GetLabelRec(RecU32(s, SHAPE_LABEL)) : nullptr;
  if (!block || !label) return;
  const uint16_t colour = RecU16(label, LABEL_COLOUR);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t l = RecI32(block, 0), t = oy + RecI32(block, 4), r = RecI32(block, 8);
  if (RoundButtonStyle(RecU32(block, kBlockFrameWord) & 0xFFFF)) {
    glib::SetBkColor(colour);
    glib::SetFillStyle(0, 0, 0);
    glib::DrawCircle(ox + (l + r) / 2, t + 5, 4, 2);
  } else {
    glib::ClearRectangle(ox + l, t, ox + l + 7, t + 7, colour);
  }
}

float NormalizeAngle(float degrees) {
  if (degrees < 0) return degrees + 360;
  if (degrees > 360) return degrees - 360;
  return degrees;
}
