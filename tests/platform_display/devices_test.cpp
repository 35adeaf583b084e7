// Panel devices: the FRAM image under the data root (kept byte for byte across a restart,
// refusing requests beyond its end), the buzzer with its fall-back, the back-light, the task
// bar and the device identification.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/devices.h"
#include "platform/dll.h"
#include "platform/registry.h"
#include "platform/temp_root.h"
#include "support/file_read.h"
#include "platform_display/test_env.h"

namespace {

using namespace plat;
using tavrel_test::ScopedEnv;

bool Fram(HDEVICE d, uint32_t code, uint32_t offset, void* buf, uint32_t len) {
  FramRequest r;
  r.offset = offset;
  r.buffer = buf;
  r.length = len;
  return DeviceIoControl(d, code, &r, sizeof r, nullptr, 0, nullptr);
}

uint32_t FramSize(HDEVICE d) {
  uint32_t in = 0, out = 0, got = 0;
  EXPECT_TRUE(DeviceIoControl(d, IOCTL_FRAM_GET_SIZE, &in, 4, &out, 4, &got));
  EXPECT_EQ(got, 4u);
  return out;
}


TEST(Fram, ImageSurvivesARestartByteForByte) {
  TempDataRoot root;
  ScopedEnv size("TAVREL_HMI_FRAM_SIZE", "4096");
  std::vector<uint8_t> expect(4096, 0);
  {
    // A first run of the program in its own process writes the FRAM and ends.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HDEVICE d = OpenDevice(u"FRM1:");
      if (!d || FramSize(d) != 4096) _exit(2);
      uint8_t a[300], b[7] = {1, 2, 3, 4, 5, 6, 7};
      for (int i = 0; i < 300; ++i) a[i] = uint8_t(i * 31 + 1);
      if (!Fram(d, IOCTL_FRAM_WRITE, 0, a, 300) || !Fram(d, IOCTL_FRAM_WRITE, 4089, b, 7)) _exit(3);
      _exit(CloseDevice(d) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  for (int i = 0; i < 300; ++i) expect[i] = uint8_t(i * 31 + 1);
  for (int i = 0; i < 7; ++i) expect[4089 + i] = uint8_t(i + 1);

  EXPECT_EQ(tsupport::ReadFileBytes(root.path() + "/fram.img"), expect);
  HDEVICE d = OpenDevice(u"frm1:");  // names ignore case
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> back(4096, 0xEE);
  ASSERT_TRUE(Fram(d, IOCTL_FRAM_READ, 0, back.data(), 4096));
  EXPECT_EQ(back, expect);

  // Requests beyond the end fail, leave the buffer and the image alone.
  struct Bad {
    uint32_t code, offset, length;
    bool nullBuffer;
  } bad[] = {{IOCTL_FRAM_READ, 4096, 1, false},        {IOCTL_FRAM_READ, 4090, 7, false},
             {IOCTL_FRAM_WRITE, 4095, 2, false},       {IOCTL_FRAM_WRITE, 0xFFFFFFFFu, 2, false},
             {IOCTL_FRAM_READ, 1, 0xFFFFFFFFu, false}, {IOCTL_FRAM_WRITE, 0, 16, true}};
  for (const Bad& c : bad) {
    std::vector<uint8_t> guard(32, 0x5A);
    EXPECT_FALSE(Fram(d, c.code, c.offset, c.nullBuffer ? nullptr : guard.data(), c.length)) << c.offset;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(guard, std::vector<uint8_t>(32, 0x5A));
  }
  uint32_t shortReq = 0;
  EXPECT_FALSE(DeviceIoControl(d, IOCTL_FRAM_READ, &shortReq, 4, nullptr, 0, nullptr));
  EXPECT_FALSE(DeviceIoControl(d, 0x222490, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  ASSERT_TRUE(CloseDevice(d));
  EXPECT_EQ(tsupport::ReadFileBytes(root.path() + "/fram.img"), expect);

  // Every request was recorded: offset and length for the transfers.
  bool sawRefusal = false;
  for (const DeviceRecord& r : TakeDeviceRecords())
    if (r.device == u"FRM1:" && r.code == IOCTL_FRAM_WRITE && !r.ok) sawRefusal = true;
  EXPECT_TRUE(sawRefusal);
}

TEST(Fram, SizeZeroMeansNoFram) {
  TempDataRoot root;
  ScopedEnv size("TAVREL_HMI_FRAM_SIZE", "0");
  EXPECT_EQ(OpenDevice(u"FRM1:"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/fram.img"));
}

TEST(PanelDevices, BuzzerFallsBackBacklightAndTaskBarRecordWhatTheyAreTold) {
  TempDataRoot root;
  ReloadRegistry();
  TakeDeviceRecords();
  uint32_t beep[5] = {0, 0x1001, 0, 2000, 50};
  for (bool buzzerPresent : {true, false}) {
    SetDevicePresent(u"BUZ1:", buzzerPresent);
    // As the engine's Beep does: "BUZ1:", else "WAV1:".
    HDEVICE d = OpenDevice(u"BUZ1:");
    if (!d) d = OpenDevice(u"WAV1:");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(DeviceIoControl(d, IOCTL_BUZZER_BEEP, beep, sizeof beep, nullptr, 0, nullptr));
    CloseDevice(d);
    EXPECT_EQ(GetPanelDeviceState().lastBeepDevice, buzzerPresent ? u"BUZ1:" : u"WAV1:");
  }
  SetDevicePresent(u"BUZ1:", true);
  EXPECT_EQ(GetPanelDeviceState().lastBeepMs, 50u);
  EXPECT_EQ(GetPanelDeviceState().lastBeepTone, 2000u);

  InstallPanelDevices();
  std::u16string prefix;
  ASSERT_TRUE(RegQueryString(kBacklightKey, u"Prefix", &prefix));
  HDEVICE bl = OpenDevice(prefix + u"1:");
  ASSERT_NE(bl, nullptr);
  uint32_t level = 7;
  EXPECT_TRUE(DeviceIoControl(bl, IOCTL_BACKLIGHT_OFF, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_FALSE(GetPanelDeviceState().backlightOn);
  EXPECT_TRUE(DeviceIoControl(bl, IOCTL_BACKLIGHT_LEVEL, &level, 4, nullptr, 0, nullptr));
  EXPECT_FALSE(DeviceIoControl(bl, IOCTL_BACKLIGHT_LEVEL, &level, 2, nullptr, 0, nullptr));
  EXPECT_TRUE(DeviceIoControl(bl, IOCTL_BACKLIGHT_ON, nullptr, 0, nullptr, 0, nullptr));
  CloseDevice(bl);
  EXPECT_TRUE(GetPanelDeviceState().backlightOn);
  EXPECT_EQ(GetPanelDeviceState().backlightLevel, 7u);

  EXPECT_TRUE(TaskBarExists());
  EXPECT_TRUE(ShowTaskBarWindow(false));  // it was visible
  EXPECT_FALSE(IsTaskBarVisible());
  EXPECT_FALSE(ShowTaskBarWindow(true));
  EXPECT_TRUE(IsTaskBarVisible());

  struct Want {
    std::u16string device;
    uint32_t code;
    bool ok;
  } want[] = {{u"BUZ1:", IOCTL_BUZZER_BEEP, true},       {u"WAV1:", IOCTL_BUZZER_BEEP, true},
              {u"BKL1:", IOCTL_BACKLIGHT_OFF, true},     {u"BKL1:", IOCTL_BACKLIGHT_LEVEL, true},
              {u"BKL1:", IOCTL_BACKLIGHT_LEVEL, false},  {u"BKL1:", IOCTL_BACKLIGHT_ON, true},
              {u"HHTaskBar", 0, true},                   {u"HHTaskBar", 1, true}};
  std::vector<DeviceRecord> got = TakeDeviceRecords();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].device, want[i].device) << i;
    EXPECT_EQ(got[i].code, want[i].code) << i;
    EXPECT_EQ(got[i].ok, want[i].ok) << i;
  }
  EXPECT_EQ(got[0].input.size(), sizeof beep);
  EXPECT_EQ(std::memcmp(got[0].input.data(), beep, sizeof beep), 0);
}

TEST(PanelDevices, DeviceIdNamesThePlatformOfTheModelNumberSetting) {
  struct Case {
    const char* setting;
    std::string platform;
  } cases[] = {{nullptr, "TAVREL_R7700_A"}, {"49383", "TAVREL_R7700_B"}, {"49384", "TAVREL_R7700_C"},
               {"12345", "TAVREL_12345"}};
  for (const Case& c : cases) {
    ScopedEnv model("TAVREL_HMI_MODEL_NUMBER", c.setting);
    uint8_t buf[256];
    uint32_t got = 0;
    ASSERT_TRUE(KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buf, sizeof buf, &got));
    EXPECT_EQ(DeviceIdPlatformText(buf, got), c.platform);
    uint32_t need = 0;
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_GET_DEVICEID, nullptr, 0, buf, 8, &need));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(need, got);
  }
}

}  // namespace
