#pragma once
// The standard built-in windows the writer adds to every project with engine parts: the
// keypads', file, calculator, date, schedule, mail and user windows the engine opens by number.
// Each is one file under windows/, a window entry of "engineParts.sysScreens" with the texts,
// labels and shapes of its own under "own"; in the entry and in those lists a value "@n" under
// "title", "text", "label", "shape" or in "shapes" names the n-th (from 1) of the window's own
// texts, labels or shapes.
#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

namespace kq3w {

// The windows' files as embedded at build time, in file-name order.
std::span<const std::string_view> StandardWindowTexts();

// The description with every standard window that its "engineParts.sysScreens" lacks (by
// number) added, together with the window's own texts (in every language), labels and shapes
// appended to the project's lists. A description without engine parts comes back unchanged.
nlohmann::json WithStandardWindows(const nlohmann::json& description);

}  // namespace kq3w
