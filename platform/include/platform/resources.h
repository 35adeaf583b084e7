#pragma once
// Resources by number from a resource library (strres): dialog templates, strings, icons,
// colour bitmaps and monochrome bitmaps. A resource library exports
//   const char* StrresFindResource(uint32_t type, uint32_t id, size_t* size)
// which gives the resource's bytes (RES_ types below) or nullptr. Dialog templates, bitmaps and
// icons are a readable description (see DialogTemplate and the picture description below).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/gdi.h"
#include "platform/types.h"

namespace plat {

constexpr uint32_t RES_DIALOG = 1, RES_STRING = 2, RES_BITMAP = 3, RES_ICON = 4, RES_MONOBITMAP = 5;
constexpr const char* kResourceExport = "StrresFindResource";
using FindResourceFn = const char* (*)(uint32_t type, uint32_t id, size_t* size);

// The module that dialogs, strings and icons come from when no module is named (the program
// makes the loaded strres its resource module).
PLAT_API void SetResourceModule(HMODULE module);
PLAT_API HMODULE GetResourceModule();

// The bytes of a resource (nullptr module = the resource module); false when missing.
PLAT_API bool FindResourceData(HMODULE module, uint32_t type, uint32_t id, std::string_view* out);

// String `id` (UTF-8 in the library) as UTF-16; false when missing.
PLAT_API bool LoadString(HMODULE module, uint32_t id, std::u16string* out);
// A monochrome bitmap (the fill patterns) as a GDI bitmap; nullptr when missing.
PLAT_API HBITMAP LoadBitmap(HMODULE module, uint32_t id);
// A colour bitmap, or an icon at the asked size (0 = its own size); nullptr when missing.
PLAT_API PictureRef LoadPicture(HMODULE module, uint32_t id);
PLAT_API PictureRef LoadIcon(HMODULE module, uint32_t id, int size = 0);

// A picture from its description: a first line "BITMAP id width height" (or ICON), then one
// operation per line, coordinates in pixels, colours RRGGBB, right and bottom exclusive:
//   clear                    every pixel transparent
//   fill RRGGBB              every pixel
//   rect l t r b RRGGBB      a filled rectangle
//   frame l t r b RRGGBB     its outline
//   line x0 y0 x1 y1 RRGGBB  both ends included
//   circle cx cy r RRGGBB    a filled disc
//   ring cx cy r RRGGBB      its outline
//   text x y RRGGBB "..."    UI font
// and "END". False (with why) for an unknown operation or bad numbers.
PLAT_API bool ParsePicture(std::string_view description, Picture* out, std::string* why);

// Control kinds of a template line.
enum class ControlKind { Static, Picture, GroupBox, Button, DefButton, OwnerDraw, BitmapButton, Check, Radio, Edit,
                         ListBox, Combo, Spin, Tab, Tree, Progress };

struct ControlTemplate {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  Rect rect{};  // dialog client coordinates
  std::u16string text;
  uint32_t style = 0;         // WS_ bits (visible unless "hidden")
  uint32_t controlStyle = 0;  // the class's bits
  int image = 0;              // picture, bitmap-button bitmap or icon id ("image=N")
  int limit = 0;              // edit text limit ("limit=N"), 0 = none
  int buddy = 0;              // spin: id of the edit it drives ("buddy=N")
  int rangeLow = 0, rangeHigh = 100;  // spin and progress ("range=L:H")
};

// A dialog template: first line
//   DIALOG id width height "caption" [caption] [sysmenu] [child] [border] [topmost] [at=x:y]
// (the size is the client area's), then one control per line
//   kind id x y width height "text" [flags]
// kinds: static picture group button defbutton ownerdraw bitmapbutton check radio edit list
// combo spin tab tree progress; flags: hidden disabled group tabstop notab center right
// multiline password number readonly vscroll sort image=N limit=N buddy=N range=L:H;
// '#' starts a comment line; "END" ends the template.
struct DialogTemplate {
  int id = 0;
  int width = 0, height = 0;  // client area
  std::u16string caption;
  uint32_t style = 0;  // WS_ bits of the dialog window
  bool hasPosition = false;
  int x = 0, y = 0;
  std::vector<ControlTemplate> controls;
};
PLAT_API bool ParseDialogTemplate(std::string_view text, DialogTemplate* out, std::string* why);
// Template `id` of the module (nullptr = the resource module); false when missing or malformed.
PLAT_API bool LoadDialogTemplate(HMODULE module, uint32_t id, DialogTemplate* out);

}  // namespace plat
