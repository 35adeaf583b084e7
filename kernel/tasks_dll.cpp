// The DLL task (the e-mail sender's host), the extension hooks that the same library may
// offer; the mail sender handed to it is the SMTP client (kernel/mail/smtp_send.cpp).
#include <string>

#include "kernel/project_file.h"
#include "kernel/services_misc.h"
#include "kernel/tasks.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace {

// A name that cannot be read from the model info becomes empty, which leaves just ".dll" as the
// file to look for.
std::u16string DllTaskFile() {
  const kernel::Project& p = kernel::CurrentProject();
  std::u16string name;
  if (!p.View().Text(p.modelInfo + kq3::mi::kDllTaskName, kq3::mi::kDllTaskNameUnits - 1, &name)) name.clear();
  return name + u".dll";
}

}  // namespace

namespace kernel {

bool CreateDllTask() {
  const std::u16string file = DllTaskFile();
  std::u16string path;
  TaskSlot& s = Slot(DLL_TASK_ID);
  s.library = LoadEngineLibrary(file, &path);
  if (!s.library) return FailLoad(path);
  auto init = reinterpret_cast<InitDllDllTaskFn>(plat::GetProcAddress(s.library, "InitDll_DllTask"));
  if (!init) return FailInit(file);
  // The events must exist before DllTaskInit copies their pointers. On any failure from here on,
  // the library stays in the slot for ReleaseTasks to free.
  CreateSlotEvents(DLL_TASK_ID);
  DllTaskInit di{s.exitReq, s.exitAck, CurrentProject().At(CurrentProject().modelInfo), knSendMail};
  DllTaskEntries de{};
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (init(&di, &de) != 0) return FailInit(file);
  if (!CreateTaskThread(DLL_TASK_ID, de.dllTask, &ServiceBlock(DLL_TASK_ID), 1))
    return FailTask(u"Failed to create DllTask thread.");
  return true;
}

// Runs before CreateTasks, which hands out the hook table only when st.extension is set. A missing
// library or entry point is no error: the hooks are optional and simply stay empty.
void BindExtensionHooks() {
  StartState& st = Start();
  st.udHooks = UdHookTable{};
  std::u16string path;
  plat::HMODULE h = LoadEngineLibrary(DllTaskFile(), &path);
  if (!h) return;
  auto init = reinterpret_cast<InitDllUdFn>(plat::GetProcAddress(h, "InitDll_UD"));
  if (!init || init(&st.udHooks) != 0) {
    plat::FreeLibrary(h);
    // The failed init may have filled part of the table, and those pointers would lead into the
    // unloaded library.
    st.udHooks = UdHookTable{};
    return;
  }
  st.extension = h;
}

void FreeExtensionHooks() {
  StartState& st = Start();
  if (st.extension) plat::FreeLibrary(st.extension);
  st.extension = nullptr;
  // Cleared with the library, so no hook address outlives its code.
  st.udHooks = UdHookTable{};
}

}  // namespace kernel
