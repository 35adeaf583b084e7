#pragma once
// Field readers for the object builders that parse their own JSON sub-key: an unknown field or a
// value of the wrong shape throws std::invalid_argument naming it.
#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kq3w::jsonf {

[[noreturn]] inline void Fail(std::string_view where, std::string_view what) {
  throw std::invalid_argument("kq3 description: " + std::string(where) + ": " + std::string(what));
}

inline void Known(const nlohmann::json& j, std::string_view where, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) Fail(where, "expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (auto k : keys) known = known || it.key() == k;
    if (!known) Fail(where, "unknown field \"" + it.key() + "\"");
  }
}

template <typename T>
void Get(const nlohmann::json& j, const char* key, T* out) {
  if (j.contains(key)) *out = j.at(key).get<T>();
}

template <typename T, size_t N>
void GetList(const nlohmann::json& j, const char* key, std::array<T, N>* out) {
  if (!j.contains(key)) return;
  const nlohmann::json& a = j.at(key);
  if (!a.is_array() || a.size() != N) Fail(key, "expected " + std::to_string(N) + " numbers");
  for (size_t i = 0; i < N; ++i) (*out)[i] = a[i].get<T>();
}

inline std::optional<std::array<int32_t, 4>> OptRect(const nlohmann::json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  std::array<int32_t, 4> r{};
  GetList(j, key, &r);
  return r;
}

}  // namespace kq3w::jsonf
