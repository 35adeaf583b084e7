#pragma once
// A written project whose link 1 lists 20 stations (an Ethernet link with station records,
// or a serial link), a base screen with the objects under test, the numeric keypad window and
// the special input window; drawn headless through the real library; touches go through the
// kernel's touch ring on a virtual clock. What the objects hand to the operation log is
// recorded instead of logged.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../core_render/render_env.h"
#include "kq3_obj_station.h"

struct ScrRec;

namespace svctest {

struct Logged {
  uint16_t screen, object;
  uint32_t length;
  std::vector<uint8_t> data;
};
std::vector<Logged>& LoggedOps();

constexpr uint16_t kNumericKp = 8101, kLoginKp = 8105, kSpecialKp = 8052;
constexpr uint16_t kStations = 20;

class ServiceTest : public RenderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Link 1: Ethernet with the station records (station s: address 10.0.1.s, second number 3,
  // first number 1000 + s) or a serial link; byte 37 of the link record from flags37.
  // loginObjects go on the login window; beforeOpen_ runs once the tables are built, before
  // the base screen opens.
  bool Open(std::vector<kq3w::EngineObject> objects, bool ethernet = true, uint8_t flags37 = 1,
            std::vector<kq3w::EngineObject> loginObjects = {});
  void Pen(int32_t type, int32_t x, int32_t y);
  void Tap(int32_t x, int32_t y);
  ScrRec* Base();
  template <typename T>
  T& StateOf(int index) {
    return *reinterpret_cast<T*>(ObjState(index));
  }
  uint8_t* ObjState(int index);
  const uint8_t* Cfg(int index);
  uint8_t* StationRec(uint16_t station);
  std::string dir_;
  std::function<void()> beforeOpen_;
};

}  // namespace svctest
