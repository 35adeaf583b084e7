// kq3-write: builds a ".kq3" project file from a JSON description.
//   kq3-write description.json project.kq3
#include <cstdio>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "kq3_json.h"
#include "kq3_std_windows.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kq3-write description.json project.kq3\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "kq3-write: cannot read %s\n", argv[1]);
      return 1;
    }
    // The standard built-in windows join every project, behind the ones it gives itself.
    const nlohmann::json description = kq3w::WithStandardWindows(nlohmann::json::parse(in));
    const kq3w::Project project = kq3w::ProjectFromJson(description);
    const std::optional<kq3w::EngineParts> engine = kq3w::EnginePartsFromJson(description);
    if (!(engine ? kq3w::WriteEngineProject(project, *engine, argv[2]) : kq3w::WriteProject(project, argv[2]))) {
      std::fprintf(stderr, "kq3-write: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kq3-write: %s\n", e.what());
    return 1;
  }
  return 0;
}
