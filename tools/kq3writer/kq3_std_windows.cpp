// The standard built-in windows merged into a project description.
#include "kq3_std_windows.h"

#include <set>
#include <stdexcept>
#include <string>

namespace kq3w {

namespace {

using nlohmann::json;

// The font the window texts are drawn in when the project has no texts of its own.
constexpr const char* kFallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Bases {
  size_t text = 0, label = 0, shape = 0;
};

bool IsOwnRef(const json& v) { return v.is_string() && v.get<std::string>().starts_with('@'); }

// "@n" as the index it names, counted from `base`; any other value unchanged.
json Resolve(const json& v, size_t base, size_t count, const std::string& where) {
  if (!IsOwnRef(v)) return v;
  const std::string s = v.get<std::string>();
  const unsigned long n = s.find_first_not_of("0123456789", 1) == std::string::npos && s.size() > 1 ? std::stoul(s.substr(1)) : 0;
  if (n < 1 || n > count) throw std::invalid_argument("kq3 writer: standard window " + where + ": " + s + " names no own entry");
  return base + n - 1;
}

struct Counts {
  size_t texts = 0, labels = 0, shapes = 0;
};

// Every "@n" reference under the keys that name texts, labels and shapes, resolved in place.
void ResolveAll(json& j, const Bases& b, const Counts& c, const std::string& where) {
  if (j.is_array()) {
    for (json& e : j) ResolveAll(e, b, c, where);
    return;
  }
  if (!j.is_object()) return;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    json& v = it.value();
    if (IsOwnRef(v) && (k == "title" || k == "text"))
      v = Resolve(v, b.text, c.texts, where);
    else if (IsOwnRef(v) && k == "label")
      v = Resolve(v, b.label, c.labels, where);
    else if (IsOwnRef(v) && k == "shape")
      v = Resolve(v, b.shape, c.shapes, where);
    else if (k == "shapes" && v.is_array())
      for (json& s : v) s = Resolve(s, b.shape, c.shapes, where);
    else if (IsOwnRef(v))
      throw std::invalid_argument("kq3 writer: standard window " + where + ": " + k + " names no own list");
    else
      ResolveAll(v, b, c, where);
  }
}

// The project's texts, made when it has none: one language per project language, in the
// project's first glyph font, or in a font added for them.
json& ProjectTexts(json& d) {
  if (d.contains("texts")) return d.at("texts");
  if (!d.contains("glyphFonts")) d["glyphFonts"] = json::array();
  json& fonts = d.at("glyphFonts");
  unsigned id = 1;
  if (fonts.empty()) {
    fonts.push_back({{"id", id}, {"font", kFallbackFont}, {"size", 16}, {"range", {32, 126}}});
  } else {
    id = fonts.at(0).value("id", 0u);
  }
  const size_t languages = d.contains("languages") && !d.at("languages").empty() ? d.at("languages").size() : 1;
  d["texts"] = {{"font", id}, {"languages", json::array()}};
  for (size_t l = 0; l < languages; ++l) d["texts"]["languages"].push_back(json::array());
  return d.at("texts");
}

// A library list with its unused entry 0 in place.
json& ProjectList(json& d, const char* key) {
  if (!d.contains(key) || d.at(key).empty()) d[key] = json::array({json::object()});
  return d.at(key);
}

void AddWindow(json& d, json w) {
  const std::string where = std::to_string(w.value("number", 0));
  json own = w.contains("own") ? w.at("own") : json::object();
  w.erase("own");
  const json none = json::array();
  const json& texts = own.contains("texts") ? own.at("texts") : none;
  const json& labels = own.contains("labels") ? own.at("labels") : none;
  const json& shapes = own.contains("shapes") ? own.at("shapes") : none;
  const Counts c{texts.size(), labels.size(), shapes.size()};
  Bases b;
  if (!texts.empty()) {
    json& langs = ProjectTexts(d)["languages"];
    if (langs.empty()) langs.push_back(json::array());
    b.text = langs.at(0).size() + 1;  // text n is entry n - 1: index 0 is the empty text
    for (json& lang : langs) {
      if (lang.size() + 1 != b.text) throw std::invalid_argument("kq3 writer: the project's languages differ in their text counts");
      for (const json& t : texts) lang.push_back(t);
    }
  }
  if (!labels.empty()) b.label = ProjectList(d, "labels").size();
  if (!shapes.empty()) b.shape = ProjectList(d, "shapes").size();
  for (const json& l : labels) {
    json r = l;
    ResolveAll(r, b, c, where);
    d["labels"].push_back(r);
  }
  for (const json& s : shapes) {
    json r = s;
    ResolveAll(r, b, c, where);
    d["shapes"].push_back(r);
  }
  ResolveAll(w, b, c, where);
  d["engineParts"]["sysScreens"].push_back(std::move(w));
}

}  // namespace

json WithStandardWindows(const json& description) {
  if (!description.contains("engineParts")) return description;
  json d = description;
  json& e = d.at("engineParts");
  if (!e.contains("sysScreens")) e["sysScreens"] = json::array();
  std::set<unsigned> given;
  for (const json& s : e.at("sysScreens")) given.insert(s.value("number", 0u));
  for (std::string_view text : StandardWindowTexts()) {
    json w = json::parse(text);
    if (!given.insert(w.value("number", 0u)).second) continue;
    AddWindow(d, std::move(w));
  }
  return d;
}

}  // namespace kq3w
