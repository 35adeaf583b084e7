// Resources of a resource library: lookup through its export, strings, monochrome bitmaps,
// pictures from their description, dialog templates from theirs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/controls.h"
#include "platform/dll.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "window/window_core.h"

namespace plat {
namespace {

// Stands in wherever a caller passes a null module. Atomic, so it can be set on one thread while
// another loads resources.
std::atomic<HMODULE> gResourceModule{nullptr};

// Words of a description line: bare words, numbers and "quoted" texts (\" \\ \n escapes).
struct Token {
  std::string text;
  // Tells a text from a bare word, so an empty \"\" still counts as a word and a caption cannot be
  // given without quotes.
  bool quoted = false;
};

// A quote opens a text only at the start of a word: a"b is one bare word, while "a"b gives two
// words. On failure, why holds the reason without a line number.
bool SplitLine(std::string_view line, std::vector<Token>* out, std::string* why) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // The character after a backslash is taken here, so an escaped quote does not close the
        // text: "a\"b" yields a"b. Other than n and t, the escaped character stands for itself. A
        // backslash at the very end of the line is kept, and the text is then unclosed.
        if (d == '\\' && i < line.size()) {
          const char e = line[i++];
          d = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
        t.text.push_back(d);
      }
      if (!closed) {
        *why = "unclosed text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text.push_back(line[i++]);
    }
    out->push_back(std::move(t));
  }
  return true;
}

// Takes whole decimal numbers from -1000000 to 1000000; 12x fails because the parse stops before
// the end. The range also keeps later sums such as x + width well inside an int.
bool Number(const std::string& s, int* out) {
  if (s.empty() || s.size() > 11) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < -1000000 || v > 1000000) return false;
  *out = int(v);
  return true;
}

// Reads six hex digits and forces the top byte to FF, so 336699 becomes 0xFF336699. A colour given
// this way is therefore opaque; a picture gets zero pixels through clear.
bool Colour(const std::string& s, uint32_t* out) {
  if (s.size() != 6) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 16);
  if (*end != '\0') return false;
  *out = uint32_t(v) | 0xFF000000u;
  return true;
}

// Calls f for each line with a number counted from 1, and stops with false as soon as f does.
// Empty text still gives one empty line, and "a\n" gives two, the second empty. A carriage return
// stays on the line; SplitLine skips it as a blank.
template <typename F>
bool ForEachLine(std::string_view text, F&& f) {
  size_t at = 0;
  int number = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    ++number;
    if (!f(line, number)) return false;
    at = nl + 1;
  }
  return true;
}

}  // namespace

void SetResourceModule(HMODULE module) { gResourceModule = module; }
HMODULE GetResourceModule() { return gResourceModule; }

// Nothing is copied: the view refers to the memory the module's export returned, so it must not be
// used after the module is unloaded. On failure out is left as it was.
bool FindResourceData(HMODULE module, uint32_t type, uint32_t id, std::string_view* out) {
  if (!module) module = gResourceModule;
  if (!module) return false;
  auto find = reinterpret_cast<FindResourceFn>(GetProcAddress(module, kResourceExport));
  if (!find) return false;
  size_t size = 0;
  const char* data = find(type, id, &size);
  if (!data) return false;
  *out = std::string_view(data, size);
  return true;
}

// The stored text is UTF-8 and is converted at each call. A missing string returns false and
// leaves out untouched, so a caller can put a fallback there first.
bool LoadString(HMODULE module, uint32_t id, std::u16string* out) {
  std::string_view s;
  if (!FindResourceData(module, RES_STRING, id, &s)) return false;
  *out = Utf8ToUtf16(s);
  return true;
}

HBITMAP LoadBitmap(HMODULE module, uint32_t id) {
  std::string_view s;
  if (!FindResourceData(module, RES_MONOBITMAP, id, &s) || s.size() < 4) return nullptr;
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  // Width and height are two bytes each, low byte first: 0x10 0x01 is 16 + 256 = 272. Reading
  // through uint8_t keeps bytes above 127 from turning negative.
  const int w = b[0] | b[1] << 8, h = b[2] | b[3] << 8;
  // Rows are padded to whole 16-bit words: a width of 16 takes 2 bytes, a width of 17 takes 4. The
  // size check below relies on this, so that the bitmap is not made from data that is too short.
  const size_t rowBytes = size_t((w + 15) / 16) * 2;
  if (w <= 0 || h <= 0 || s.size() < 4 + rowBytes * size_t(h)) return nullptr;
  return CreateBitmap(w, h, 1, 1, b + 4);
}

// Reads a header line, then runs each drawing line at once on the pixels, so later operations
// paint over earlier ones. END may be left out. On failure out can hold a half-drawn picture,
// which the caller must discard.
bool ParsePicture(std::string_view description, Picture* out, std::string* why) {
  bool header = false, ended = false;
  std::vector<Token> t;
  const bool ok = ForEachLine(description, [&](std::string_view line, int n) {
    if (!SplitLine(line, &t, why)) return false;
    // Blank and comment lines are passed over before the END check, so they may follow END. A #
    // counts as a comment only at the start of the first word.
    if (t.empty() || t[0].text[0] == '#') return true;
    auto fail = [&](const char* what) {
      *why = "line " + std::to_string(n) + ": " + what;
      return false;
    };
    if (ended) return fail("text after END");
    const std::string& op = t[0].text;
    if (!header) {
      int id, w, h;
      if ((op != "BITMAP" && op != "ICON") || t.size() != 4 || !Number(t[1].text, &id) || !Number(t[2].text, &w) ||
          !Number(t[3].text, &h) || w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return fail("expected BITMAP|ICON id width height");
      out->width = w;
      out->height = h;
      // The picture starts opaque black; a description that wants a transparent ground has to
      // begin with clear. The limit of 4096 a side caps this at 16777216 pixels.
      out->pixels.assign(size_t(w) * size_t(h), 0xFF000000u);
      header = true;
      return true;
    }
    // A canvas over the picture's own memory, made anew for each line. The pixel vector keeps its
    // size after the header, so the pointer holds while the line is drawn.
    Canvas c(out->pixels.data(), out->width, out->height, out->width);
    int v[4];
    uint32_t colour;
    // Reads the first count arguments into v, starting after the operation's name. The conditions
    // below check the word count first and call this before v is used.
    auto nums = [&](size_t count) {
      if (t.size() < count + 1) return false;
      for (size_t i = 0; i < count; ++i)
        if (!Number(t[i + 1].text, &v[i])) return false;
      return true;
    };
    if (op == "END") {
      ended = true;
    } else if (op == "clear" && t.size() == 1) {
      std::fill(out->pixels.begin(), out->pixels.end(), 0u);
    } else if (op == "fill" && t.size() == 2 && Colour(t[1].text, &colour)) {
      std::fill(out->pixels.begin(), out->pixels.end(), colour);
    } else if ((op == "rect" || op == "frame" || op == "line") && t.size() == 6 && nums(4) && Colour(t[5].text, &colour)) {
      // The four numbers are edges, not a position and a size: rect 10 10 30 20 covers 20 by 10
      // pixels.
      if (op == "rect") c.FillRect(Rect{v[0], v[1], v[2], v[3]}, colour);
      if (op == "frame") c.FrameRect(Rect{v[0], v[1], v[2], v[3]}, colour);
      if (op == "line") c.Line(v[0], v[1], v[2], v[3], colour);
    } else if ((op == "circle" || op == "ring") && t.size() == 5 && nums(3) && Colour(t[4].text, &colour)) {
      if (op == "circle") c.FillCircle(v[0], v[1], v[2], colour);
      else c.FrameCircle(v[0], v[1], v[2], colour);
    } else if (op == "text" && t.size() == 5 && nums(2) && Colour(t[3].text, &colour) && t[4].quoted) {
      c.TextOut(v[0], v[1], Utf8ToUtf16(t[4].text), colour);
    } else {
      // A known operation with too few or too many words, or a bad number or colour, ends up here
      // as well, since each branch tests its whole form.
      return fail("unknown or malformed operation");
    }
    return true;
  });
  if (!ok) return false;
  if (!header) {
    *why = "empty description";
    return false;
  }
  return true;
}

namespace {

std::mutex& PictureCacheLock() {
  static std::mutex m;
  return m;
}
std::map<std::tuple<HMODULE, uint32_t, uint32_t>, PictureRef>& PictureCache() {
  static std::map<std::tuple<HMODULE, uint32_t, uint32_t>, PictureRef> cache;
  return cache;
}

PictureRef LoadDescribed(HMODULE module, uint32_t type, uint32_t id) {
  // The default is resolved before the key is built, so a null module and the same module given by
  // name share one cache entry.
  if (!module) module = GetResourceModule();
  std::string_view s;
  if (!FindResourceData(module, type, id, &s)) return nullptr;
  // Held through the parsing too, so two threads asking for the same picture do not both draw it:
  // the second waits and finds it in the cache.
  std::lock_guard<std::mutex> lock(PictureCacheLock());
  auto key = std::make_tuple(module, type, id);
  auto it = PictureCache().find(key);
  if (it != PictureCache().end()) return it->second;
  auto p = std::make_shared<Picture>();
  std::string why;
  if (!ParsePicture(s, p.get(), &why)) {
    // A failure is not cached, so a broken description is parsed and logged again at each request.
    LogEvent(FormatW(u"resource %u of type %u: %hs", id, type, why.c_str()));
    return nullptr;
  }
  PictureCache()[key] = p;
  return p;
}

}  // namespace

PictureRef LoadPicture(HMODULE module, uint32_t id) { return LoadDescribed(module, RES_BITMAP, id); }

PictureRef LoadIcon(HMODULE module, uint32_t id, int size) {
  PictureRef p = LoadDescribed(module, RES_ICON, id);
  // The cache key holds no size, so the cached picture is the one at its described size, and
  // scaling is asked for at each call. A size of 0 or less returns it unscaled.
  return size > 0 ? ScalePicture(p, size, size) : p;
}

namespace {

struct KindName {
  const char* name;
  ControlKind kind;
};
// The spellings a template line may start with, matched exactly and case-sensitively. A new kind
// needs a row here and, for its starting styles, a case in KindDefaults.
constexpr KindName kKinds[] = {
    {"static", ControlKind::Static},   {"picture", ControlKind::Picture},
    {"group", ControlKind::GroupBox},  {"button", ControlKind::Button},
    {"defbutton", ControlKind::DefButton}, {"ownerdraw", ControlKind::OwnerDraw},
    {"bitmapbutton", ControlKind::BitmapButton}, {"check", ControlKind::Check},
    {"radio", ControlKind::Radio},     {"edit", ControlKind::Edit},
    {"list", ControlKind::ListBox},    {"combo", ControlKind::Combo},
    {"spin", ControlKind::Spin},       {"tab", ControlKind::Tab},
    {"tree", ControlKind::Tree},       {"progress", ControlKind::Progress},
};

// Changes one setting on top of the kind's defaults. c->kind must be set already, because center
// and right map to different bits for an edit than for other kinds. False means an unknown flag or
// a bad value.
bool ControlFlag(const std::string& f, ControlTemplate* c) {
  // Matches the key as a prefix and parses the rest: image=12 stores 12. With a bad number it
  // returns false, the chain runs on to its end, and the flag is reported as unknown.
  auto value = [&](const char* key, int* out) {
    const size_t n = std::strlen(key);
    return f.compare(0, n, key) == 0 && Number(f.substr(n), out);
  };
  if (f == "hidden") c->style &= ~WS_VISIBLE;
  else if (f == "disabled") c->style |= WS_DISABLED;
  else if (f == "group") c->style |= WS_GROUP;
  else if (f == "tabstop") c->style |= WS_TABSTOP;
  else if (f == "notab") c->style &= ~WS_TABSTOP;
  else if (f == "vscroll") c->style |= WS_VSCROLL;
  else if (f == "border") c->style |= WS_BORDER;
  else if (f == "center") c->controlStyle |= (c->kind == ControlKind::Edit ? ES_CENTER : SS_CENTER);
  else if (f == "right") c->controlStyle |= (c->kind == ControlKind::Edit ? ES_RIGHT : SS_RIGHT);
  else if (f == "multiline") c->controlStyle |= ES_MULTILINE;
  else if (f == "password") c->controlStyle |= ES_PASSWORD;
  else if (f == "number") c->controlStyle |= ES_NUMBER;
  else if (f == "readonly") c->controlStyle |= ES_READONLY;
  else if (f == "sort") c->controlStyle |= LBS_SORT;
  else if (value("image=", &c->image)) {}
  else if (value("limit=", &c->limit)) {}
  else if (value("buddy=", &c->buddy)) {}
  else if (f.compare(0, 6, "range=") == 0) {
    // In range=-5:5 the colon is at 8, so the low end is the two characters from 6, "-5", and the
    // high end is what follows the colon, "5".
    const size_t colon = f.find(':');
    if (colon == std::string::npos || !Number(f.substr(6, colon - 6), &c->rangeLow) || !Number(f.substr(colon + 1), &c->rangeHigh))
      return false;
  } else return false;
  return true;
}

// The styles a kind starts with: tab stops for what takes input, groups at radio starts are the
// template's to say.
void KindDefaults(ControlTemplate* c) {
  // Overwrites the style instead of adding to it, so this must run before the flags of the line
  // are applied, or hidden and the like would be lost.
  c->style = WS_CHILD | WS_VISIBLE;
  switch (c->kind) {
    case ControlKind::Static: c->controlStyle = SS_LEFT; break;
    case ControlKind::Picture: c->controlStyle = SS_BITMAP; break;
    case ControlKind::GroupBox: c->controlStyle = BS_GROUPBOX; break;
    case ControlKind::Button: c->controlStyle = BS_PUSHBUTTON; c->style |= WS_TABSTOP; break;
    case ControlKind::DefButton: c->controlStyle = BS_DEFPUSHBUTTON; c->style |= WS_TABSTOP; break;
    case ControlKind::OwnerDraw: c->controlStyle = BS_OWNERDRAW; c->style |= WS_TABSTOP; break;
    case ControlKind::BitmapButton: c->controlStyle = BS_PUSHBUTTON | BS_BITMAP; c->style |= WS_TABSTOP; break;
    case ControlKind::Check: c->controlStyle = BS_AUTOCHECKBOX; c->style |= WS_TABSTOP; break;
    // Gets no tab stop of its own, unlike the other buttons; the template adds tabstop where it
    // wants one.
    case ControlKind::Radio: c->controlStyle = BS_AUTORADIOBUTTON; break;
    case ControlKind::Edit:
    case ControlKind::ListBox:
    case ControlKind::Combo:
    case ControlKind::Tree: c->style |= WS_TABSTOP | WS_BORDER; break;
    case ControlKind::Tab: c->style |= WS_TABSTOP; break;
    case ControlKind::Spin:
    case ControlKind::Progress: break;
  }
}

}  // namespace

// Works like ParsePicture: a header line, then one control a line, with END optional. out is reset
// first, so nothing of an earlier template remains, but after a failure it may be partly filled.
bool ParseDialogTemplate(std::string_view text, DialogTemplate* out, std::string* why) {
  *out = DialogTemplate{};
  bool header = false, ended = false;
  std::vector<Token> t;
  const bool ok = ForEachLine(text, [&](std::string_view line, int n) {
    // SplitLine does not know the line number, so it is put in front of its reason here, as fail
    // does for the other errors.
    if (!SplitLine(line, &t, why)) {
      *why = "line " + std::to_string(n) + ": " + *why;
      return false;
    }
    if (t.empty() || t[0].text[0] == '#') return true;
    auto fail = [&](const std::string& what) {
      *why = "line " + std::to_string(n) + ": " + what;
      return false;
    };
    if (ended) return fail("text after END");
    if (!header) {
      if (t[0].text != "DIALOG" || t.size() < 5 || !Number(t[1].text, &out->id) || !Number(t[2].text, &out->width) ||
          !Number(t[3].text, &out->height) || !t[4].quoted || out->width <= 0 || out->height <= 0 ||
          out->width > 4096 || out->height > 4096)
        return fail("expected DIALOG id width height \"caption\"");
      out->caption = Utf8ToUtf16(t[4].text);
      out->style = WS_POPUP;
      // Flags build on a popup style. child swaps the popup bit for the child bit and keeps the
      // rest, so the order of the flags does not matter.
      for (size_t i = 5; i < t.size(); ++i) {
        const std::string& f = t[i].text;
        if (f == "caption") out->style |= WS_CAPTION | WS_BORDER;
        else if (f == "sysmenu") out->style |= WS_SYSMENU;
        else if (f == "child") out->style = (out->style & ~WS_POPUP) | WS_CHILD;
        else if (f == "border") out->style |= WS_BORDER;
        else if (f == "visible") out->style |= WS_VISIBLE;
        else if (f.compare(0, 3, "at=") == 0) {
          // For at=10:20 the colon is at 5: x is the two characters from 3, "10", and y is what
          // follows, "20".
          const size_t colon = f.find(':');
          if (colon == std::string::npos || !Number(f.substr(3, colon - 3), &out->x) || !Number(f.substr(colon + 1), &out->y))
            return fail("bad position " + f);
          // Lets a dialog placed at 0:0 be told from one that gives no position.
          out->hasPosition = true;
        } else return fail("unknown dialog flag " + f);
      }
      header = true;
      return true;
    }
    if (t[0].text == "END") {
      ended = true;
      return true;
    }
    ControlTemplate c;
    const KindName* kind = nullptr;
    for (const KindName& k : kKinds)
      if (t[0].text == k.name) kind = &k;
    if (!kind) return fail("unknown control kind " + t[0].text);
    c.kind = kind->kind;
    int x, y, w, h;
    if (t.size() < 7 || !Number(t[1].text, &c.id) || !Number(t[2].text, &x) || !Number(t[3].text, &y) ||
        !Number(t[4].text, &w) || !Number(t[5].text, &h) || !t[6].quoted || w < 0 || h < 0)
      return fail("expected kind id x y width height \"text\"");
    // The template gives a size, the rectangle holds edges: x 10 with width 50 ends at 60. Zero
    // sizes are allowed, negative ones were refused above.
    c.rect = Rect{x, y, x + w, y + h};
    c.text = Utf8ToUtf16(t[6].text);
    KindDefaults(&c);
    for (size_t i = 7; i < t.size(); ++i)
      if (!ControlFlag(t[i].text, &c)) return fail("unknown control flag " + t[i].text);
    out->controls.push_back(std::move(c));
    return true;
  });
  if (!ok) return false;
  // Reached when the text had nothing but blank lines and comments; a wrong first line has already
  // failed above.
  if (!header) {
    *why = "empty template";
    return false;
  }
  return true;
}

// Parses the text anew at each call, unlike pictures, so the caller gets a template of its own to
// change. A missing resource returns false silently; a malformed one is logged with its line.
bool LoadDialogTemplate(HMODULE module, uint32_t id, DialogTemplate* out) {
  std::string_view s;
  if (!FindResourceData(module, RES_DIALOG, id, &s)) return false;
  std::string why;
  if (!ParseDialogTemplate(s, out, &why)) {
    LogEvent(FormatW(u"dialog template %u: %hs", id, why.c_str()));
    return false;
  }
  return true;
}

}  // namespace plat
