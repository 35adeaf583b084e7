// One driver per link: the link's PLC driver from the project folder, or in the offline
// simulation the simulation driver from the program folder, one numbered copy per further
// link so that every link task has an instance of its own.
#include <cstdlib>
#include <string>

#include "kernel/links.h"
#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kernel/tasks.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace kernel {
namespace {

constexpr char16_t kSimDriverName[] = u"offsim";
// The file LoadLibrary opens for a ".dll" name on this host: copies are made of it.
constexpr char16_t kLibraryFileSuffix[] = u".so";
// The controller whose simulation gets 16-bit unit words (SimDriverInit words 4-7).
constexpr char16_t kModbusSlaveBrand[] = u"Modicon Corp.";
constexpr char16_t kModbusSlaveModel[] = u"Modicon 984 Device/Slave (RTU)";

constexpr char16_t kRegistryKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";

// A text field of the LinkRec is stored as an offset from imageBase, and the text itself starts
// kNameTextSkip bytes further on. The result is empty when the offset is missing or the text
// cannot be read, so callers need just one test.
std::u16string Field(int link, size_t field) {
  const Project& p = CurrentProject();
  std::u16string out;
  if (auto off = p.LinkRec(link).U32(field)) {
    // Clearing makes a failed read look the same as a missing field, whatever Text left in out.
    if (!p.View().Text(p.imageBase + *off + kq3::link::kNameTextSkip, 1024, &out)) out.clear();
  }
  return out;
}

// Cuts at the last dot: "abc.def.dll" gives "abc.def", and a name without a dot comes back
// unchanged.
std::u16string WithoutExtension(const std::u16string& file) {
  const size_t dot = file.rfind(u'.');
  return dot == std::u16string::npos ? file : file.substr(0, dot);
}

// The environment wins over the registry and the registry over the default. An environment
// variable set to nothing counts as unset, while a registry value that was read is returned even
// when it is empty.
std::u16string Setting(const char* env, const char16_t* value, const char16_t* deflt) {
  if (const char* e = std::getenv(env); e && *e) return plat::Utf8ToUtf16(e);
  std::u16string v;
  if (plat::RegQueryString(kRegistryKey, value, &v)) return v;
  return deflt;
}

// An empty folder stays empty, since a lone separator would turn a relative path into one from the
// root.
std::u16string FolderWithSeparator(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder;
}

}  // namespace

// Looked up again on each call, so a changed setting takes effect at the next SimulationMode call.
SimMode1Names SimMode1Settings() {
  return {Setting("TAVREL_HMI_SIM_BRAND", u"SimMode1Brand", kModbusSlaveBrand),
          Setting("TAVREL_HMI_SIM_MODEL1", u"SimMode1Model1", kModbusSlaveModel),
          Setting("TAVREL_HMI_SIM_MODEL2", u"SimMode1Model2", u"")};
}

// Returns 1 when brand and model match the settings, 0 for other controllers, and -1 after a
// message when the project marks the link as not simulated. LoadSimDriver hands the mode on to the
// driver's setup entry.
int SimulationMode(int link) {
  const std::u16string brand = Field(link, kq3::link::kBrand), model = Field(link, kq3::link::kModel);
  // A link whose flag byte cannot be read counts as one that may be simulated.
  if (CurrentProject().LinkRec(link).U8(kq3::link::kFlags37).value_or(0) & kq3::link::kNoSimulation) {
    plat::MessageBox(nullptr,
                     u"The offline simulation does not support the following link:\n\nLink " +
                         plat::Utf8ToUtf16(std::to_string(link + 1)) + u": " + Field(link, kq3::link::kName) +
                         u"\nController Brand: " + brand + u"\nController Model: " + model +
                         u"\n\nPlease try to use the online simulation if possible.",
                     kProgramTitle, plat::MB_ICONSTOP);
    return -1;
  }
  const SimMode1Names s = SimMode1Settings();
  // An empty setting names no controller.
  const bool modelMatch = !model.empty() && (model == s.model1 || model == s.model2);
  return !brand.empty() && brand == s.brand && modelMatch ? 1 : 0;
}

// Returns 0 on success, 1 when the library does not load, 2 when InitDll is missing or reports
// failure, and 3 when the thread cannot be made. LoadLinkDriver picks its message by these
// numbers, so change both together.
int LoadPlcDriver(int link) {
  const TaskId id = LINK_TASK_ID_BASE + link;
  TaskSlot& s = Slot(id);
  std::u16string path;
  s.library = LoadNamedLibrary(CurrentProject().folder, Field(link, kq3::link::kDriverFile), &path);
  if (!s.library) return 1;
  auto init = reinterpret_cast<InitDllDriverFn>(plat::GetProcAddress(s.library, "InitDll"));
  if (!init) return 2;
  // The events must exist before DriverInit is filled, because it takes exitReq and exitAck from
  // the slot.
  CreateSlotEvents(id);
  DriverInit di{s.exitReq, s.exitAck, ShellCallbacks().word[SCB_DO_NOTHING]};
  DriverEntries de{};
  // The driver fills de here; driverThread may be used only after a 0 result.
  if (init(&di, &de) != 0) return 2;
  if (!CreateTaskThread(id, de.driverThread, &ServiceBlock(id), 1)) return 3;
  return 0;
}

// knInit's messages for the PLC driver results.
bool LoadLinkDriver(int link, plat::HWND owner) {
  const int r = LoadPlcDriver(link);
  if (r == 0) return true;
  // The messages add ".dll" themselves, so an extension stored in the project must go first.
  const std::u16string file = WithoutExtension(Field(link, kq3::link::kDriverFile));
  if (r == 1)
    ShowStartUpBox(owner, u"The PLC (" + Field(link, kq3::link::kModel) + u") is not supported or the driver file (" +
                              file + u".dll) is missing.");
  else if (r == 2)
    ShowStartUpBox(owner, u"Failed to initialize the PLC driver (" + file + u".dll).");
  else
    ShowStartUpBox(owner, u"Failed to create the PLC driver (" + file + u".dll) thread.");
  return false;
}

bool LoadSimDriver(int link, int mode) {
  const TaskId id = LINK_TASK_ID_BASE + link;
  TaskSlot& s = Slot(id);
  const std::u16string folder = FolderWithSeparator(ProgramFolderSetting());
  const std::u16string simName = Field(link, kq3::link::kSimDriver);
  // This path is not loaded here: it is passed to the driver's setup entry and shown in the
  // message below. The library that gets loaded is offsim or its numbered copy.
  const std::u16string driverPath = folder + u"Drivers\\" + simName;

  // The simulation driver name comes from the project: a plain file name only.
  if (!plat::IsPlainFileName(simName)) return FailTask(u"Failed to load '" + driverPath + u"'.");

  std::u16string stem = kSimDriverName;
  // Link 0 uses offsim itself. For link 2 the stem becomes "offsim2": offsim.so is copied to
  // offsim2.so and then loaded under the name offsim2.dll.
  if (link > 0) {
    // Every further link gets a copy of its own (an earlier copy is replaced).
    stem += plat::Utf8ToUtf16(std::to_string(link));
    const std::u16string from = folder + kSimDriverName + kLibraryFileSuffix;
    const std::u16string to = folder + stem + kLibraryFileSuffix;
    // A read-only file left by an earlier run could refuse to be overwritten, so its attributes
    // are reset before the copy.
    if (plat::GetFileAttributes(to) != plat::INVALID_FILE_ATTRIBUTES)
      plat::SetFileAttributes(to, plat::FILE_ATTRIBUTE_NORMAL);
    if (!plat::CopyFile(from, to, false)) return FailTask(u"Failed to load '" + folder + stem + u".dll'.");
  }
  const std::u16string path = folder + stem + u".dll";
  s.library = plat::LoadLibrary(path);
  if (!s.library) return FailTask(u"Failed to load '" + path + u"'.");

  auto init = reinterpret_cast<InitDllSimDriverFn>(plat::GetProcAddress(s.library, "InitDll"));
  if (!init) return FailTask(u"Failed to initialize the simulation driver.");
  CreateSlotEvents(id);
  // Compared with the built-in names and not with SimMode1Settings, so changing the settings
  // alters the mode but not these words.
  const bool slave = Field(link, kq3::link::kBrand) == kModbusSlaveBrand && Field(link, kq3::link::kModel) == kModbusSlaveModel;
  // The last four words are 1, 16, 1, 0 for the slave controller and 0, 1, 0, 0 for every other
  // one.
  SimDriverInit si{s.exitReq, s.exitAck, ShellCallbacks().word[SCB_DO_NOTHING], knGetFrameWnd,
                   slave ? 1u : 0u, slave ? 16u : 1u, slave ? 1u : 0u, 0};
  SimDriverEntries se{};
  if (init(&si, &se) != 0) return FailTask(u"Failed to initialize the simulation driver.");
  if (!CreateTaskThread(id, se.driverThread, &ServiceBlock(id), 1))
    return FailTask(u"Failed to create the thread of the simulation driver.");
  // The setup entry is optional. driverPath is a local string, so the pointer is valid only until
  // this function returns.
  if (se.setup) se.setup(driverPath.c_str(), mode);
  return true;
}

}  // namespace kernel
