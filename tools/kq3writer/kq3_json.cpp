#include "kq3_json.h"

#include "kq3_barcode.h"
#include "kq3_qr.h"
#include "kq3_radar.h"
#include "kq3_macro.h"
#include "kq3_obj_tabpath.h"

#include "setup_code.h"

#include "kq3_gcode.h"
#include "kq3_obj_gcode2.h"
#include "kq3_obj_scroll.h"
#include "kq3_obj_histtable.h"
#include "kq3_obj_logtables.h"
#include "kq3_obj_ctrlgraph.h"
#include "kq3_obj_editorkeys.h"
#include "kq3_obj_trend.h"
#include "kq3_obj_histgraph.h"
#include "kq3_obj_histslider.h"
#include "kq3_glyphs.h"
#include "kq3_libraries.h"
#include "kq3_obj_dyn.h"
#include "kq3_obj_shapes.h"
#include "kq3_obj_bar.h"
#include "kq3_obj_meter.h"
#include "kq3_obj_radar.h"
#include "kq3_obj_plot.h"
#include "kq3_obj_numeric.h"
#include "kq3_obj_text.h"
#include "kq3_obj_barcode.h"
#include "kq3_obj_rcpsel.h"
#include "kq3_obj_viewer.h"
#include "kq3_obj_rcptbl.h"
#include "kq3_obj_rectabdisp.h"
#include "kq3_obj_station.h"
#include "kq3_obj_bit.h"
#include "kq3_obj_clock.h"
#include "kq3_obj_keys.h"
#include "kq3_obj_scrbtn.h"
#include "kq3_obj_msgdisp.h"
#include "kq3_obj_slider.h"
#include "kq3_obj_mcrnum.h"
#include "kq3_obj_choice.h"
#include "kq3_obj_word.h"
#include "kq3_obj_funckey.h"
#include "kq3_obj_alarmdisp.h"
#include "kq3_text_blocks.h"
#include "setup_code.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "platform/text.h"

namespace kq3w {

namespace {

using nlohmann::json;

[[noreturn]] void Fail(std::string_view where, std::string_view what) {
  throw std::invalid_argument("kq3 description: " + std::string(where) + ": " + std::string(what));
}

void OnlyKeys(const json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (auto k : keys) known = known || it.key() == k;
    if (!known) Fail(where, "unknown field \"" + it.key() + "\"");
  }
}

template <typename T>
void Num(const json& j, const char* key, T* out) {
  if (!j.contains(key)) return;
  const json& v = j.at(key);
  if (!v.is_number_integer()) Fail(key, "expected an integer");
  *out = static_cast<T>(v.get<int64_t>());
}

void Text(const json& j, const char* key, std::u16string* out) {
  if (!j.contains(key)) return;
  if (!j.at(key).is_string()) Fail(key, "expected a text");
  *out = plat::Utf8ToUtf16(j.at(key).get<std::string>());
}

std::vector<uint8_t> ByteList(const json& v, std::string_view where) {
  std::vector<uint8_t> out;
  if (v.is_string()) {
    const std::string hex = v.get<std::string>();
    if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      Fail(where, "expected an even number of hex digits");
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  } else if (v.is_array()) {
    for (const json& b : v) {
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) Fail(where, "expected bytes");
      out.push_back(static_cast<uint8_t>(b.get<int64_t>()));
    }
  } else {
    Fail(where, "expected a hex text or a list of bytes");
  }
  return out;
}

template <typename T, size_t N>
void Fixed(const json& j, const char* key, std::array<T, N>* out) {
  if (!j.contains(key)) return;
  const json& v = j.at(key);
  if constexpr (sizeof(T) == 1) {
    const std::vector<uint8_t> b = ByteList(v, key);
    if (b.size() > N) Fail(key, "too many bytes");
    std::copy(b.begin(), b.end(), out->begin());
  } else {
    if (!v.is_array() || v.size() > N) Fail(key, "expected a list of at most " + std::to_string(N) + " numbers");
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number_integer()) Fail(key, "expected numbers");
      (*out)[i] = static_cast<T>(v[i].get<int64_t>());
    }
  }
}

Model ModelFrom(const json& j) {
  OnlyKeys(j, "model", {"id", "name", "width", "height", "colorFlag", "colorDepth", "keypadType", "type", "flags",
                        "workBufSize", "nvBase", "engine", "dllTask", "orientation"});
  Model m;
  Num(j, "id", &m.id);
  Text(j, "name", &m.name);
  Num(j, "width", &m.width);
  Num(j, "height", &m.height);
  Num(j, "colorFlag", &m.colorFlag);
  Num(j, "colorDepth", &m.colorDepth);
  Num(j, "keypadType", &m.keypadType);
  Num(j, "type", &m.type);
  Num(j, "flags", &m.flags);
  Num(j, "workBufSize", &m.workBufSize);
  Num(j, "nvBase", &m.nvBase);
  Text(j, "engine", &m.engine);
  Text(j, "dllTask", &m.dllTask);
  Num(j, "orientation", &m.orientation);
  return m;
}

SubLink SubLinkFrom(const json& j) {
  OnlyKeys(j, "subLink", {"item0", "enableIndex", "item2", "item3", "item4", "item5", "item6", "item7", "item8",
                          "item9", "item10", "names"});
  SubLink s;
  Num(j, "item0", &s.item0);
  Num(j, "enableIndex", &s.enableIndex);
  Num(j, "item2", &s.item2);
  Num(j, "item3", &s.item3);
  Num(j, "item4", &s.item4);
  Num(j, "item5", &s.item5);
  Num(j, "item6", &s.item6);
  Num(j, "item7", &s.item7);
  Num(j, "item8", &s.item8);
  Num(j, "item9", &s.item9);
  Num(j, "item10", &s.item10);
  if (j.contains("names"))
    for (const json& n : j.at("names")) {
      if (!n.is_string()) Fail("names", "expected texts");
      s.names.push_back(plat::Utf8ToUtf16(n.get<std::string>()));
    }
  return s;
}

Link LinkFrom(const json& j) {
  OnlyKeys(j, "link", {"name", "brand", "model", "driverFile", "simDriver", "type", "medium", "flags37",
                       "nvEnableBits", "flags56", "item3Alt", "para", "subLinks", "perLinkWord"});
  Link l;
  Text(j, "name", &l.name);
  Text(j, "brand", &l.brand);
  Text(j, "model", &l.model);
  Text(j, "driverFile", &l.driverFile);
  Text(j, "simDriver", &l.simDriver);
  Num(j, "type", &l.type);
  Num(j, "medium", &l.medium);
  Num(j, "flags37", &l.flags37);
  if (j.contains("nvEnableBits")) {
    uint32_t at = 0;
    Num(j, "nvEnableBits", &at);
    l.nvEnableBits = at;
  }
  Num(j, "flags56", &l.flags56);
  Num(j, "item3Alt", &l.item3Alt);
  Fixed(j, "para", &l.para);
  Num(j, "perLinkWord", &l.perLinkWord);
  if (j.contains("subLinks"))
    for (const json& s : j.at("subLinks")) l.subLinks.push_back(SubLinkFrom(s));
  return l;
}

// Texts, labels, pictures, shapes and object labels; texts through the glyph font named.
TextLibraries LibrariesFrom(const json& j) {
  TextLibraries l;
  if (j.contains("texts")) {
    const json& t = j.at("texts");
    OnlyKeys(t, "texts", {"font", "languages"});
    Num(t, "font", &l.strings.fontId);
    if (t.contains("languages"))
      for (const json& lang : t.at("languages")) {
        l.strings.languages.emplace_back();
        for (const json& e : lang) {
          OnlyKeys(e, "text", {"direction", "pitch", "lines"});
          TextDesc d;
          Num(e, "direction", &d.direction);
          Num(e, "pitch", &d.pitch);
          if (e.contains("lines"))
            for (const json& line : e.at("lines")) {
              OnlyKeys(line, "text line", {"x", "y", "text"});
              TextLine tl;
              Num(line, "x", &tl.x);
              Num(line, "y", &tl.y);
              Text(line, "text", &tl.chars);
              d.lines.push_back(tl);
            }
          l.strings.languages.back().push_back(d);
        }
      }
  }
  if (j.contains("labels"))
    for (const json& e : j.at("labels")) {
      OnlyKeys(e, "label", {"colour", "bkColour", "transparent", "spacing", "text", "altColour", "blink"});
      LabelDesc d;
      Num(e, "colour", &d.colour);
      Num(e, "bkColour", &d.bkColour);
      Num(e, "transparent", &d.transparent);
      Num(e, "spacing", &d.spacing);
      Num(e, "text", &d.text);
      Num(e, "altColour", &d.altColour);
      Num(e, "blink", &d.blink);
      l.labels.push_back(d);
    }
  if (j.contains("objectLabels"))
    for (const json& e : j.at("objectLabels")) {
      OnlyKeys(e, "object label", {"frameColour", "colour", "boxKind", "text", "spacing", "rect", "fill"});
      ObjLabelDesc d;
      Num(e, "frameColour", &d.frameColour);
      Num(e, "colour", &d.colour);
      Num(e, "boxKind", &d.boxKind);
      Num(e, "text", &d.text);
      Num(e, "spacing", &d.spacing);
      Fixed(e, "rect", &d.rect);
      Num(e, "fill", &d.fill);
      l.objLabels.push_back(d);
    }
  if (j.contains("pictureRecords"))
    for (const json& e : j.at("pictureRecords")) {
      OnlyKeys(e, "picture record", {"key", "fg", "bg", "mode", "overDraw", "picture", "x", "y"});
      PictureRecDesc d;
      Num(e, "key", &d.key);
      Num(e, "fg", &d.fg);
      Num(e, "bg", &d.bg);
      Num(e, "mode", &d.mode);
      Num(e, "overDraw", &d.overDraw);
      Num(e, "picture", &d.picture);
      Num(e, "x", &d.x);
      Num(e, "y", &d.y);
      l.pictureRecs.push_back(d);
    }
  if (j.contains("shapes"))
    for (const json& e : j.at("shapes")) {
      OnlyKeys(e, "shape", {"fill", "fillColour", "patternColour", "altColour", "label", "picture"});
      ShapeDesc d;
      Num(e, "fill", &d.fill);
      Num(e, "fillColour", &d.fillColour);
      Num(e, "patternColour", &d.patternColour);
      Num(e, "altColour", &d.altColour);
      Num(e, "label", &d.label);
      Num(e, "picture", &d.picture);
      l.shapes.push_back(d);
    }
  if (j.contains("pictures"))
    for (const json& e : j.at("pictures")) {
      // A colour picture lists its RGB565 pixels; a one-bit picture gives its rows as bytes.
      OnlyKeys(e, "picture", {"width", "height", "pixels", "bits"});
      uint16_t w = 0, h = 0;
      Num(e, "width", &w);
      Num(e, "height", &h);
      if (e.contains("bits")) {
        l.pictures.push_back(BwPicture(w, h, ByteList(e.at("bits"), "picture bits")));
      } else {
        std::vector<uint16_t> px;
        if (e.contains("pixels"))
          for (const json& v : e.at("pixels")) {
            if (!v.is_number_integer()) Fail("picture pixels", "expected numbers");
            px.push_back(static_cast<uint16_t>(v.get<int64_t>()));
          }
        l.pictures.push_back(ColourPicture(w, h, px));
      }
    }
  // Colour arrays of the flow pictures' shaded pipes: lists of RGB565 colours.
  if (j.contains("colourArrays"))
    for (const json& e : j.at("colourArrays")) {
      std::vector<uint16_t> colours;
      for (const json& v : e) {
        if (!v.is_number_integer()) Fail("colourArrays", "expected lists of numbers");
        colours.push_back(static_cast<uint16_t>(v.get<int64_t>()));
      }
      l.colourArrays.push_back(colours);
    }
  return l;
}

// A font's "range" ([first, last]) and "ranges" (a list of them): every code of each, in order.
void CodeRanges(const json& g, const char* where, const char* what, int64_t lowest, std::u16string* chars) {
  const auto add = [&](const json& r) {
    if (!r.is_array() || r.size() != 2 || !r[0].is_number_integer() || !r[1].is_number_integer() ||
        r[0].get<int64_t>() < lowest || r[1].get<int64_t>() > 0xFFFF || r[0].get<int64_t>() > r[1].get<int64_t>())
      Fail(where, what);
    for (int64_t c = r[0].get<int64_t>(); c <= r[1].get<int64_t>(); ++c) *chars += static_cast<char16_t>(c);
  };
  if (g.contains("range")) add(g.at("range"));
  if (g.contains("ranges")) {
    if (!g.at("ranges").is_array()) Fail(where, what);
    for (const json& r : g.at("ranges")) add(r);
  }
}

std::vector<ProjectFontDesc> ProjectFontsFrom(const json& j, const std::vector<PinyinSyllable>& pinyin) {
  std::vector<ProjectFontDesc> fonts;
  for (const json& g : j) {
    // fromPinyin adds every candidate of the project's pinyin list.
    OnlyKeys(g, "project font", {"font", "size", "chars", "range", "ranges", "equalBlocks", "fromPinyin"});
    ProjectFontDesc f;
    if (!g.contains("font") || !g.at("font").is_string()) Fail("project font", "expected the font's file");
    f.fontPath = g.at("font").get<std::string>();
    Num(g, "size", &f.pixelSize);
    Text(g, "chars", &f.chars);
    CodeRanges(g, "project font range", "expected [first, last] codes from 128", 128, &f.chars);
    if (g.contains("equalBlocks")) f.equalBlocks = g.at("equalBlocks").get<bool>();
    if (g.contains("fromPinyin")) {
      if (!g.at("fromPinyin").is_boolean()) Fail("project font fromPinyin", "expected true or false");
      if (g.at("fromPinyin").get<bool>()) {
        if (pinyin.empty()) Fail("project font fromPinyin", "the project has no pinyinList");
        for (const PinyinSyllable& s : pinyin) f.chars += s.candidates;
      }
    }
    fonts.push_back(std::move(f));
  }
  return fonts;
}

}  // namespace

Project ProjectFromJson(const json& j) {
  OnlyKeys(j, "project", {"version", "buildStamp", "model", "languages", "usesSound", "attrWord", "passwords",
                          "passwordDigits", "setupCode", "setupCodeDigits", "nvPasswordArea", "nvSize", "designerVersion", "links",
                          "embedded", "trailer", "extension", "growBytes", "areas", "recordWords", "mask",
                          "builtinFonts", "glyphFonts", "engineParts", "texts", "labels", "objectLabels",
                          "pictureRecords", "shapes", "pictures", "projectFonts", "dbcsTables", "pinyinList",
                          "colourArrays", "barcodeTables", "radarTables"});
  Project p;
  Num(j, "version", &p.version);
  Fixed(j, "buildStamp", &p.buildStamp);
  if (j.contains("model")) p.model = ModelFrom(j.at("model"));
  if (j.contains("languages"))
    for (const json& n : j.at("languages")) {
      if (!n.is_string()) Fail("languages", "expected texts");
      p.languages.push_back(plat::Utf8ToUtf16(n.get<std::string>()));
    }
  Num(j, "usesSound", &p.usesSound);
  Num(j, "attrWord", &p.attrWord);
  Fixed(j, "passwords", &p.passwords);
  Fixed(j, "passwordDigits", &p.passwordDigits);
  Fixed(j, "setupCode", &p.setupCode);
  // The setup code as its nine digits, scrambled with the key the runtime reads.
  if (j.contains("setupCodeDigits")) {
    if (j.contains("setupCode")) Fail("setupCodeDigits", "give the setup code once");
    const json& d = j.at("setupCodeDigits");
    if (!d.is_string() || d.get<std::string>().size() != setup_code::kDigits) Fail("setupCodeDigits", "expected nine digits");
    char digits[setup_code::kDigits + 1] = {};
    const std::string t = d.get<std::string>();
    for (size_t i = 0; i < setup_code::kDigits; ++i) {
      if (t[i] < '0' || t[i] > '9') Fail("setupCodeDigits", "expected nine digits");
      digits[i] = t[i];
    }
    p.setupCode = setup_code::MakeSetupCodeBlock(digits, setup_code::KeyFromSettings());
  }
  Num(j, "nvPasswordArea", &p.nvPasswordArea);
  Num(j, "nvSize", &p.nvSize);
  if (j.contains("designerVersion")) p.designerVersion = j.at("designerVersion").get<std::string>();
  if (j.contains("links"))
    for (const json& l : j.at("links")) p.links.push_back(LinkFrom(l));
  if (j.contains("embedded"))
    for (const json& e : j.at("embedded")) {
      OnlyKeys(e, "embedded", {"name", "text", "hex"});
      EmbeddedFile f;
      Text(e, "name", &f.name);
      if (e.contains("text")) {
        const std::string t = e.at("text").get<std::string>();
        f.data.assign(t.begin(), t.end());
      }
      if (e.contains("hex")) f.data = ByteList(e.at("hex"), "embedded");
      p.embedded.push_back(std::move(f));
    }
  if (j.contains("trailer")) {
    const json& t = j.at("trailer");
    OnlyKeys(t, "trailer", {"flags", "kept", "kept24"});
    Trailer tr;
    if (t.contains("flags")) tr.data = ByteList(t.at("flags"), "trailer flags");
    Num(t, "kept", &tr.kept);
    Fixed(t, "kept24", &tr.kept24);
    p.trailer = tr;
  }
  if (j.contains("extension")) p.extension = ByteList(j.at("extension"), "extension");
  if (j.contains("growBytes")) {
    uint32_t g = 0;
    Num(j, "growBytes", &g);
    p.growBytes = g;
  }
  if (j.contains("areas"))
    for (const json& a : j.at("areas")) {
      OnlyKeys(a, "area", {"name", "hex"});
      p.areas.push_back({a.at("name").get<std::string>(), a.contains("hex") ? ByteList(a.at("hex"), "area") : std::vector<uint8_t>{}});
    }
  if (j.contains("recordWords"))
    for (auto it = j.at("recordWords").begin(); it != j.at("recordWords").end(); ++it)
      p.recordWords[static_cast<uint32_t>(std::stoul(it.key(), nullptr, 0))] = it.value().get<uint32_t>();
  Num(j, "mask", &p.mask);
  if (j.contains("builtinFonts")) {
    if (!j.at("builtinFonts").is_boolean()) Fail("builtinFonts", "expected true or false");
    if (j.at("builtinFonts").get<bool>()) AddBuiltinFonts(p);
  }
  GlyphTables patterns;
  if (j.contains("glyphFonts")) {
    std::vector<GlyphFont> fonts;
    for (const json& g : j.at("glyphFonts")) {
      // chars lists the characters; range adds every code from its first to its last, ranges
      // several such [first, last] pairs.
      OnlyKeys(g, "glyph font", {"id", "font", "size", "chars", "range", "ranges", "overlap"});
      GlyphFont f;
      Num(g, "id", &f.id);
      Num(g, "size", &f.pixelSize);
      Num(g, "overlap", &f.overlap);
      if (!g.contains("font") || !g.at("font").is_string()) Fail("glyph font", "expected the font's file");
      f.fontPath = g.at("font").get<std::string>();
      Text(g, "chars", &f.chars);
      CodeRanges(g, "glyph font range", "expected [first, last] codes", 0, &f.chars);
      fonts.push_back(std::move(f));
    }
    patterns = RenderGlyphPatterns(fonts);
    AddGlyphPatterns(p, patterns);
  }
  for (const char* key : {"texts", "labels", "objectLabels", "pictureRecords", "shapes", "pictures", "colourArrays"})
    if (j.contains(key)) {
      AddTextLibraries(p, patterns, LibrariesFrom(j));
      break;
    }
  // The pinyin list: a list file on the host, or the candidates of a few syllables by spelling.
  std::vector<PinyinSyllable> pinyin;
  if (j.contains("pinyinList")) {
    const json& l = j.at("pinyinList");
    if (l.is_string()) {
      pinyin = ReadPinyinList(l.get<std::string>());
    } else if (l.is_object()) {
      std::vector<PinyinSyllable> given;
      for (auto it = l.begin(); it != l.end(); ++it) {
        if (!it.value().is_string()) Fail("pinyinList", "expected the candidates as a text");
        given.push_back({it.key(), plat::Utf8ToUtf16(it.value().get<std::string>())});
      }
      pinyin = PinyinListFromSpellings(given);
    } else {
      Fail("pinyinList", "expected the list's file or the candidates by spelling");
    }
  }
  if (j.contains("projectFonts")) AddProjectFonts(p, ProjectFontsFrom(j.at("projectFonts"), pinyin));
  // The double-byte tables of code page 936 and the pinyin block.
  if (j.contains("dbcsTables")) {
    if (!j.at("dbcsTables").is_boolean()) Fail("dbcsTables", "expected true or false");
    if (j.at("dbcsTables").get<bool>()) AddDbcsBlocks(p);
  }
  if (j.contains("pinyinList")) AddPinyinBlock(p, BuildPinyinBlock(pinyin));
  // The radar charts' sine and cosine tables.
  if (j.contains("radarTables")) {
    if (!j.at("radarTables").is_boolean()) Fail("radarTables", "expected true or false");
    if (j.at("radarTables").get<bool>()) AddRadarTables(p);
  }
  // The linear barcode and QR code tables the barcode objects encode with.
  if (j.contains("barcodeTables")) {
    if (!j.at("barcodeTables").is_boolean()) Fail("barcodeTables", "expected true or false");
    if (j.at("barcodeTables").get<bool>()) {
      AddBarcodeTables(p);
      AddQrTables(p);
    }
  }
  return p;
}

namespace {

// A G-code editor's configuration (type 83) from its description.
// Its per-language font table ("fonts") follows the record, and offset 80 gets the table's place.
std::vector<uint8_t> GCodeEditorFrom(const json& j, std::vector<std::pair<size_t, size_t>>* self) {
  OnlyKeys(j, "gcodeEditor", {"rect", "textArea", "headerY", "headerHeight", "rowHeight", "caretMargin", "textInset",
                              "fixedColumns", "startColumn", "objectIndex", "flags", "link", "frame", "frameExtra",
                              "gridColour", "lineNoText", "lineNoBack", "lineNoHeaderText", "lineNoHeaderBack",
                              "fontTable", "fonts", "noFrame", "condIndex", "columns", "formats"});
  GCodeEditorDesc d;
  std::array<int32_t, 4> rect{}, area{};
  std::copy(std::begin(d.rect), std::end(d.rect), rect.begin());
  std::copy(std::begin(d.textArea), std::end(d.textArea), area.begin());
  Fixed(j, "rect", &rect);
  Fixed(j, "textArea", &area);
  std::copy(rect.begin(), rect.end(), d.rect);
  std::copy(area.begin(), area.end(), d.textArea);
  std::array<uint32_t, 3> frame{};
  Fixed(j, "frame", &frame);
  std::copy(frame.begin(), frame.end(), d.frame);
  Num(j, "headerY", &d.headerY);
  Num(j, "headerHeight", &d.headerHeight);
  Num(j, "rowHeight", &d.rowHeight);
  Num(j, "caretMargin", &d.caretMargin);
  Num(j, "textInset", &d.textInset);
  Num(j, "fixedColumns", &d.fixedColumns);
  Num(j, "startColumn", &d.startColumn);
  Num(j, "objectIndex", &d.objectIndex);
  Num(j, "flags", &d.flags);
  Num(j, "link", &d.link);
  Num(j, "frameExtra", &d.frameExtra);
  Num(j, "gridColour", &d.gridColour);
  Num(j, "lineNoText", &d.lineNoText);
  Num(j, "lineNoBack", &d.lineNoBack);
  Num(j, "lineNoHeaderText", &d.lineNoHeaderText);
  Num(j, "lineNoHeaderBack", &d.lineNoHeaderBack);
  Num(j, "fontTable", &d.fontTable);
  Num(j, "noFrame", &d.noFrame);
  Num(j, "condIndex", &d.condIndex);
  if (j.contains("columns"))
    for (const json& c : j.at("columns")) {
      OnlyKeys(c, "gcode column", {"x", "width", "format", "headerText"});
      GCodeColumnDef col;
      Num(c, "x", &col.x);
      Num(c, "width", &col.width);
      Num(c, "format", &col.format);
      Num(c, "headerText", &col.headerTextId);
      d.columns.push_back(col);
    }
  if (j.contains("formats"))
    for (const json& f : j.at("formats")) {
      OnlyKeys(f, "gcode format", {"address", "signed", "ranged", "integerDigits", "fractionDigits", "largest",
                                   "smallest", "headerText", "headerBack", "valueText", "cellBack"});
      GCodeFormatDef fm;
      std::u16string address;
      Text(f, "address", &address);
      for (char16_t ch : address) fm.address.push_back(char(ch));
      if (f.contains("signed")) fm.signedValue = f.at("signed").get<bool>();
      if (f.contains("ranged")) fm.ranged = f.at("ranged").get<bool>();
      Num(f, "integerDigits", &fm.integerDigits);
      Num(f, "fractionDigits", &fm.fractionDigits);
      Num(f, "largest", &fm.largest);
      Num(f, "smallest", &fm.smallest);
      Num(f, "headerText", &fm.headerText);
      Num(f, "headerBack", &fm.headerBack);
      Num(f, "valueText", &fm.valueText);
      Num(f, "cellBack", &fm.cellBack);
      d.formats.push_back(fm);
    }
  std::vector<uint8_t> c = BuildGCodeEditorConfig(d);
  if (j.contains("fonts")) {
    std::vector<uint16_t> fonts;
    for (const json& f : j.at("fonts")) fonts.push_back(f.get<uint16_t>());
    const size_t at = c.size();
    c.resize(at + 2 * fonts.size(), 0);
    for (size_t k = 0; k < fonts.size(); ++k) std::memcpy(&c[at + 2 * k], &fonts[k], 2);
    if (!fonts.empty()) self->push_back({80, at});
  }
  return c;
}

// A scroll bar's configuration (type 20) from its description.
std::vector<uint8_t> ScrollBarFrom(const json& j) {
  OnlyKeys(j, "scrollBar", {"rect", "thumbColour", "background", "boundIndex", "ownIndex", "visibility", "vertical",
                            "trackLength"});
  ScrollBarDesc d;
  std::array<int32_t, 4> rect{};
  std::copy(std::begin(d.rect), std::end(d.rect), rect.begin());
  Fixed(j, "rect", &rect);
  std::copy(rect.begin(), rect.end(), d.rect);
  Num(j, "thumbColour", &d.thumbColour);
  Num(j, "background", &d.background);
  Num(j, "boundIndex", &d.boundIndex);
  Num(j, "ownIndex", &d.ownIndex);
  Num(j, "visibility", &d.visibility);
  if (j.contains("vertical")) d.vertical = j.at("vertical").get<bool>();
  Num(j, "trackLength", &d.trackLength);
  return BuildScrollBarConfig(d);
}

// A scale record (the time axis or a value scale) of a history object.
ScaleRecDef ScaleFrom(const json& j) {
  OnlyKeys(j, "scale", {"rect", "colour", "orientation", "flags", "majors", "minors", "placement", "high", "low",
                        "labelBox", "labelHeight", "labelWidth"});
  ScaleRecDef s;
  Fixed(j, "rect", &s.rect);
  Num(j, "colour", &s.colour);
  Num(j, "orientation", &s.orientation);
  Num(j, "flags", &s.flags);
  Num(j, "majors", &s.majors);
  Num(j, "minors", &s.minors);
  Num(j, "placement", &s.placement);
  Num(j, "high", &s.high);
  Num(j, "low", &s.low);
  Num(j, "labelBox", &s.labelBox);
  Num(j, "labelHeight", &s.labelHeight);
  Num(j, "labelWidth", &s.labelWidth);
  return s;
}

// A trend graph's configuration (type 52) from its description.
std::vector<uint8_t> TrendGraphFrom(const json& j) {
  OnlyKeys(j, "trendGraph",
           {"rect", "inner", "plot", "frame", "frameColour", "backColour", "plotColour", "gridH", "gridV",
            "readoutTimeFormat", "dataLogId", "flags", "cursorOutDesc", "axisLabelFormat", "scaleCount", "noFrame",
            "dayMode", "penFont", "span", "timeAxis", "left", "right", "axisLength", "valueLength", "tenthsAt",
            "pxPerSec", "condIndex", "objectIndex", "triggerKind", "recSize", "cursorColour", "penMask",
            "readoutDateFormat", "readoutFont", "readoutColour", "readoutBox", "pxPerSample", "limitType",
            "limitLength", "limitStyle", "limitWidth", "limitColour1", "limitColour2", "filterDesc", "triggerDesc",
            "limitLow", "limitHigh", "profilePoints", "pens"});
  TrendGraphDesc d;
  Fixed(j, "rect", &d.rect);
  Fixed(j, "inner", &d.inner);
  Fixed(j, "plot", &d.plot);
  Fixed(j, "readoutBox", &d.readoutBox);
  Num(j, "frame", &d.frame);
  Num(j, "frameColour", &d.frameColour);
  Num(j, "backColour", &d.backColour);
  Num(j, "plotColour", &d.plotColour);
  Num(j, "gridH", &d.gridH);
  Num(j, "gridV", &d.gridV);
  Num(j, "readoutTimeFormat", &d.readoutTimeFormat);
  Num(j, "dataLogId", &d.dataLogId);
  Num(j, "flags", &d.flags);
  Num(j, "cursorOutDesc", &d.cursorOutDesc);
  Num(j, "axisLabelFormat", &d.axisLabelFormat);
  Num(j, "scaleCount", &d.scaleCount);
  Num(j, "noFrame", &d.noFrame);
  Num(j, "dayMode", &d.dayMode);
  Num(j, "penFont", &d.penFont);
  Num(j, "span", &d.span);
  if (j.contains("timeAxis")) d.timeAxis = ScaleFrom(j.at("timeAxis"));
  for (const char* side : {"left", "right"}) {
    if (!j.contains(side)) continue;
    if (!j.at(side).is_array() || j.at(side).size() > 5) Fail(side, "expected at most 5 scales");
    auto& to = side[0] == 'l' ? d.left : d.right;
    for (size_t i = 0; i < j.at(side).size(); ++i) to[i] = ScaleFrom(j.at(side)[i]);
  }
  Num(j, "axisLength", &d.axisLength);
  Num(j, "valueLength", &d.valueLength);
  Num(j, "tenthsAt", &d.tenthsAt);
  if (j.contains("pxPerSec")) {
    if (!j.at("pxPerSec").is_number()) Fail("pxPerSec", "expected a number");
    d.pxPerSec = j.at("pxPerSec").get<float>();
  }
  Num(j, "condIndex", &d.condIndex);
  Num(j, "objectIndex", &d.objectIndex);
  Num(j, "triggerKind", &d.triggerKind);
  Num(j, "recSize", &d.recSize);
  Num(j, "cursorColour", &d.cursorColour);
  Num(j, "penMask", &d.penMask);
  Num(j, "readoutDateFormat", &d.readoutDateFormat);
  Num(j, "readoutFont", &d.readoutFont);
  Num(j, "readoutColour", &d.readoutColour);
  Num(j, "pxPerSample", &d.pxPerSample);
  Num(j, "limitType", &d.limitType);
  Num(j, "limitLength", &d.limitLength);
  Num(j, "limitStyle", &d.limitStyle);
  Num(j, "limitWidth", &d.limitWidth);
  Num(j, "limitColour1", &d.limitColour1);
  Num(j, "limitColour2", &d.limitColour2);
  Num(j, "filterDesc", &d.filterDesc);
  Num(j, "triggerDesc", &d.triggerDesc);
  Num(j, "limitLow", &d.limitLow);
  Num(j, "limitHigh", &d.limitHigh);
  Num(j, "profilePoints", &d.profilePoints);
  if (j.contains("pens"))
    for (const json& p : j.at("pens")) {
      OnlyKeys(p, "trend pen", {"rangeLow", "rangeHigh", "colour", "channel", "fieldOffset", "lineStyle", "dataType",
                                "readoutKind", "rangeFromDevices", "lineWidth", "fill", "readoutBox", "readoutText",
                                "fillPattern", "fillColour", "fillBack"});
      TrendPenDef pen;
      Num(p, "rangeLow", &pen.rangeLow);
      Num(p, "rangeHigh", &pen.rangeHigh);
      Num(p, "colour", &pen.colour);
      Num(p, "channel", &pen.channel);
      Num(p, "fieldOffset", &pen.fieldOffset);
      Num(p, "lineStyle", &pen.lineStyle);
      Num(p, "dataType", &pen.dataType);
      Num(p, "readoutKind", &pen.readoutKind);
      Num(p, "rangeFromDevices", &pen.rangeFromDevices);
      Num(p, "lineWidth", &pen.lineWidth);
      Num(p, "fill", &pen.fill);
      Fixed(p, "readoutBox", &pen.readoutBox);
      Fixed(p, "readoutText", &pen.readoutText);
      Num(p, "fillPattern", &pen.fillPattern);
      Num(p, "fillColour", &pen.fillColour);
      Num(p, "fillBack", &pen.fillBack);
      d.pens.push_back(pen);
    }
  if (d.pens.size() > 16) Fail("pens", "at most 16 pens");
  return BuildTrendGraphConfig(d);
}

// Objects by name: bit button, bit lamp and the clock displays from their Parts' fields.
ObjAddress ObjAddressFrom(const json& j, std::string_view where) {
  OnlyKeys(j, where, {"link", "devType", "address", "bit", "count", "station", "action"});
  ObjAddress a;
  Num(j, "action", &a.action);
  Num(j, "station", &a.station);
  Num(j, "link", &a.link);
  Num(j, "devType", &a.devType);
  Num(j, "address", &a.address);
  Num(j, "bit", &a.bit);
  Num(j, "count", &a.count);
  return a;
}

std::optional<ObjAddress> OptAddressFrom(const json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  return ObjAddressFrom(j.at(key), key);
}

VisibilityDef VisibilityFrom(const json& j) {
  OnlyKeys(j, "visibility", {"value", "security", "level", "bitTest", "bit", "address"});
  VisibilityDef v;
  Num(j, "value", &v.value);
  Num(j, "security", &v.security);
  Num(j, "level", &v.level);
  Num(j, "bitTest", &v.bitTest);
  Num(j, "bit", &v.bit);
  v.address = OptAddressFrom(j, "address");
  return v;
}

EnableDef EnableFrom(const json& j) {
  OnlyKeys(j, "enable", {"needs", "value", "level", "bitTest", "bit", "address"});
  EnableDef e;
  Num(j, "needs", &e.needs);
  Num(j, "value", &e.value);
  Num(j, "level", &e.level);
  Num(j, "bitTest", &e.bitTest);
  Num(j, "bit", &e.bit);
  e.address = OptAddressFrom(j, "address");
  return e;
}

std::optional<std::array<int32_t, 4>> OptRect(const json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  std::array<int32_t, 4> r{};
  Fixed(j, key, &r);
  return r;
}

ObjFrameBlock FrameBlockFrom(const json& j) {
  ObjFrameBlock f;
  f.appearance = OptRect(j, "appearance");
  Fixed(j, "frame", &f.words);
  return f;
}

EngineObject BitButtonFrom(const json& j, bool hotkey) {
  OnlyKeys(j, "bitButton", {"rect", "touchRect", "appearance", "frame", "options", "mode", "holdTime", "confirmKind",
                            "timeCode", "actionWidth", "actionBit", "stackFlags", "shownBit", "bitKind", "loginLevel",
                            "address", "shapes", "macros", "label", "writeAction", "writeActionWidth",
                            "writeActionBit", "visibility", "enable", "key"});
  BitButtonDesc d;
  d.hotkey = hotkey;
  Fixed(j, "rect", &d.rect);
  d.touch = OptRect(j, "touchRect");
  d.frame = FrameBlockFrom(j);
  Num(j, "options", &d.options);
  Num(j, "mode", &d.mode);
  Num(j, "holdTime", &d.holdTime);
  Num(j, "confirmKind", &d.confirmKind);
  Num(j, "timeCode", &d.timeCode);
  Num(j, "actionWidth", &d.actionWidth);
  Num(j, "actionBit", &d.actionBit);
  Num(j, "stackFlags", &d.stackFlags);
  Num(j, "shownBit", &d.shownBit);
  Num(j, "bitKind", &d.bitKind);
  Num(j, "loginLevel", &d.loginLevel);
  if (!j.contains("address")) Fail("bitButton", "expected the address of its bit");
  d.address = ObjAddressFrom(j.at("address"), "bitButton address");
  Fixed(j, "shapes", &d.shapes);
  Fixed(j, "macros", &d.macros);
  Num(j, "label", &d.label);
  d.writeAction = OptAddressFrom(j, "writeAction");
  Num(j, "writeActionWidth", &d.writeActionWidth);
  Num(j, "writeActionBit", &d.writeActionBit);
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = EnableFrom(j.at("enable"));
  if (j.contains("key")) {
    uint16_t key = 0;
    Num(j, "key", &key);
    d.key = key;
  }
  return BitButtonObject(d);
}

EngineObject MacroNumericEntryFrom(const json& j) {
  OnlyKeys(j, "macroNumericEntry", {"rect", "textRect", "frameWords", "format", "colourC", "colourD", "align",
                                    "confirmMode", "flags", "outConv", "inConv", "colourMode", "textWidth",
                                    "idleTimeout", "inputEnabled", "loginLevel", "label", "keypadScreen", "low",
                                    "high", "outMacro", "inMacro", "outMask", "inMask", "outKind", "inKind",
                                    "outTypes", "inTypes", "outParams", "inParams", "address", "position",
                                    "colourLimits", "colours", "visibility", "enable"});
  for (const char* key : {"visibility", "enable"})
    if (j.contains(key) && !j.at(key).is_object()) Fail(key, "expected the record's fields");
  MacroNumericEntryDesc d;
  Fixed(j, "rect", &d.rect), Fixed(j, "textRect", &d.textRect), Fixed(j, "frameWords", &d.frameWords);
  Fixed(j, "format", &d.format), Fixed(j, "outTypes", &d.outTypes), Fixed(j, "inTypes", &d.inTypes);
  Num(j, "colourC", &d.colourC), Num(j, "colourD", &d.colourD), Num(j, "align", &d.align);
  Num(j, "confirmMode", &d.confirmMode), Num(j, "flags", &d.flags), Num(j, "outConv", &d.outConv);
  Num(j, "inConv", &d.inConv), Num(j, "colourMode", &d.colourMode), Num(j, "textWidth", &d.textWidth);
  Num(j, "idleTimeout", &d.idleTimeout), Num(j, "inputEnabled", &d.inputEnabled), Num(j, "loginLevel", &d.loginLevel);
  Num(j, "label", &d.label), Num(j, "keypadScreen", &d.keypadScreen), Num(j, "low", &d.low), Num(j, "high", &d.high);
  Num(j, "outMacro", &d.outMacro), Num(j, "inMacro", &d.inMacro), Num(j, "outMask", &d.outMask);
  Num(j, "inMask", &d.inMask), Num(j, "outKind", &d.outKind), Num(j, "inKind", &d.inKind);
  if (!j.contains("address")) Fail("macroNumericEntry", "expected the address of its value");
  d.address = ObjAddressFrom(j.at("address"), "macroNumericEntry address");
  d.position = OptAddressFrom(j, "position");
  d.colourLimits = OptAddressFrom(j, "colourLimits");
  for (const char* key : {"outParams", "inParams"})
    if (j.contains(key))
      for (const json& a : j.at(key)) (key[0] == 'o' ? d.outParams : d.inParams).push_back(ObjAddressFrom(a, key));
  if (j.contains("colours"))
    for (const json& e : j.at("colours")) {
      OnlyKeys(e, "colour", {"threshold", "pending", "idle", "blink"});
      MacroNumericEntryDesc::Colour c;
      Num(e, "threshold", &c.threshold), Num(e, "pending", &c.pending), Num(e, "idle", &c.idle);
      Num(e, "blink", &c.blink);
      d.colours.push_back(c);
    }
  return MacroNumericEntryObject(d);
}

EngineObject SliderFrom(const json& j) {
  OnlyKeys(j, "slider", {"rect", "appearance", "frame", "track", "background", "knobColour", "knobFill", "direction",
                         "dataType", "rangeFlags", "options", "low", "high", "label", "travel", "scale", "noticeType",
                         "noticeOperand", "address", "range", "notice", "visibility", "enable"});
  SliderDesc d;
  Fixed(j, "rect", &d.rect);
  d.frame = FrameBlockFrom(j);
  Fixed(j, "track", &d.track);
  Num(j, "background", &d.background);
  Num(j, "knobColour", &d.knobColour);
  Num(j, "knobFill", &d.knobFill);
  Num(j, "direction", &d.direction);
  Num(j, "dataType", &d.dataType);
  Num(j, "rangeFlags", &d.rangeFlags);
  Num(j, "options", &d.options);
  Num(j, "low", &d.low);
  Num(j, "high", &d.high);
  Num(j, "label", &d.label);
  Num(j, "travel", &d.travel);
  if (j.contains("scale")) d.scale = ScaleRecordFrom(j.at("scale"));
  Num(j, "noticeType", &d.noticeType);
  Num(j, "noticeOperand", &d.noticeOperand);
  if (!j.contains("address")) Fail("slider", "expected the address of its value");
  d.address = ObjAddressFrom(j.at("address"), "slider address");
  d.range = OptAddressFrom(j, "range");
  d.notice = OptAddressFrom(j, "notice");
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = EnableFrom(j.at("enable"));
  return SliderObject(d);
}

EngineObject BitLampFrom(const json& j) {
  OnlyKeys(j, "bitLamp", {"rect", "appearance", "frame", "bitKind", "bit", "options", "address", "shapes", "label",
                          "visibility"});
  BitLampDesc d;
  Fixed(j, "rect", &d.rect);
  d.frame = FrameBlockFrom(j);
  Num(j, "bitKind", &d.bitKind);
  Num(j, "bit", &d.bit);
  Num(j, "options", &d.options);
  if (!j.contains("address")) Fail("bitLamp", "expected the address of its bit");
  d.address = ObjAddressFrom(j.at("address"), "bitLamp address");
  Fixed(j, "shapes", &d.shapes);
  Num(j, "label", &d.label);
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  return BitLampObject(d);
}

template <typename T>
std::vector<T> NumVector(const json& j, const char* key) {
  std::vector<T> out;
  if (!j.contains(key)) return out;
  if (!j.at(key).is_array()) Fail(key, "expected a list");
  for (const json& v : j.at(key)) out.push_back(static_cast<T>(v.get<int64_t>()));
  return out;
}

EngineObject WordButtonFrom(const json& j, bool hotkey) {
  OnlyKeys(j, "wordButton", {"rect", "appearance", "frame", "mode", "holdTime", "confirmKind", "options", "format",
                             "value", "limit", "address", "repeatInterval", "repeatDelay", "shape", "label",
                             "loginLevel", "macro", "keypadScreen", "text", "textLength", "entryIndex",
                             "writeAction", "writeActionWidth", "writeActionBit", "deviceLimit", "visibility",
                             "enable", "key"});
  WordButtonDesc d;
  d.hotkey = hotkey;
  Fixed(j, "rect", &d.rect);
  d.frame = FrameBlockFrom(j);
  Num(j, "mode", &d.mode);
  Num(j, "holdTime", &d.holdTime);
  Num(j, "confirmKind", &d.confirmKind);
  Num(j, "options", &d.options);
  Fixed(j, "format", &d.format);
  Num(j, "value", &d.value);
  Num(j, "limit", &d.limit);
  if (!j.contains("address")) Fail("wordButton", "expected the address it writes");
  d.address = ObjAddressFrom(j.at("address"), "wordButton address");
  Num(j, "repeatInterval", &d.repeatInterval);
  Num(j, "repeatDelay", &d.repeatDelay);
  Num(j, "shape", &d.shape);
  Num(j, "label", &d.label);
  Num(j, "loginLevel", &d.loginLevel);
  Num(j, "macro", &d.macro);
  Num(j, "keypadScreen", &d.keypadScreen);
  if (j.contains("text")) d.text = j.at("text").get<std::string>();
  Num(j, "textLength", &d.textLength);
  Num(j, "entryIndex", &d.entryIndex);
  d.writeAction = OptAddressFrom(j, "writeAction");
  Num(j, "writeActionWidth", &d.writeActionWidth);
  Num(j, "writeActionBit", &d.writeActionBit);
  d.deviceLimit = OptAddressFrom(j, "deviceLimit");
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = EnableFrom(j.at("enable"));
  if (j.contains("key")) {
    uint16_t key = 0;
    Num(j, "key", &key);
    d.key = key;
  }
  return WordButtonObject(d);
}

EngineObject WordLampFrom(const json& j) {
  OnlyKeys(j, "wordLamp", {"rect", "appearance", "frame", "options", "dataType", "kind", "address", "shapes",
                           "values", "label", "visibility"});
  WordLampDesc d;
  Fixed(j, "rect", &d.rect);
  d.frame = FrameBlockFrom(j);
  Num(j, "options", &d.options);
  Num(j, "dataType", &d.dataType);
  Num(j, "kind", &d.kind);
  if (!j.contains("address")) Fail("wordLamp", "expected the address of its value");
  d.address = ObjAddressFrom(j.at("address"), "wordLamp address");
  d.shapes = NumVector<uint32_t>(j, "shapes");
  d.values = NumVector<uint32_t>(j, "values");
  Num(j, "label", &d.label);
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  return WordLampObject(d);
}

// One action: {"bit": {...}}, {"word": {...}}, {"screen": {...}}, {"function": {...}} or {"wait": ms}.
MultiAction MultiActionItemFrom(const json& j) {
  OnlyKeys(j, "action", {"bit", "word", "screen", "function", "wait"});
  MultiAction a;
  if (j.contains("bit")) {
    const json& b = j.at("bit");
    OnlyKeys(b, "bit action", {"mode", "timeCode", "width", "bit", "address"});
    a.kind = 21;
    Num(b, "mode", &a.mode);
    Num(b, "timeCode", &a.timeCode);
    Num(b, "width", &a.width);
    Num(b, "bit", &a.bit);
    if (!b.contains("address")) Fail("bit action", "expected the address of its bit");
    a.address = ObjAddressFrom(b.at("address"), "bit action address");
  } else if (j.contains("word")) {
    const json& w = j.at("word");
    OnlyKeys(w, "word action", {"mode", "format", "value", "limit", "address"});
    a.kind = 23;
    Num(w, "mode", &a.mode);
    Fixed(w, "format", &a.format);
    Num(w, "value", &a.value);
    Num(w, "limit", &a.limit);
    if (!w.contains("address")) Fail("word action", "expected the address it writes");
    a.address = ObjAddressFrom(w.at("address"), "word action address");
  } else if (j.contains("screen")) {
    const json& s = j.at("screen");
    OnlyKeys(s, "screen action", {"kind", "target"});
    a.kind = 25;
    Num(s, "kind", &a.mode);
    Num(s, "target", &a.target);
  } else if (j.contains("function")) {
    const json& f = j.at("function");
    OnlyKeys(f, "function action", {"code", "param"});
    a.kind = 26;
    Num(f, "code", &a.mode);
    Num(f, "param", &a.value);
  } else if (j.contains("wait")) {
    a.kind = 101;
    Num(j, "wait", &a.waitMs);
  }
  return a;
}

EngineObject MultiActionFrom(const json& j) {
  OnlyKeys(j, "multiActionButton", {"rect", "touchRect", "appearance", "frame", "dataType", "holdTime",
                                    "confirmKind", "loginLevel", "bitKind", "bit", "options", "label", "state",
                                    "shapes", "lists", "writeAction", "writeActionWidth", "writeActionBit",
                                    "visibility", "enable"});
  MultiActionDesc d;
  Fixed(j, "rect", &d.rect);
  d.touch = OptRect(j, "touchRect");
  d.frame = FrameBlockFrom(j);
  Num(j, "dataType", &d.dataType);
  Num(j, "holdTime", &d.holdTime);
  Num(j, "confirmKind", &d.confirmKind);
  Num(j, "loginLevel", &d.loginLevel);
  Num(j, "bitKind", &d.bitKind);
  Num(j, "bit", &d.bit);
  Num(j, "options", &d.options);
  Num(j, "label", &d.label);
  d.state = OptAddressFrom(j, "state");
  d.shapes = NumVector<uint32_t>(j, "shapes");
  if (j.contains("lists"))
    for (const json& l : j.at("lists")) {
      std::vector<MultiAction> list;
      for (const json& a : l) list.push_back(MultiActionItemFrom(a));
      d.lists.push_back(std::move(list));
    }
  d.writeAction = OptAddressFrom(j, "writeAction");
  Num(j, "writeActionWidth", &d.writeActionWidth);
  Num(j, "writeActionBit", &d.writeActionBit);
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = EnableFrom(j.at("enable"));
  return MultiActionObject(d);
}

EngineObject ClockDisplayFrom(const json& j, bool date) {
  OnlyKeys(j, date ? "dateDisplay" : "timeDisplay", {"rect", "frame", "background", "colour", "textWidth", "format",
                                                     "font", "align", "flags", "source", "logger", "textRect"});
  ClockDisplayDesc d;
  d.date = date;
  Fixed(j, "rect", &d.rect);
  Fixed(j, "frame", &d.frame);
  Num(j, "background", &d.background);
  Num(j, "colour", &d.colour);
  Num(j, "textWidth", &d.textWidth);
  Num(j, "format", &d.format);
  Num(j, "font", &d.font);
  Num(j, "align", &d.align);
  Num(j, "flags", &d.flags);
  Num(j, "source", &d.source);
  Num(j, "logger", &d.logger);
  d.textRect = OptRect(j, "textRect");
  return ClockDisplayObject(d);
}

EngineObject DayOfWeekFrom(const json& j) {
  OnlyKeys(j, "dayOfWeekDisplay", {"rect", "frame", "flags", "shapes"});
  DayOfWeekDesc d;
  Fixed(j, "rect", &d.rect);
  Fixed(j, "frame", &d.frame);
  Num(j, "flags", &d.flags);
  Fixed(j, "shapes", &d.shapes);
  return DayOfWeekObject(d);
}

EngineObject BarcodeFrom(const json& j) {
  OnlyKeys(j, "barcode", {"rect", "symbolRect", "textBufLen", "moduleBufLen", "qrMaxChars", "qrLogo", "kind",
                          "symbology", "label", "shape", "text", "access", "visibility"});
  BarcodeObjDesc d;
  Fixed(j, "rect", &d.rect);
  d.symbolRect = OptRect(j, "symbolRect");
  Num(j, "textBufLen", &d.textBufLen);
  Num(j, "moduleBufLen", &d.moduleBufLen);
  Num(j, "qrMaxChars", &d.qrMaxChars);
  Num(j, "qrLogo", &d.qrLogo);
  Num(j, "kind", &d.kind);
  Num(j, "symbology", &d.symbology);
  Num(j, "label", &d.label);
  Num(j, "shape", &d.shape);
  Num(j, "access", &d.access);
  if (!j.contains("text")) Fail("barcode", "expected the address of its text");
  d.text = ObjAddressFrom(j.at("text"), "barcode text");
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  return BarcodeObject(d);
}

RecipeSelectorObjDesc RecipeSelectorDescFrom(const json& j, bool popup) {
  if (popup)
    OnlyKeys(j, "recipeSelector popupList", {"rect", "frame", "textRect", "frameStyle", "sorted", "font", "colourA",
                                             "colourB", "lineHeight", "slotWidth", "upButtons", "downButtons", "bar",
                                             "barBackground", "barThumbColour"});
  else
    OnlyKeys(j, "recipeSelector", {"rect", "frame", "textRect", "frameStyle", "button", "buttonStyle", "buttonFill",
                                   "nameTop", "sorted", "mode", "flags", "block", "memBlock", "logKind", "tableFont",
                                   "glyphFont", "field", "slotWidth", "items", "font", "colourA", "colourB",
                                   "lineHeight", "current", "visibility", "enable", "popupList"});
  RecipeSelectorObjDesc d;
  Fixed(j, "rect", &d.rect);
  d.frame = OptRect(j, "frame");
  d.textRect = OptRect(j, "textRect");
  Fixed(j, "frameStyle", &d.frameStyle);
  Fixed(j, "button", &d.button);
  Fixed(j, "buttonStyle", &d.buttonStyle);
  Num(j, "buttonFill", &d.buttonFill);
  Num(j, "nameTop", &d.nameTop);
  Num(j, "sorted", &d.sorted);
  Num(j, "mode", &d.mode);
  Num(j, "flags", &d.flags);
  Num(j, "block", &d.block);
  if (j.contains("memBlock")) {
    uint16_t b = 0;
    Num(j, "memBlock", &b);
    d.memBlock = b;
  }
  Num(j, "logKind", &d.logKind);
  Num(j, "tableFont", &d.tableFont);
  Num(j, "glyphFont", &d.glyphFont);
  Num(j, "field", &d.field);
  Num(j, "slotWidth", &d.slotWidth);
  Num(j, "items", &d.items);
  Num(j, "font", &d.font);
  Num(j, "colourA", &d.colourA);
  Num(j, "colourB", &d.colourB);
  Num(j, "lineHeight", &d.lineHeight);
  if (popup) return d;
  if (!j.contains("current")) Fail("recipeSelector", "expected the address of the block's current record");
  d.current = ObjAddressFrom(j.at("current"), "recipeSelector current");
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = EnableFrom(j.at("enable"));
  if (j.contains("popupList")) {
    const json& l = j.at("popupList");
    d.popupList.push_back(RecipeSelectorDescFrom(l, true));
    const auto take = [&](const char* key) { return l.contains(key) ? &l.at(key) : nullptr; };
    d.popupControls = PopupControlsFrom(take("upButtons"), take("downButtons"), take("bar"), take("barBackground"),
                                        take("barThumbColour"));
  }
  return d;
}

EngineObject RecipeSelectorFrom(const json& j) { return RecipeSelectorObject(RecipeSelectorDescFrom(j, false)); }

// A tab's macro: an offset, or the name of one of the screen's macros.
void TabMacroFrom(const json& j, const char* key, uint32_t* offset, std::string* name) {
  if (!j.contains(key)) return;
  if (j.at(key).is_string())
    *name = j.at(key).get<std::string>();
  else
    Num(j, key, offset);
}

TabControlDesc TabControlFrom(const json& j) {
  OnlyKeys(j, "tabControl", {"rect", "border", "strip", "page", "style", "colour1", "colour2", "highFill",
                             "highLabel", "options", "tabs"});
  TabControlDesc d;
  Fixed(j, "rect", &d.rect);
  d.border = OptRect(j, "border");
  d.strip = OptRect(j, "strip");
  d.page = OptRect(j, "page");
  Num(j, "style", &d.style);
  Num(j, "colour1", &d.colour1);
  Num(j, "colour2", &d.colour2);
  Num(j, "highFill", &d.highFill);
  Num(j, "highLabel", &d.highLabel);
  Num(j, "options", &d.options);
  if (j.contains("tabs"))
    for (const json& t : j.at("tabs")) {
      OnlyKeys(t, "tab", {"rect", "shape", "enter", "background", "leave", "bkgParam", "backKind", "sizeWord",
                          "backRec"});
      TabDesc tab;
      Fixed(t, "rect", &tab.rect);
      Num(t, "shape", &tab.shape);
      TabMacroFrom(t, "enter", &tab.enterMacro, &tab.enterName);
      TabMacroFrom(t, "background", &tab.bkgMacro, &tab.bkgName);
      TabMacroFrom(t, "leave", &tab.leaveMacro, &tab.leaveName);
      Num(t, "bkgParam", &tab.bkgParam);
      Num(t, "backKind", &tab.backKind);
      Num(t, "sizeWord", &tab.sizeWord);
      Fixed(t, "backRec", &tab.backRec);
      d.tabs.push_back(tab);
    }
  return d;
}

EngineObject PathViewFrom(const json& j) {
  OnlyKeys(j, "pathView", {"view", "frame", "frameWords", "options", "radius", "background", "crossColour", "slot",
                           "loadKind", "loadBit", "clearKind", "clearBit", "actionType", "actionOperand", "block",
                           "point", "loadAddress", "clearAddress", "writeAction", "visibility", "enable"});
  PathViewDesc d;
  Fixed(j, "view", &d.view);
  d.frame = OptRect(j, "frame");
  Fixed(j, "frameWords", &d.frameWords);
  Num(j, "options", &d.options);
  Num(j, "radius", &d.radius);
  Num(j, "background", &d.background);
  Num(j, "crossColour", &d.crossColour);
  Num(j, "slot", &d.slot);
  Num(j, "loadKind", &d.loadKind);
  Num(j, "loadBit", &d.loadBit);
  Num(j, "clearKind", &d.clearKind);
  Num(j, "clearBit", &d.clearBit);
  Num(j, "actionType", &d.actionType);
  Num(j, "actionOperand", &d.actionOperand);
  for (const char* k : {"block", "point", "loadAddress", "clearAddress"})
    if (!j.contains(k)) Fail("pathView", std::string("expected its ") + k);
  d.block = ObjAddressFrom(j.at("block"), "pathView block");
  d.point = ObjAddressFrom(j.at("point"), "pathView point");
  d.loadAddress = ObjAddressFrom(j.at("loadAddress"), "pathView loadAddress");
  d.clearAddress = ObjAddressFrom(j.at("clearAddress"), "pathView clearAddress");
  d.writeAction = OptAddressFrom(j, "writeAction");
  if (j.contains("visibility")) d.visibility = VisibilityFrom(j.at("visibility"));
  if (j.contains("enable")) d.enable = EnableFrom(j.at("enable"));
  return PathViewObject(d);
}

EngineObject EngineObjectFrom(const json& j) {
  OnlyKeys(j, "object", {"type", "flags", "config", "gcodeEditor", "scrollBar", "trendGraph", "stateOffset",
                         "parent", "page", "line", "polyline", "rectangle", "circle", "ellipse", "polygon",
                         "picture", "staticPicture", "arc", "pie", "text", "table", "frameBox", "animatedPicture",
                         "numericDisplay", "numericEntry", "bitButton", "bitButtonHotkey", "bitLamp", "timeDisplay",
                         "dateDisplay", "dayOfWeekDisplay", "barcode", "keypadKey", "screenButton", "indirectWindow",
                         "barGraph", "arcBar", "scale", "dynCircle", "dynRectangle", "dynLine", "dynPicture",
                         "flowPicture", "messageDisplay", "scrollButtons", "slider", "valueRead",
                         "meter", "lightRing", "toggleSwitch", "multiStateSwitch", "optionList",
                         "optionListHotkey", "radioButtons", "wordButton", "wordButtonHotkey", "wordLamp",
                         "multiActionButton", "funcKeyFile", "funcKey", "funcKeyHotkey", "xyPlot", "lineChart", "macroNumericEntry",
                         "recipeSelector", "pictureViewer", "hostedView", "recipeTable", "tabControl", "pathView", "histDataTable", "recTabDisplay", "radarChart", "histGraph", "histSlider",
                         "textDisplay", "textEntry", "dataLogTable", "opLogTable", "ctrlGraph", "gcodeEditor2",
                         "editorKeys", "stationTable", "userList", "alarmDisplay"});
  EngineObject o;
  if (j.contains("bitButton")) o = BitButtonFrom(j.at("bitButton"), false);
  if (j.contains("bitButtonHotkey")) o = BitButtonFrom(j.at("bitButtonHotkey"), true);
  if (j.contains("bitLamp")) o = BitLampFrom(j.at("bitLamp"));
  if (j.contains("timeDisplay")) o = ClockDisplayFrom(j.at("timeDisplay"), false);
  if (j.contains("dateDisplay")) o = ClockDisplayFrom(j.at("dateDisplay"), true);
  if (j.contains("dayOfWeekDisplay")) o = DayOfWeekFrom(j.at("dayOfWeekDisplay"));
  if (j.contains("barcode")) o = BarcodeFrom(j.at("barcode"));
  if (j.contains("recipeSelector")) o = RecipeSelectorFrom(j.at("recipeSelector"));
  if (j.contains("pictureViewer")) o = PictureViewerFrom(j.at("pictureViewer"));
  if (j.contains("hostedView")) o = HostedViewFrom(j.at("hostedView"));
  if (j.contains("recipeTable")) o = RecipeTableFrom(j.at("recipeTable"), ObjAddressFrom);
  if (j.contains("recTabDisplay")) o = RecTabDisplayFrom(j.at("recTabDisplay"));
  if (j.contains("messageDisplay")) o = MessageDisplayFrom(j.at("messageDisplay"));
  if (j.contains("slider")) o = SliderFrom(j.at("slider"));
  if (j.contains("meter")) o = MeterFrom(j.at("meter"));
  if (j.contains("lightRing")) o = LightRingFrom(j.at("lightRing"));
  if (j.contains("xyPlot")) o = XYPlotFrom(j.at("xyPlot"));
  if (j.contains("lineChart")) o = LineChartFrom(j.at("lineChart"));
  if (const std::string_view k = ChoiceObjectKeyOf(j); !k.empty()) o = ChoiceObjectFrom(k, j.at(std::string(k)));
  if (j.contains("wordButton")) o = WordButtonFrom(j.at("wordButton"), false);
  if (j.contains("wordButtonHotkey")) o = WordButtonFrom(j.at("wordButtonHotkey"), true);
  if (j.contains("wordLamp")) o = WordLampFrom(j.at("wordLamp"));
  if (j.contains("multiActionButton")) o = MultiActionFrom(j.at("multiActionButton"));
  if (j.contains("funcKeyFile")) o = FuncKeyFrom(j.at("funcKeyFile"), false, {ObjAddressFrom, VisibilityFrom, EnableFrom});
  if (j.contains("funcKey")) o = FuncKeyFrom(j.at("funcKey"), false, {ObjAddressFrom, VisibilityFrom, EnableFrom});
  if (j.contains("funcKeyHotkey"))
    o = FuncKeyFrom(j.at("funcKeyHotkey"), true, {ObjAddressFrom, VisibilityFrom, EnableFrom});
  if (j.contains("macroNumericEntry")) o = MacroNumericEntryFrom(j.at("macroNumericEntry"));
  if (j.contains("tabControl")) o = TabControlObject(TabControlFrom(j.at("tabControl")));
  if (j.contains("pathView")) o = PathViewFrom(j.at("pathView"));
  if (j.contains("histDataTable")) o = HistDataTableFrom(j.at("histDataTable"), ObjAddressFrom);
  if (j.contains("radarChart")) o = RadarChartFrom(j.at("radarChart"));
  if (j.contains("histGraph")) o = HistGraphFrom(j.at("histGraph"), ObjAddressFrom);
  if (j.contains("histSlider")) o = HistSliderFrom(j.at("histSlider"), ObjAddressFrom);
  if (j.contains("textDisplay")) o = TextDisplayFrom(j.at("textDisplay"), ObjAddressFrom, VisibilityFrom);
  if (j.contains("textEntry")) o = TextEntryFrom(j.at("textEntry"), ObjAddressFrom, VisibilityFrom, EnableFrom);
  if (j.contains("dataLogTable")) o = DataLogTableFrom(j.at("dataLogTable"));
  if (j.contains("opLogTable")) o = OpLogTableFrom(j.at("opLogTable"));
  if (j.contains("ctrlGraph")) o = CtrlGraphFrom(j.at("ctrlGraph"));
  if (j.contains("gcodeEditor2")) o = GCodeEditor2From(j.at("gcodeEditor2"), VisibilityFrom);
  if (j.contains("editorKeys")) o = EditorKeysFrom(j.at("editorKeys"));
  if (j.contains("stationTable")) o = StationTableFrom(j.at("stationTable"), VisibilityFrom);
  if (j.contains("alarmDisplay")) o = AlarmDisplayFrom(j.at("alarmDisplay"));
  if (j.contains("userList")) o = UserListFrom(j.at("userList"), ObjAddressFrom, VisibilityFrom, EnableFrom);
  Num(j, "type", &o.type);
  Num(j, "flags", &o.flags);
  if (j.contains("config")) o.config = ByteList(j.at("config"), "object config");
  if (j.contains("gcodeEditor")) {
    o.config = GCodeEditorFrom(j.at("gcodeEditor"), &o.selfTexts);
    o.needs.timer = true;  // the caret's first show and its blink come with the ticks
  }
  if (j.contains("scrollBar")) o.config = ScrollBarFrom(j.at("scrollBar"));
  if (j.contains("trendGraph")) o.config = TrendGraphFrom(j.at("trendGraph"));
  if (const std::string_view k = ShapeObjectKeyOf(j); !k.empty()) {
    o.config = ShapeObjectConfigFrom(k, j.at(std::string(k)));
    if (!j.contains("type")) o.type = ShapeObjectType(k);
  }
  if (j.contains("numericDisplay")) o.config = NumericDisplayConfigFrom(j.at("numericDisplay"));
  if (j.contains("numericEntry")) o.config = NumericEntryConfigFrom(j.at("numericEntry"));
  if (j.contains("numericEntry")) o.needs = NumericEntryNeedsFrom(j.at("numericEntry"));
  if (j.contains("keypadKey")) o.config = KeypadKeyConfigFrom(j.at("keypadKey"));
  if (j.contains("screenButton")) o.config = ScreenButtonConfigFrom(j.at("screenButton"));
  if (j.contains("screenButton")) o.needs = ScreenButtonNeedsFrom(j.at("screenButton"));
  if (j.contains("indirectWindow")) o.config = IndirectWindowConfigFrom(j.at("indirectWindow"));
  if (j.contains("scrollButtons")) o.config = ScrollButtonsConfigFrom(j.at("scrollButtons")), o.type = j.value("type", uint16_t(28));
  if (const std::string_view k = GaugeObjectKeyOf(j); !k.empty()) {
    const json& g = j.at(std::string(k));
    o.config = GaugeObjectConfigFrom(k, g);
    if (!j.contains("type")) o.type = GaugeObjectType(k);
    for (const GaugeRead& r : GaugeObjectReads(k))
      if (g.contains(r.key)) {
        const ObjAddress a = ObjAddressFrom(g.at(r.key), r.key);
        o.needs.reads.push_back({a, r.event, ReadBytes(a)});
      }
  }
  if (const std::string_view k = DynObjectKeyOf(j); !k.empty()) o = DynObjectFrom(k, j.at(std::string(k)), OptAddressFrom(j.at(std::string(k)), "address"));
  // Visibility and enable records given by their fields, and the numeric objects' limit and
  // format reads (events 11 high, 12 low, 26 the dynamic format).
  struct RecordPlace { const char* key; size_t visibilityAt, enableAt; bool numeric; };
  for (const RecordPlace& r : {RecordPlace{"numericDisplay", 126, 0, true}, RecordPlace{"numericEntry", 132, 130, true},
                               RecordPlace{"screenButton", 68, 66, false}, RecordPlace{"keypadKey", 56, 0, false},
                               RecordPlace{"indirectWindow", 24, 0, false}, RecordPlace{"scrollButtons", 38, 0, false},
                               RecordPlace{"macroNumericEntry", 112, 110, false}}) {
    if (!j.contains(r.key)) continue;
    const json& x = j.at(r.key);
    if (x.contains("visibility") && x.at("visibility").is_object())
      NeedVisibility(o.needs, r.visibilityAt, VisibilityFrom(x.at("visibility")));
    if (r.enableAt && x.contains("enable") && x.at("enable").is_object())
      NeedEnable(o.needs, r.enableAt, EnableFrom(x.at("enable")));
    if (!r.numeric) continue;
    for (const auto& [key, event] : {std::pair{"highAddress", 11}, std::pair{"lowAddress", 12}, std::pair{"formatAddress", 26}})
      if (x.contains(key)) {
        const ObjAddress a = ObjAddressFrom(x.at(key), key);
        o.needs.reads.push_back({a, uint16_t(event), ReadBytes(a)});
      }
  }
  // A read that keeps an object's value live (event 1), for types whose builder has no address.
  if (j.contains("valueRead")) {
    const ObjAddress a = ObjAddressFrom(j.at("valueRead"), "valueRead");
    o.needs.reads.push_back({a, 1, ReadBytes(a)});
  }
  Num(j, "stateOffset", &o.stateOffset);
  Num(j, "parent", &o.parent);
  Num(j, "page", &o.page);
  return o;
}

template <typename T>
void NumList(const json& j, const char* key, std::vector<T>* out) {
  if (!j.contains(key)) return;
  if (!j.at(key).is_array()) Fail(key, "expected a list");
  for (const json& v : j.at(key)) {
    if (!v.is_number_integer()) Fail(key, "expected integers");
    out->push_back(static_cast<T>(v.get<int64_t>()));
  }
}

// Object macros named rather than given as offsets into the screen's macro code: where each
// object type keeps them (a list field's items one after another).
struct MacroField { const char* object; const char* field; size_t at; };
constexpr MacroField kMacroFields[] = {
    {"bitButton", "macros", 88},  {"bitButtonHotkey", "macros", 88}, {"toggleSwitch", "macros", 80},
    {"indirectWindow", "openMacro", 32}, {"indirectWindow", "bkgMacro", 36}, {"indirectWindow", "closeMacro", 40},
    {"keypadKey", "macro", 44}, {"numericEntry", "command", 140}};
struct NamedMacro { size_t at; std::string name; };

// The object with its macro names taken out (0 in their place), and where they go.
json WithoutMacroNames(const json& object, std::vector<NamedMacro>* named) {
  json o = object;
  for (const MacroField& f : kMacroFields) {
    if (!o.contains(f.object) || !o.at(f.object).is_object() || !o.at(f.object).contains(f.field)) continue;
    json& v = o[f.object][f.field];
    if (v.is_string()) {
      named->push_back({f.at, v.get<std::string>()});
      v = 0;
    } else if (v.is_array()) {
      for (size_t k = 0; k < v.size(); ++k)
        if (v[k].is_string()) {
          if (!v[k].get<std::string>().empty()) named->push_back({f.at + 4 * k, v[k].get<std::string>()});
          v[k] = 0;
        }
    }
  }
  return o;
}

void PlaceObjectMacros(std::vector<uint8_t>& config, const std::vector<NamedMacro>& named,
                       const std::map<std::string, uint32_t>& macros) {
  for (const NamedMacro& m : named) {
    const auto it = macros.find(m.name);
    if (it == macros.end()) Fail("object macro", "no screen macro \"" + m.name + "\"");
    if (m.at + 4 > config.size()) Fail("object macro", "no room for \"" + m.name + "\"");
    PutField(config, m.at, it->second);
  }
}

EngineScreen EngineScreenFrom(const json& j) {
  MacroBlock block;
  OnlyKeys(j, "screen", {"number", "kind", "width", "height", "x", "y", "areaSize", "objects", "eventBindings",
                         "timerObjs", "alarmObjs", "focusEnabled", "firstFocus", "title", "titleFlags", "backKind",
                         "backColour", "noCascade", "openMacro", "closeMacro", "cycleMacro", "hotkeys", "macros",
                         "subMacros", "cyclePeriod", "captureRect", "buttonBar", "visibilityRecords", "enableRecords"});
  EngineScreen s;
  Num(j, "number", &s.number);
  Num(j, "kind", &s.kind);
  Num(j, "width", &s.width);
  Num(j, "height", &s.height);
  Num(j, "x", &s.x);
  Num(j, "y", &s.y);
  Num(j, "areaSize", &s.areaSize);
  Num(j, "focusEnabled", &s.focusEnabled);
  Num(j, "firstFocus", &s.firstFocus);
  Num(j, "title", &s.title);
  Num(j, "titleFlags", &s.titleFlags);
  Num(j, "backKind", &s.backKind);
  Num(j, "noCascade", &s.noCascade);
  Num(j, "openMacro", &s.openMacro);
  Num(j, "closeMacro", &s.closeMacro);
  Num(j, "cycleMacro", &s.cycleMacro);
  Num(j, "cyclePeriod", &s.cyclePeriod);
  // An object macro written out in place (a list of commands) joins the screen's macros under a
  // name of its own, and the object names it.
  json objects = j.value("objects", json::array());
  json screenMacros = j.value("macros", json::object());
  for (size_t k = 0; k < objects.size(); ++k)
    for (const MacroField& f : kMacroFields) {
      json& o = objects[k];
      if (!o.contains(f.object) || !o.at(f.object).is_object() || !o.at(f.object).contains(f.field)) continue;
      json& v = o[f.object][f.field];
      if (!v.is_array() || v.empty() || !v.front().is_object()) continue;
      const std::string name = "object " + std::to_string(k) + " " + f.field;
      if (screenMacros.contains(name)) Fail("macros", "\"" + name + "\" is the name of an object's own macro");
      screenMacros[name] = v;
      v = name;
    }
  // The screen's macros by name ("open", "close", "cycle" are its own) and its sub-macros.
  if (j.contains("macros") || !screenMacros.empty() || j.contains("subMacros")) {
    const auto macros = McrListsFromJson(screenMacros);
    const auto subs = j.contains("subMacros") ? McrListsFromJson(j.at("subMacros")) : std::map<std::string, McrList>{};
    block = BuildMacroBlock(macros, subs);
    SetScreenMacros(s, block);
  }
  if (j.contains("captureRect")) {
    const json& c = j.at("captureRect");
    if (!c.is_array() || c.size() != 4) Fail("captureRect", "expected left, top, width and height");
    for (size_t k = 0; k < 4; ++k) s.captureRect[k] = c[k].get<int32_t>();
  } else {
    s.captureRect = {0, 0, int32_t(s.width), int32_t(s.height)};  // a capture takes the whole screen
  }
  uint16_t back = uint16_t(s.backRec[2] | s.backRec[3] << 8);
  Num(j, "backColour", &back);
  s.backRec[2] = uint8_t(back & 0xFF);
  s.backRec[3] = uint8_t(back >> 8);
  // The screen's own visibility and enable records by their fields, which objects name by index
  // (from 1); an object naming a record with a control address reads that address itself.
  std::vector<VisibilityDef> shown;
  std::vector<EnableDef> enabled;
  if (j.contains("visibilityRecords"))
    for (const json& v : j.at("visibilityRecords")) shown.push_back(VisibilityFrom(v));
  if (j.contains("enableRecords"))
    for (const json& v : j.at("enableRecords")) enabled.push_back(EnableFrom(v));
  if (!shown.empty()) s.condRecs.push_back({});
  for (const VisibilityDef& v : shown) s.condRecs.push_back(VisibilityRecord(v));
  if (!enabled.empty()) s.enableConds.push_back({});
  for (const EnableDef& e : enabled) s.enableConds.push_back(EnableRecord(e));
  const auto namedRecordAddress = [](const json& part, const char* key, const auto& records) -> std::optional<ObjAddress> {
    if (!part.is_object() || !part.contains(key) || !part.at(key).is_number_unsigned()) return std::nullopt;
    const uint64_t index = part.at(key).get<uint64_t>();
    if (index == 0 || index > records.size()) return std::nullopt;
    return records[index - 1].address;
  };
  for (const json& given : objects) {
    std::vector<NamedMacro> named;
    const json o = WithoutMacroNames(given, &named);
    s.objects.push_back(EngineObjectFrom(o));
    for (const auto& [key, part] : o.items()) {
      if (const auto a = namedRecordAddress(part, "visibility", shown)) s.objects.back().needs.reads.push_back({*a, 5, ReadBytes(*a)});
      if (const auto a = namedRecordAddress(part, "enable", enabled)) s.objects.back().needs.reads.push_back({*a, 4, ReadBytes(*a)});
    }
    PlaceObjectMacros(s.objects.back().config, named, block.macros);
    if (o.contains("tabControl"))
      PlaceTabMacros(s.objects.back().config, TabControlFrom(o.at("tabControl")).tabs, block.macros);
    if (o.contains("screenButton")) PlaceScreenButtonMacro(s.objects.back().config, o.at("screenButton"), block.macros);
  }
  // Event bindings as [key A, key B, entry index].
  if (j.contains("eventBindings"))
    for (const json& b : j.at("eventBindings")) {
      if (!b.is_array() || b.size() != 3) Fail("eventBindings", "expected [key A, key B, entry]");
      s.eventBindings.push_back({static_cast<uint16_t>(b[0].get<int>() | b[1].get<int>() << 8), b[2].get<uint16_t>()});
    }
  NumList(j, "timerObjs", &s.timerObjs);
  NumList(j, "alarmObjs", &s.alarmObjs);
  // Hotkeys as [key code, entry index].
  if (j.contains("hotkeys"))
    for (const json& b : j.at("hotkeys")) {
      if (!b.is_array() || b.size() != 2) Fail("hotkeys", "expected [key code, entry]");
      s.hotkeys.push_back({b[0].get<uint16_t>(), b[1].get<uint16_t>()});
    }
  return s;
}

AlarmLogDef AlarmLogFrom(const json& j) {
  OnlyKeys(j, "alarmLog", {"capacity", "bitAlarms", "wordAlarms", "dataWords", "header", "records", "bitCounts",
                           "wordCounts", "exportPeriod", "stampKind", "exportFormat", "exportName"});
  AlarmLogDef a;
  Num(j, "capacity", &a.capacity);
  Num(j, "bitAlarms", &a.bitAlarms);
  Num(j, "wordAlarms", &a.wordAlarms);
  Num(j, "dataWords", &a.dataWords);
  Num(j, "header", &a.header);
  Num(j, "records", &a.records);
  Num(j, "bitCounts", &a.bitCounts);
  Num(j, "wordCounts", &a.wordCounts);
  Num(j, "exportPeriod", &a.exportPeriod);
  Num(j, "stampKind", &a.stampKind);
  Num(j, "exportFormat", &a.exportFormat);
  Num(j, "exportName", &a.exportName);
  return a;
}

AlarmAddr AlarmAddrFrom(const json& j, std::string_view where) {
  OnlyKeys(j, where, {"link", "devType", "address", "count"});
  AlarmAddr a;
  Num(j, "link", &a.link);
  Num(j, "devType", &a.devType);
  Num(j, "address", &a.address);
  Num(j, "count", &a.count);
  return a;
}

std::vector<std::u16string> TextList(const json& j, const char* key) {
  std::vector<std::u16string> out;
  if (!j.contains(key)) return out;
  if (!j.at(key).is_array()) Fail(key, "expected a list of texts");
  for (const json& t : j.at(key)) {
    if (!t.is_string()) Fail(key, "expected texts");
    out.push_back(plat::Utf8ToUtf16(t.get<std::string>()));
  }
  return out;
}

// "alarms": {"bitGroups", "wordGroups", "bits", "words", "sounds", "levelColours", "options", "dataArea",
// "banner"}.

// "sounds": [{"id", "value", "data": [bytes]}], the project's sound table.
std::vector<AlarmSoundDesc> SoundsFrom(const json& j) {
  std::vector<AlarmSoundDesc> out;
  if (j.contains("sounds"))
    for (const json& x : j.at("sounds")) {
      OnlyKeys(x, "sounds", {"id", "value", "data"});
      AlarmSoundDesc a;
      Num(x, "id", &a.id);
      Num(x, "value", &a.value);
      if (x.contains("data")) a.data = ByteList(x.at("data"), "data");
      out.push_back(a);
    }
  return out;
}

// "links": [{"config33", "config36", "enabled", "holdTime", "flags37", "stationTable",
// "stationConfigs": bytes, "protocolTable": bytes, "stations": [{"station", "byte", "ipv4",
// "number1", "number2", "value"}]}], one per project link.
std::vector<EngineLink> EngineLinksFrom(const json& j) {
  std::vector<EngineLink> out;
  if (!j.contains("links")) return out;
  for (const json& x : j.at("links")) {
    OnlyKeys(x, "link", {"config33", "config36", "enabled", "holdTime", "flags37", "stationTable", "stationConfigs",
                         "protocolTable", "stations"});
    EngineLink l;
    Num(x, "config33", &l.config33);
    Num(x, "config36", &l.config36);
    if (x.contains("enabled")) {
      if (!x.at("enabled").is_boolean()) Fail("enabled", "expected true or false");
      l.enabled = x.at("enabled").get<bool>();
    }
    Num(x, "holdTime", &l.holdTime);
    Num(x, "flags37", &l.extraFlags37);
    if (x.contains("stationTable")) {
      uint32_t at = 0;
      Num(x, "stationTable", &at);
      l.stationTable = at;
    }
    if (x.contains("stationConfigs")) l.stationConfigs = ByteList(x.at("stationConfigs"), "stationConfigs");
    if (x.contains("protocolTable")) l.protocolTable = ByteList(x.at("protocolTable"), "protocolTable");
    if (x.contains("stations"))
      for (const json& st : x.at("stations")) {
        OnlyKeys(st, "station", {"station", "byte", "ipv4", "number1", "number2", "value"});
        EngineStation e;
        Num(st, "station", &e.station);
        Num(st, "byte", &e.byte);
        Num(st, "ipv4", &e.ipv4);
        Num(st, "number1", &e.number1);
        Num(st, "number2", &e.number2);
        Num(st, "value", &e.value);
        l.stations.push_back(e);
      }
    out.push_back(std::move(l));
  }
  return out;
}

AlarmScanDesc AlarmScanFrom(const json& j) {
  OnlyKeys(j, "alarms", {"bitGroups", "wordGroups", "bits", "words", "sounds", "levelColours", "options", "dataArea",
                         "bitCategories", "wordCategories", "textOrder", "banner"});
  AlarmScanDesc s;
  Num(j, "options", &s.options);
  // The banner: an alarm display's keys ("alarmDisplay"), its rectangles in display pixels.
  if (j.contains("banner")) s.banner = AlarmDisplayDescFrom(j.at("banner"), "alarms banner", &s.bannerTables);
  NumList(j, "bitCategories", &s.bitCategories);
  NumList(j, "wordCategories", &s.wordCategories);
  if (j.contains("textOrder"))
    for (const json& t : j.at("textOrder")) {
      // [kind, alarm]: the alarm whose text takes this place.
      if (!t.is_array() || t.size() != 2) Fail("textOrder", "expected [kind, alarm] pairs");
      s.textOrder.emplace_back(t[0].get<uint8_t>(), t[1].get<uint16_t>());
    }
  Num(j, "dataArea", &s.dataArea);
  if (j.contains("levelColours")) {
    std::vector<uint16_t> c;
    NumList(j, "levelColours", &c);
    if (c.size() > 8) Fail("levelColours", "at most 8");
    std::copy(c.begin(), c.end(), s.levelColours.begin());
  }
  for (auto [key, list] : {std::pair{"bitGroups", &s.bitGroups}, std::pair{"wordGroups", &s.wordGroups}})
    if (j.contains(key))
      for (const json& g : j.at(key)) {
        OnlyKeys(g, key, {"mode", "category", "firstByte", "options", "interval", "size", "read", "dataWords",
                          "dataLabels", "dataMulti", "blocks", "dataFormats"});
        AlarmGroupDesc a;
        Num(g, "mode", &a.mode);
        Num(g, "category", &a.category);
        Num(g, "firstByte", &a.firstByte);
        Num(g, "options", &a.options);
        Num(g, "interval", &a.interval);
        Num(g, "size", &a.size);
        if (g.contains("read")) a.read = AlarmAddrFrom(g.at("read"), "read");
        if (g.contains("dataWords"))
          for (const json& d : g.at("dataWords")) a.dataWords.push_back(AlarmAddrFrom(d, "dataWords"));
        if (g.contains("dataLabels"))
          for (const json& l : g.at("dataLabels")) a.dataLabels.push_back(TextList(json{{"l", l}}, "l"));
        if (g.contains("dataMulti")) a.dataMulti = g.at("dataMulti").get<bool>();
        NumList(g, "blocks", &a.blocks);
        if (g.contains("dataFormats"))
          for (const json& d : g.at("dataFormats")) {
            OnlyKeys(d, "dataFormats", {"scale", "gain", "offset", "format"});
            AlarmDataFormat f;
            Num(d, "scale", &f.scale);
            if (d.contains("gain")) f.gain = d.at("gain").get<float>();
            if (d.contains("offset")) f.offset = d.at("offset").get<float>();
            std::vector<uint8_t> fmt;
            NumList(d, "format", &fmt);
            if (fmt.size() > 8) Fail("format", "at most 8 bytes");
            std::copy(fmt.begin(), fmt.end(), f.format.begin());
            a.dataFormats.push_back(f);
          }
        list->push_back(a);
      }
  for (auto [key, list] : {std::pair{"bits", &s.bits}, std::pair{"words", &s.words}})
    if (j.contains(key))
      for (const json& x : j.at(key)) {
        OnlyKeys(x, key, {"level", "group", "flags", "bit", "screen", "sound", "repeat", "param", "wantsData", "ack",
                          "read", "texts", "type", "compare", "shared", "offset", "limit", "release", "id",
                          "relatedScreen"});
        AlarmDesc a;
        Num(x, "level", &a.level);
        Num(x, "group", &a.group);
        Num(x, "flags", &a.flags);
        Num(x, "bit", &a.bit);
        Num(x, "screen", &a.screen);
        Num(x, "sound", &a.sound);
        Num(x, "repeat", &a.repeat);
        Num(x, "param", &a.param);
        Num(x, "type", &a.type);
        Num(x, "compare", &a.compare);
        Num(x, "shared", &a.shared);
        Num(x, "offset", &a.offset);
        Num(x, "limit", &a.limit);
        Num(x, "release", &a.release);
        Num(x, "id", &a.id);
        Num(x, "relatedScreen", &a.relatedScreen);
        if (x.contains("wantsData")) {
          const json& w = x.at("wantsData");
          a.wantsData = w.is_boolean() ? uint16_t(w.get<bool>() ? 1 : 0) : w.get<uint16_t>();
        }
        if (x.contains("ack")) a.ack = AlarmAddrFrom(x.at("ack"), "ack");
        if (x.contains("read")) a.read = AlarmAddrFrom(x.at("read"), "read");
        a.texts = TextList(x, "texts");
        list->push_back(a);
      }
  s.sounds = SoundsFrom(j);
  return s;
}

std::vector<std::u16string> TextArray(const json& j, const char* where);

OpLogDef OpLogFrom(const json& j) {
  OnlyKeys(j, "opLog", {"capacity", "options", "header", "records", "startSource", "powerOffSource", "userSource", "texts",
                        "exportPeriod", "stampKind", "exportFormat", "exportName"});
  OpLogDef o;
  Num(j, "capacity", &o.capacity);
  Num(j, "options", &o.options);
  Num(j, "header", &o.header);
  Num(j, "records", &o.records);
  Num(j, "startSource", &o.startSource);
  Num(j, "powerOffSource", &o.powerOffSource);
  Num(j, "userSource", &o.userSource);
  Num(j, "exportPeriod", &o.exportPeriod);
  Num(j, "stampKind", &o.stampKind);
  Num(j, "exportFormat", &o.exportFormat);
  Num(j, "exportName", &o.exportName);
  // texts: per group, per language, the texts by number ("" none).
  if (j.contains("texts"))
    for (const auto& g : j.at("texts")) {
      o.texts.emplace_back();
      for (const auto& l : g) o.texts.back().push_back(TextArray(l, "opLog texts"));
    }
  return o;
}

std::vector<std::u16string> TextArray(const json& j, const char* where) {
  std::vector<std::u16string> out;
  if (!j.is_array()) Fail(where, "expected a list of texts");
  for (const json& n : j) {
    if (!n.is_string()) Fail(where, "expected texts");
    out.push_back(plat::Utf8ToUtf16(n.get<std::string>()));
  }
  return out;
}

// {"loggerNames": [...], "recipes": [{"name", "itemNames": [[per language]...]}], "opLogTexts":
// [[per text] per language]}.
DataSrcTexts DataSrcTextsFrom(const json& j) {
  OnlyKeys(j, "dataSources", {"loggerNames", "recipes", "opLogTexts"});
  DataSrcTexts t;
  if (j.contains("loggerNames")) t.loggerNames = TextArray(j.at("loggerNames"), "loggerNames");
  if (j.contains("recipes"))
    for (const json& r : j.at("recipes")) {
      OnlyKeys(r, "dataSources recipe", {"name", "itemNames"});
      RecipeTexts x;
      Text(r, "name", &x.name);
      if (r.contains("itemNames"))
        for (const json& i : r.at("itemNames")) x.itemNames.push_back(TextArray(i, "itemNames"));
      t.recipes.push_back(x);
    }
  if (j.contains("opLogTexts"))
    for (const json& l : j.at("opLogTexts")) t.opLogTexts.push_back(TextArray(l, "opLogTexts"));
  return t;
}

// Data sets as a list of {index, kind, logger, recSize, capacity}; the others stay undefined.
void DataSetsFrom(const json& j, std::array<DataSetDefRec, 16>* out) {
  if (!j.is_array()) Fail("dataSets", "expected a list");
  for (const json& d : j) {
    OnlyKeys(d, "dataSets", {"index", "kind", "logger", "recSize", "capacity"});
    size_t index = 16;
    Num(d, "index", &index);
    if (index >= out->size()) Fail("dataSets", "index outside 0-15");
    DataSetDefRec& r = (*out)[index];
    Num(d, "kind", &r.kind);
    Num(d, "logger", &r.logger);
    Num(d, "recSize", &r.recSize);
    Num(d, "capacity", &r.capacity);
  }
}

DlAddress DlAddressFrom(const json& j, const char* where, DlAddress a) {
  OnlyKeys(j, where, {"access", "link", "devType", "address", "count"});
  Num(j, "access", &a.access);
  Num(j, "link", &a.link);
  Num(j, "devType", &a.devType);
  Num(j, "address", &a.address);
  Num(j, "count", &a.count);
  return a;
}

// {number, capacity, dataBytes, period, mode, options, ..., read, full, copy, channels}.
DataLoggerDef DataLoggerFrom(const json& j) {
  OnlyKeys(j, "dataLoggers", {"number", "capacity", "dataBytes", "macroDataMax", "period", "threshold", "exportPeriod",
                              "stampKind", "ctrlBit", "mode", "exportFormat", "options", "subAt", "macro", "read",
                              "full", "copy", "records", "readBuf", "channels", "exportName"});
  DataLoggerDef l;
  Num(j, "number", &l.number);
  Num(j, "capacity", &l.capacity);
  Num(j, "dataBytes", &l.dataBytes);
  Num(j, "macroDataMax", &l.macroDataMax);
  Num(j, "period", &l.period);
  Num(j, "threshold", &l.threshold);
  Num(j, "exportPeriod", &l.exportPeriod);
  Num(j, "stampKind", &l.stampKind);
  Num(j, "ctrlBit", &l.ctrlBit);
  Num(j, "mode", &l.mode);
  Num(j, "exportFormat", &l.exportFormat);
  Num(j, "options", &l.options);
  Num(j, "subAt", &l.subAt);
  Num(j, "macro", &l.macro);
  Num(j, "records", &l.records);
  Num(j, "readBuf", &l.readBuf);
  Num(j, "exportName", &l.exportName);
  if (j.contains("read")) l.read = DlAddressFrom(j.at("read"), "read", l.read);
  if (j.contains("full")) l.full = DlAddressFrom(j.at("full"), "full", l.full);
  if (j.contains("copy")) l.copy = DlAddressFrom(j.at("copy"), "copy", l.copy);
  if (j.contains("channels"))
    for (const json& c : j.at("channels")) {
      OnlyKeys(c, "channels", {"word", "type", "names", "most", "kind", "digits", "decimals", "scaled", "gain", "offset"});
      DlChannel ch;
      Num(c, "word", &ch.word);
      Num(c, "type", &ch.type);
      Num(c, "most", &ch.most);
      Num(c, "kind", &ch.kind);
      Num(c, "digits", &ch.digits);
      Num(c, "decimals", &ch.decimals);
      Num(c, "scaled", &ch.scaled);
      if (c.contains("gain")) ch.gain = c.at("gain").get<float>();
      if (c.contains("offset")) ch.offset = c.at("offset").get<float>();
      if (c.contains("names"))
        for (const json& n : c.at("names")) {
          if (!n.is_string()) Fail("names", "expected texts");
          ch.names.push_back(plat::Utf8ToUtf16(n.get<std::string>()));
        }
      l.channels.push_back(ch);
    }
  return l;
}

// A device address as {"link", "type", "address", "count", "access", "reply", "station"}: the
// 48-byte DevAddrDesc (access 128 read, 64 write).
std::vector<uint8_t> AddressFrom(const json& j, const char* where) {
  OnlyKeys(j, where, {"link", "type", "address", "count", "access", "reply", "station", "block", "bit", "action"});
  std::vector<uint8_t> d(48, 0);
  uint8_t access = 0x80, link = 0, reply = 0, block = 0, bit = 0, action = 0;
  uint16_t type = 0, count = 1, station = 0;
  uint32_t address = 0;
  Num(j, "access", &access);
  Num(j, "link", &link);
  Num(j, "reply", &reply);
  Num(j, "type", &type);
  Num(j, "count", &count);
  Num(j, "station", &station);
  Num(j, "address", &address);
  Num(j, "block", &block);
  Num(j, "bit", &bit);
  Num(j, "action", &action);
  d[0] = access;
  d[2] = link;
  d[3] = reply;
  std::memcpy(&d[4], &station, 2);
  std::memcpy(&d[6], &type, 2);
  std::memcpy(&d[8], &address, 4);
  d[12] = block;
  d[15] = bit;
  std::memcpy(&d[16], &count, 2);
  d[18] = action;
  return d;
}

PlcCtrlDef PlcCtrlFrom(const json& j) {
  static constexpr const char* kWords[] = {"screenWord", "dataWord",    "commandWord",  "eventWord1", "paramWord",
                                           "eventWord2", "loggerWord",  "fileNameWord", "param3Word"};
  OnlyKeys(j, "plcCtrl", {"layout", "words", "options", "mask", "copyOffset", "address", "clearAddress", "screenWord",
                          "dataWord", "commandWord", "eventWord1", "paramWord", "eventWord2", "loggerWord",
                          "fileNameWord", "param3Word"});
  PlcCtrlDef c;
  Num(j, "layout", &c.layout);
  Num(j, "words", &c.words);
  Num(j, "options", &c.options);
  Num(j, "mask", &c.mask);
  Num(j, "copyOffset", &c.copyOffset);
  if (j.contains("address")) c.address = AddressFrom(j.at("address"), "plcCtrl address");
  if (j.contains("clearAddress")) c.clearAddress = AddressFrom(j.at("clearAddress"), "plcCtrl clearAddress");
  for (size_t w = 0; w < std::size(kWords); ++w)
    if (j.contains(kWords[w])) {
      uint8_t index = 0;
      Num(j, kWords[w], &index);
      c.word[w] = index;
    }
  return c;
}

CondTriggerBlock CondTriggersFrom(const json& j) {
  OnlyKeys(j, "condTriggers", {"triggers", "reads", "ownedReads"});
  CondTriggerBlock b;
  Num(j, "ownedReads", &b.ownedReads);
  if (j.contains("triggers"))
    for (const json& t : j.at("triggers")) {
      OnlyKeys(t, "trigger", {"kind", "bitKind", "bit", "mode", "cmp1", "combine", "cmp2", "ref1", "ref2", "macro",
                              "flags", "period", "ref1Address", "ref2Address"});
      CondTriggerDef d;
      Num(t, "kind", &d.kind);
      Num(t, "bitKind", &d.bitKind);
      Num(t, "bit", &d.bit);
      Num(t, "mode", &d.mode);
      Num(t, "cmp1", &d.cmp1);
      Num(t, "combine", &d.combine);
      Num(t, "cmp2", &d.cmp2);
      Num(t, "ref1", &d.ref1);
      Num(t, "ref2", &d.ref2);
      Num(t, "macro", &d.macro);
      Num(t, "flags", &d.flags);
      Num(t, "period", &d.period);
      if (t.contains("ref1Address")) d.ref1Address = AddressFrom(t.at("ref1Address"), "ref1Address");
      if (t.contains("ref2Address")) d.ref2Address = AddressFrom(t.at("ref2Address"), "ref2Address");
      b.triggers.push_back(d);
    }
  if (j.contains("reads"))
    for (const json& r : j.at("reads")) {
      OnlyKeys(r, "read", {"address", "trigger", "dataOffset", "dist", "group", "firstSub", "subs"});
      CondTrigRead v;
      if (r.contains("address")) v.address = AddressFrom(r.at("address"), "read address");
      Num(r, "trigger", &v.trigger);
      Num(r, "dataOffset", &v.dataOffset);
      Num(r, "firstSub", &v.firstSub);
      Num(r, "subs", &v.subs);
      if (r.contains("group")) v.group = r.at("group").get<bool>();
      // Distribution entries as [trigger, bytes, image offset].
      if (r.contains("dist"))
        for (const json& d : r.at("dist")) {
          if (!d.is_array() || d.size() != 3) Fail("dist", "expected [trigger, bytes, offset]");
          v.dist.push_back({d[0].get<uint16_t>(), d[1].get<uint16_t>(), d[2].get<uint32_t>()});
        }
      b.reads.push_back(v);
    }
  return b;
}

}  // namespace

ObjAddress ObjectAddressFrom(const json& j, std::string_view where) { return ObjAddressFrom(j, where); }

std::optional<EngineParts> EnginePartsFromJson(const json& j) {
  if (!j.contains("engineParts")) return std::nullopt;
  const json& e = j.at("engineParts");
  OnlyKeys(e, "engineParts", {"storageFolder", "startScreen", "startDelay", "startLanguage", "area1", "sysArea", "index16", "screens",
                               "sysScreens", "cacheBytes", "cacheOffset", "alarmLog", "opLog", "dataSets", "area0", "area0Words",
                               "area1Words", "sysWords", "index16Count", "index32", "index32Count", "recipes",
                               "firstPicture", "stayingPicture", "alarms", "dataLoggers", "dlStates", "plcCtrl",
                               "sysRegs", "eventActions", "clockWrite", "clockRead", "condTriggers", "linkPolls", "userFlags",
                               "keyOptions", "keypadScreens", "levelNames", "setupUserName", "userTable", "mailSettings",
                               "dataSources", "recTab", "dateFormat", "timeFormat", "separator", "separatorIndex",
                               "dateColumn", "timeColumn", "pathSlots", "sounds", "poolOffset", "poolBytes",
                               "storageFolderMode", "datedFolderFormat", "baseFolder", "folderPrefix",
                               "sysExportEnable", "sysExportPeriod", "sysExportText", "buttonBar", "links"});
  EngineParts p;
  p.links = EngineLinksFrom(e);
  Num(e, "dateFormat", &p.dateFormat);
  Num(e, "timeFormat", &p.timeFormat);
  Num(e, "separator", &p.separator);
  Num(e, "separatorIndex", &p.separatorIndex);
  Num(e, "dateColumn", &p.dateColumn);
  Num(e, "timeColumn", &p.timeColumn);
  Num(e, "pathSlots", &p.pathSlots);
  p.sounds = SoundsFrom(e);
  Num(e, "userFlags", &p.userFlags);
  Num(e, "sysExportEnable", &p.sysExportEnable);
  Num(e, "sysExportPeriod", &p.sysExportPeriod);
  Num(e, "sysExportText", &p.sysExportText);
  Num(e, "keyOptions", &p.keyOptions);
  Fixed(e, "keypadScreens", &p.keypadScreens);
  Num(e, "userTable", &p.userTable);
  Num(e, "mailSettings", &p.mailSettings);
  Text(e, "setupUserName", &p.setupUserName);
  if (e.contains("levelNames")) {
    const json& n = e.at("levelNames");
    if (!n.is_array() || n.size() > 8) Fail("levelNames", "expected at most 8 texts");
    for (size_t i = 0; i < n.size(); ++i) {
      if (!n[i].is_string()) Fail("levelNames", "expected texts");
      p.levelNames[i] = plat::Utf8ToUtf16(n[i].get<std::string>());
    }
  }
  Num(e, "area0", &p.area0);
  Num(e, "area0Words", &p.area0Words);
  Num(e, "area1Words", &p.area1Words);
  Num(e, "sysWords", &p.sysWords);
  Num(e, "index16Count", &p.index16Count);
  Num(e, "index32", &p.index32);
  Num(e, "index32Count", &p.index32Count);
  if (e.contains("recipes"))
    for (const json& r : e.at("recipes")) {
      OnlyKeys(r, "recipe", {"block", "wordsPerRecord", "records", "storageKind", "dataOffset", "writeTransfer",
                             "readTransfer", "file", "writeAddress", "readAddress", "writeCount", "readCount",
                             "options", "copyWords", "writeBuffer", "readBuffer", "swapItems", "items", "fields"});
      RecipeBlock b;
      if (r.contains("writeAddress")) b.writeAddress = AddressFrom(r.at("writeAddress"), "writeAddress");
      if (r.contains("readAddress")) b.readAddress = AddressFrom(r.at("readAddress"), "readAddress");
      Num(r, "writeCount", &b.writeCount);
      Num(r, "readCount", &b.readCount);
      Num(r, "options", &b.options);
      Num(r, "copyWords", &b.copyWords);
      Num(r, "writeBuffer", &b.writeBuffer);
      Num(r, "readBuffer", &b.readBuffer);
      if (r.contains("swapItems")) b.swapItems = r.at("swapItems").get<bool>();
      // Items as [word offset, data type].
      if (r.contains("items"))
        for (const json& it : r.at("items")) {
          if (!it.is_array() || it.size() != 2) Fail("items", "expected [word offset, data type]");
          b.items.push_back({it[0].get<uint16_t>(), it[1].get<uint16_t>()});
        }
      // Field descriptors: word offset, data type, text length, input kind, scaling and limits.
      if (r.contains("fields"))
        for (const json& f : r.at("fields")) {
          OnlyKeys(f, "recipe field", {"word", "type", "length", "inputKind", "scaled", "gain", "offset", "low", "high"});
          std::array<uint8_t, 36> d{};
          uint16_t word = 0;
          uint8_t type = 0, length = 0, inputKind = 0, scaled = 0;
          float gain = 1, offset = 0;
          int32_t low = 0, high = 0;
          Num(f, "word", &word), Num(f, "type", &type), Num(f, "length", &length), Num(f, "inputKind", &inputKind);
          Num(f, "scaled", &scaled), Num(f, "low", &low), Num(f, "high", &high);
          if (f.contains("gain")) gain = f.at("gain").get<float>();
          if (f.contains("offset")) offset = f.at("offset").get<float>();
          std::memcpy(&d[4], &word, 2);
          d[6] = type, d[7] = length, d[8] = inputKind, d[11] = scaled;
          std::memcpy(&d[12], &gain, 4), std::memcpy(&d[16], &offset, 4);
          std::memcpy(&d[20], &low, 4), std::memcpy(&d[24], &high, 4);
          b.fields.push_back(d);
        }
      Num(r, "block", &b.block);
      Num(r, "wordsPerRecord", &b.wordsPerRecord);
      Num(r, "records", &b.records);
      Num(r, "storageKind", &b.storageKind);
      Num(r, "dataOffset", &b.dataOffset);
      Num(r, "file", &b.file);
      for (auto [key, flag] : {std::pair{"writeTransfer", &b.writeTransfer}, std::pair{"readTransfer", &b.readTransfer}})
        if (r.contains(key)) {
          if (!r.at(key).is_boolean()) Fail(key, "expected true or false");
          *flag = r.at(key).get<bool>();
        }
      if (b.block >= 16) Fail("block", "a recipe block is 0-15");
      p.recipes.push_back(b);
    }
  Num(e, "area1", &p.area1);
  Num(e, "sysArea", &p.sysArea);
  Num(e, "index16", &p.index16);
  Num(e, "startScreen", &p.startScreen);
  Text(e, "storageFolder", &p.storageFolder);
  Num(e, "storageFolderMode", &p.storageFolderMode);
  Num(e, "datedFolderFormat", &p.datedFolderFormat);
  Text(e, "baseFolder", &p.baseFolder);
  Text(e, "folderPrefix", &p.folderPrefix);
  Num(e, "startDelay", &p.startDelay);
  Num(e, "startLanguage", &p.startLanguage);
  Num(e, "cacheBytes", &p.cacheBytes);
  Num(e, "cacheOffset", &p.cacheOffset);
  Num(e, "poolOffset", &p.poolOffset);
  Num(e, "poolBytes", &p.poolBytes);
  // A start-up picture of one colour: {"seconds", "width", "height", "colour"}.
  for (auto [key, pic] : {std::pair{"firstPicture", &p.firstPicture}, std::pair{"stayingPicture", &p.stayingPicture}})
    if (e.contains(key)) {
      const json& pj = e.at(key);
      OnlyKeys(pj, key, {"seconds", "width", "height", "colour"});
      StartupPicture sp;
      uint16_t colour = 0;
      Num(pj, "seconds", &sp.seconds);
      Num(pj, "width", &sp.width);
      Num(pj, "height", &sp.height);
      Num(pj, "colour", &colour);
      sp.pixels.assign(size_t(sp.width) * sp.height, colour);
      *pic = sp;
    }
  for (auto [key, list] : {std::pair{"screens", &p.screens}, std::pair{"sysScreens", &p.sysScreens}})
    if (e.contains(key))
      for (const json& s : e.at(key)) list->push_back(EngineScreenFrom(s));
  if (e.contains("buttonBar")) AddButtonBar(e.at("buttonBar"), e.value("screens", json::array()), p.screens);
  if (e.contains("alarmLog")) p.alarmLog = AlarmLogFrom(e.at("alarmLog"));
  if (e.contains("alarms")) p.alarms = AlarmScanFrom(e.at("alarms"));
  if (e.contains("opLog")) p.opLog = OpLogFrom(e.at("opLog"));
  if (e.contains("dataSources")) p.dataSrc = DataSrcTextsFrom(e.at("dataSources"));
  if (e.contains("dataSets")) DataSetsFrom(e.at("dataSets"), &p.dataSets);
  Num(e, "dlStates", &p.dlStates);
  if (e.contains("dataLoggers"))
    for (const json& l : e.at("dataLoggers")) p.loggers.push_back(DataLoggerFrom(l));
  if (e.contains("plcCtrl")) p.plcCtrl = PlcCtrlFrom(e.at("plcCtrl"));
  // Status registers as {"register": n, "address": {...}}.
  if (e.contains("sysRegs"))
    for (const json& r : e.at("sysRegs")) {
      OnlyKeys(r, "sysRegs", {"register", "address"});
      size_t n = 9;
      Num(r, "register", &n);
      if (n >= p.sysRegs.size() || !r.contains("address")) Fail("sysRegs", "expected a register 0-8 and its address");
      p.sysRegs[n] = AddressFrom(r.at("address"), "sysRegs address");
    }
  if (e.contains("eventActions"))
    for (const json& a : e.at("eventActions")) {
      OnlyKeys(a, "eventActions", {"mask", "handler", "param"});
      PlcEventAction act;
      Num(a, "mask", &act.mask);
      Num(a, "handler", &act.handler);
      Num(a, "param", &act.param);
      p.eventActions.push_back(act);
    }
  for (auto [key, addr, format, extra, extraKey] :
       {std::tuple{"clockWrite", &p.clockWriteAddress, &p.clockWriteFormat, &p.clockWritePeriodic, "periodic"},
        std::tuple{"clockRead", &p.clockReadAddress, &p.clockReadFormat, &p.clockReadWait, "wait"}})
    if (e.contains(key)) {
      const json& c = e.at(key);
      OnlyKeys(c, key, {"address", "format", extraKey});
      if (!c.contains("address")) Fail(key, "expected an address");
      *addr = AddressFrom(c.at("address"), key);
      Num(c, "format", format);
      Num(c, extraKey, extra);
    }
  if (e.contains("condTriggers")) p.condTriggers = CondTriggersFrom(e.at("condTriggers"));
  if (e.contains("linkPolls"))
    for (const json& a : e.at("linkPolls")) p.linkPolls.push_back(AddressFrom(a, "linkPolls"));
  if (e.contains("recTab")) p.recTab = RecTabFromJson(e.at("recTab"), AddressFrom);
  return p;
}

}  // namespace kq3w
