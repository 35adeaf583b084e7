#pragma once
// A fresh data root for one test: $TAVREL_HMI_ROOT points at a new temporary folder that is
// removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

class TempDataRoot {
 public:
  TempDataRoot() {
    if (const char* old = getenv("TAVREL_HMI_ROOT")) old_ = old;
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    setenv("TAVREL_HMI_ROOT", path_.c_str(), 1);
  }
  ~TempDataRoot() {
    std::error_code ec;
    // Read-only entries left by a test must not stop the clean-up.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
    if (old_) setenv("TAVREL_HMI_ROOT", old_->c_str(), 1);
    else unsetenv("TAVREL_HMI_ROOT");
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};
