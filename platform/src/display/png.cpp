#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/display.h"

namespace plat {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A damaged file is an answer (false), not something to print.
void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; these small functions keep C++ objects out of the frames
// a longjmp skips (rows are prepared by the callers).
bool WriteRows(std::FILE* f, uint32_t w, uint32_t h, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);  // snapshots are written while running: favour speed
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct ReadResult {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // filled by the reader
};

bool ReadRows(std::FILE* f, ReadResult* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  png_bytep* volatile rows = nullptr;  // read again after a longjmp
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || w > 16384 || h > 16384) png_error(png, "size");
  // Any PNG becomes 8-bit RGB.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 3) png_error(png, "format");
  out->rgb.resize(size_t(w) * h * 3);  // may throw: only before any longjmp can follow
  rows = new png_bytep[h];
  for (uint32_t y = 0; y < h; ++y) rows[y] = out->rgb.data() + size_t(y) * w * 3;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  delete[] rows;
  out->width = w;
  out->height = h;
  return true;
}

}  // namespace

bool SavePng(const Frame& frame, const std::string& hostPath) {
  if (frame.width == 0 || frame.height == 0 || frame.pixels.size() != size_t(frame.width) * frame.height)
    return false;
  std::vector<uint8_t> rgb(size_t(frame.width) * frame.height * 3);
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    uint32_t p = frame.pixels[i];
    rgb[i * 3] = uint8_t(p >> 16);
    rgb[i * 3 + 1] = uint8_t(p >> 8);
    rgb[i * 3 + 2] = uint8_t(p);
  }
  std::vector<png_bytep> rows(frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) rows[y] = rgb.data() + size_t(y) * frame.width * 3;
  // A reader never sees half a picture: write beside it, then rename.
  const std::string tmp = hostPath + ".tmp" + std::to_string(::getpid());
  bool ok;
  {
    FilePtr f(std::fopen(tmp.c_str(), "wb"));
    if (!f) return false;
    ok = WriteRows(f.get(), frame.width, frame.height, rows.data());
    ok = std::fflush(f.get()) == 0 && ok;
  }
  if (ok) ok = std::rename(tmp.c_str(), hostPath.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

bool LoadPng(const std::string& hostPath, Frame* out) {
  if (!out) return false;
  FilePtr f(std::fopen(hostPath.c_str(), "rb"));
  if (!f) return false;
  ReadResult r;
  if (!ReadRows(f.get(), &r)) return false;
  out->width = r.width;
  out->height = r.height;
  out->pixels.resize(size_t(r.width) * r.height);
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = (uint32_t(r.rgb[i * 3]) << 16) | (uint32_t(r.rgb[i * 3 + 1]) << 8) | r.rgb[i * 3 + 2];
  return true;
}

}  // namespace plat
