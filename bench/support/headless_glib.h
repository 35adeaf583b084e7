#pragma once
// The graphics library on a headless RGB565 display in a data root of its own, for the
// benchmarks that draw: set up when made, closed and removed when destroyed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/gq_api.h"
#include "platform/display.h"
#include "platform/dll.h"

struct HeadlessGlib {
  // `strres`: the resource library the fill patterns come from (none: no patterns).
  HeadlessGlib(const std::string& name, int w, int h, plat::HMODULE strres = nullptr) {
    root = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    setenv("TAVREL_HMI_ROOT", root.c_str(), 1);
    setenv("TAVREL_HMI_DISPLAY", "headless", 1);
    unsetenv("TAVREL_HMI_SNAPSHOT");
    plat::SetDisplayMode({uint32_t(w), uint32_t(h), 16});
    colorMode_GLIB = 2;
    GlibInitArgs args{strres};
    InitDll_Glib(&args, &table);
    gqSetWnd(nullptr, 0);
    InitGlibData data{};
    data.screenWidth = w;
    data.screenHeight = h;
    gqInitGlib(&data);
  }
  ~HeadlessGlib() {
    gqDeleteDrawingModes();
    plat::CloseDisplay();
    std::filesystem::remove_all(root);
  }
  HeadlessGlib(const HeadlessGlib&) = delete;
  HeadlessGlib& operator=(const HeadlessGlib&) = delete;
  std::filesystem::path root;
  GlibFuncTable table{};
};
