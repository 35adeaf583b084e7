// The layer's canvas: rectangles, lines, circles, edges, pictures and UI-font text, clipped.
#include <algorithm>
#include <cstdlib>

#include "platform/canvas.h"
#include "window/font.h"

namespace plat {

Canvas::Canvas(uint32_t* bits, int width, int height, int stride)
    : bits_(bits), width_(width), height_(height), stride_(stride), clip_{0, 0, width, height} {}

void Canvas::IntersectClip(const Rect& r) {
  clip_ = Rect{std::max(clip_.left, r.left + ox_), std::max(clip_.top, r.top + oy_), std::min(clip_.right, r.right + ox_),
               std::min(clip_.bottom, r.bottom + oy_)};
}

void Canvas::SetClip(const Rect& r) {
  clip_ = Rect{std::max(0, r.left + ox_), std::max(0, r.top + oy_), std::min(width_, r.right + ox_),
               std::min(height_, r.bottom + oy_)};
}

Rect Canvas::ClipBox() const {
  if (clip_.left >= clip_.right || clip_.top >= clip_.bottom) return Rect{};
  return Rect{clip_.left - ox_, clip_.top - oy_, clip_.right - ox_, clip_.bottom - oy_};
}

void Canvas::Pixel(int x, int y, uint32_t rgb) {
  x += ox_;
  y += oy_;
  if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return;
  bits_[size_t(y) * size_t(stride_) + size_t(x)] = rgb | 0xFF000000u;
}

void Canvas::FillRect(const Rect& r, uint32_t rgb) {
  const int l = std::max(r.left + ox_, clip_.left), t = std::max(r.top + oy_, clip_.top);
  const int rr = std::min(r.right + ox_, clip_.right), b = std::min(r.bottom + oy_, clip_.bottom);
  if (l >= rr) return;
  for (int y = t; y < b; ++y) std::fill(bits_ + size_t(y) * size_t(stride_) + l, bits_ + size_t(y) * size_t(stride_) + rr, rgb | 0xFF000000u);
}

void Canvas::FrameRect(const Rect& r, uint32_t rgb) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  FillRect(Rect{r.left, r.top, r.right, r.top + 1}, rgb);
  FillRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, rgb);
  FillRect(Rect{r.left, r.top, r.left + 1, r.bottom}, rgb);
  FillRect(Rect{r.right - 1, r.top, r.right, r.bottom}, rgb);
}

void Canvas::Line(int x0, int y0, int x1, int y1, uint32_t rgb) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Pixel(x0, y0, rgb);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Canvas::Edge(const Rect& r, bool sunken) {
  using namespace ui_colour;
  const uint32_t outerTL = sunken ? kShadow : kHighlight, outerBR = sunken ? kHighlight : kDarkShadow;
  const uint32_t innerTL = sunken ? kDarkShadow : kFace, innerBR = sunken ? kFace : kShadow;
  auto box = [&](const Rect& b, uint32_t tl, uint32_t br) {
    FillRect(Rect{b.left, b.top, b.right - 1, b.top + 1}, tl);
    FillRect(Rect{b.left, b.top, b.left + 1, b.bottom - 1}, tl);
    FillRect(Rect{b.left, b.bottom - 1, b.right, b.bottom}, br);
    FillRect(Rect{b.right - 1, b.top, b.right, b.bottom}, br);
  };
  box(r, outerTL, outerBR);
  box(Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, innerTL, innerBR);
}

void Canvas::FocusRect(const Rect& r) {
  for (int x = r.left; x < r.right; x += 2) {
    Pixel(x, r.top, ui_colour::kText);
    Pixel(x, r.bottom - 1, ui_colour::kText);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    Pixel(r.left, y, ui_colour::kText);
    Pixel(r.right - 1, y, ui_colour::kText);
  }
}

void Canvas::FillCircle(int cx, int cy, int radius, uint32_t rgb) {
  for (int y = -radius; y <= radius; ++y)
    for (int x = -radius; x <= radius; ++x)
      if (x * x + y * y <= radius * radius + radius / 2) Pixel(cx + x, cy + y, rgb);
}

void Canvas::FrameCircle(int cx, int cy, int radius, uint32_t rgb) {
  const int outer = radius * radius + radius / 2, inner = (radius - 1) * (radius - 1) + (radius - 1) / 2;
  for (int y = -radius; y <= radius; ++y)
    for (int x = -radius; x <= radius; ++x) {
      const int d = x * x + y * y;
      if (d <= outer && d > inner) Pixel(cx + x, cy + y, rgb);
    }
}

void Canvas::TextOut(int x, int y, std::u16string_view text, uint32_t rgb) {
  const win::Font& f = win::UiFont();
  for (char16_t ch : text) {
    const int w = f.Width(ch);
    const uint8_t* g = f.Glyph(ch);
    for (int row = 0; row < kUiFontHeight; ++row) {
      const unsigned bitsRow = w == 16 ? (unsigned(g[row * 2]) << 8 | g[row * 2 + 1]) : unsigned(g[row * 2]) << 8;
      for (int col = 0; col < w; ++col)
        if (bitsRow & (0x8000u >> col)) Pixel(x + col, y + row, rgb);
    }
    x += w;
  }
}

namespace {

// Lines of a text for a width (word breaks at spaces when asked).
std::vector<std::u16string> BreakLines(std::u16string_view text, int width, bool wordBreak, bool single) {
  std::vector<std::u16string> lines;
  std::u16string line;
  auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') continue;
    if (c == u'\n' && !single) {
      flush();
      continue;
    }
    line.push_back(c == u'\n' ? u' ' : c);
    if (wordBreak && !single && UiTextWidth(line) > width) {
      const size_t space = line.find_last_of(u' ');
      if (space != std::u16string::npos && space > 0) {
        std::u16string rest = line.substr(space + 1);
        line.resize(space);
        flush();
        line = rest;
      } else if (line.size() > 1) {
        char16_t last = line.back();
        line.pop_back();
        flush();
        line.push_back(last);
      }
    }
  }
  flush();
  return lines;
}

}  // namespace

int Canvas::DrawText(std::u16string_view text, Rect* r, unsigned flags, uint32_t rgb) {
  const bool single = flags & DT_SINGLELINE;
  std::vector<std::u16string> lines = BreakLines(text, r->right - r->left, flags & DT_WORDBREAK, single);
  const int height = int(lines.size()) * kUiFontHeight;
  if (flags & DT_CALCRECT) {
    int w = 0;
    for (const auto& l : lines) w = std::max(w, UiTextWidth(l));
    r->right = r->left + w;
    r->bottom = r->top + height;
    return height;
  }
  int y = r->top;
  if (flags & DT_VCENTER) y = r->top + (r->bottom - r->top - height) / 2;
  if (flags & DT_BOTTOM) y = r->bottom - height;
  for (const auto& l : lines) {
    const int w = UiTextWidth(l);
    int x = r->left;
    if (flags & DT_CENTER) x = r->left + (r->right - r->left - w) / 2;
    if (flags & DT_RIGHT) x = r->right - w;
    TextOut(x, y, l, rgb);
    y += kUiFontHeight;
  }
  return height;
}

void Canvas::DrawPicture(const Picture& p, int x, int y, const Rect* src) {
  Rect s = src ? *src : Rect{0, 0, p.width, p.height};
  s = Rect{std::max(0, s.left), std::max(0, s.top), std::min(p.width, s.right), std::min(p.height, s.bottom)};
  for (int yy = s.top; yy < s.bottom; ++yy)
    for (int xx = s.left; xx < s.right; ++xx) {
      const uint32_t v = p.At(xx, yy);
      if (v >> 24) Pixel(x + xx - s.left, y + yy - s.top, v & 0x00FFFFFFu);
    }
}

PictureRef ScalePicture(const PictureRef& p, int width, int height) {
  if (!p || (p->width == width && p->height == height) || width <= 0 || height <= 0) return p;
  auto out = std::make_shared<Picture>();
  out->width = width;
  out->height = height;
  out->pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out->pixels[size_t(y) * size_t(width) + size_t(x)] = p->At(x * p->width / width, y * p->height / height);
  return out;
}

int UiCharWidth(char16_t c) { return win::UiFont().Width(c); }

int UiTextWidth(std::u16string_view text) {
  int w = 0;
  for (char16_t c : text) w += UiCharWidth(c);
  return w;
}

}  // namespace plat
