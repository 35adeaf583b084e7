// The installer of a runtime package: moves the extracted files into place in an order that
// lets the program replace its own libraries and itself, and restarts when any of them changed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/dll.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "shell/prp/runtime_package.h"
#include "shell/registry_settings.h"
#include "shell/runtime_app.h"
#include "shell/shell_messages.h"
#include "shell/shell_state.h"
#include "shell/startup_dialog.h"

namespace shell {
namespace {

constexpr uint32_t kRestartKinds = 0x40 | 0x08 | 0x04 | 0x02 | 0x01;

void FileMessage(const char16_t* format, const std::u16string& path, std::u16string_view caption) {
  plat::MessageBox(nullptr, plat::FormatW(format, path.c_str(), int(plat::GetLastError())), caption, plat::MB_OK);
}

// A library is loaded from its host file: "x.dll" is the file "x.so".
std::u16string HostFileOf(std::u16string name) {
  if (name.size() > 4 && plat::EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".dll"))
    name.replace(name.size() - 4, 4, u".so");
  return name;
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  return s.size() >= tail.size() && plat::EqualsNoCase(s.substr(s.size() - tail.size()), tail);
}

// Deletes a file that exists; a failure is shown and the installation goes on.
void DeleteIfThere(const std::u16string& path) {
  if (plat::GetFileAttributes(path) == plat::INVALID_FILE_ATTRIBUTES) return;
  if (!plat::DeleteFile(path)) FileMessage(u"File (%s) cannot be deleted (Error: %d)", path, u"TStartUpDlg::rzDeleteFile");
}

void FreeModule(plat::HMODULE* m) {
  if (*m) plat::FreeLibrary(*m);
  *m = nullptr;
}

}  // namespace

int TStartUpDlg::MakeDesFile(const std::u16string& source, const std::u16string& destination) {
  plat::HFILE in = plat::CreateFile(source, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  if (!in) {
    FileMessage(u"File (%s) cannot be opened (Error: %d)", source, u"TStartUpDlg::MakeDesFile");
    return 0;
  }
  plat::FileTime stamp = 0;
  plat::GetFileTime(in, nullptr, nullptr, &stamp);
  plat::CloseFile(in);
  DeleteIfThere(destination);
  if (!plat::MoveFile(source, destination)) {
    FileMessage(u"File (%s) cannot be moved (Error: %d)", source, u"TStartUpDlg::MakeDesFile");
    return 0;
  }
  plat::HFILE out = plat::CreateFile(destination, plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
  if (!out) {
    FileMessage(u"File (%s) cannot be opened (Error: %d)", destination, u"TStartUpDlg::MakeDesFile");
    return 0;
  }
  plat::SetFileTime(out, &stamp, &stamp, &stamp);
  plat::CloseFile(out);
  return 1;
}

void TStartUpDlg::InstallPackage(uint32_t m, const PrpEntryTable* t) {
  if (m == 0) return;
  receive_.SetPolling(0);
  const std::u16string prefix = prp::kTempPrefix;
  size_t n = 0;
  if (t && !t->entries.empty()) n = std::min<size_t>(t->entries[0].count, t->entries.size());

  std::u16string p;
  for (size_t i = 0; i < n; ++i)
    if (t->entries[i].kind == 8 && t->names[i] && plat::IsPlainFileName(*t->names[i])) p = *t->names[i];
  const prp::PrpFolders folders = IdpReceive::Folders();
  std::u16string pf = folders.program;
  if (!pf.empty() && pf.back() != u'/' && pf.back() != u'\\') pf += u'/';
  std::u16string hf = folders.storage + u"\\Tavrel HMI Runtime\\HMI\\";
  if (EndsWithNoCase(p, u".kq3")) hf += p.substr(0, p.size() - 4) + u"\\";
  else if (!p.empty()) hf += p + u"\\";

  if ((m & 0x80) && !p.empty()) {
    MakeDesFile(hf + prefix + p, hf + p);
    WriteRegistryString(u"PreviousApplicationPath", hf + p);
    // The next open writes the link settings anew from the project.
    DeleteIfThere(hf + p.substr(0, p.size() >= 4 ? p.size() - 4 : 0) + u".lpd");
  }
  if (m & 0x20) MakeDesFile(hf + prefix + u"dllrt.dll", hf + HostFileOf(u"dllrt.dll"));
  if (m & 0x10) MakeDesFile(hf + prefix + u"panelrt.dll", hf + HostFileOf(u"panelrt.dll"));
  if (m & 0x100)
    for (size_t i = 0; i < n; ++i)
      if (t->entries[i].kind >= 1000 && t->entries[i].changed == 1 && t->names[i] &&
          plat::IsPlainFileName(*t->names[i]))
        MakeDesFile(hf + prefix + *t->names[i], hf + *t->names[i]);

  const bool restart = (m & kRestartKinds) != 0;
  if (restart) {
    if (auto stop = Commrt<crt::StopCommrt>(CR_STOP_COMMRT)) stop();
    WriteRegistryDword(u"PreviousCommrtParas", receive_.StoredParas());
    if (screen_) CloseScreenWindow();
    if (auto all = Kernel<kft::DeleteAll>(KF_DeleteAll)) all();
    if (auto exit = Kernel<kft::Exit>(KF_Exit)) exit();
    EndDialog(plat::IDCANCEL);
  }
  CHmiRuntimeApp* app = TheApp();
  struct Library {
    uint32_t bit;
    plat::HMODULE* handle;
    const char16_t* name;
  };
  const Library libraries[] = {{0x02, app ? &app->gfxrt : nullptr, kGfxrtFile},
                               {0x40, app ? &app->commrt : nullptr, kCommrtFile},
                               {0x04, app ? &app->kernrt : nullptr, kKernrtFile},
                               {0x08, app ? &app->strres : nullptr, kStrresFile}};
  for (const Library& l : libraries) {
    if (!(m & l.bit)) continue;
    if (l.handle) {
      if (l.bit == 0x08) plat::SetResourceModule(nullptr);
      if (l.bit == 0x04) Bound().kernel = KernelFuncTable{};
      if (l.bit == 0x40) Bound().commrt = CommrtFuncTable{};
      if (l.bit == 0x02) Bound().glib = GlibFuncTable{};
      FreeModule(l.handle);
    }
    MakeDesFile(pf + prefix + l.name, pf + HostFileOf(l.name));
  }

  if (restart) {
    const std::u16string program = pf + plat::Utf8ToUtf16(OwnExeFileName());
    if (m & 0x01) {
      DeleteIfThere(pf + kOldProgramFile);
      if (plat::GetFileAttributes(program) != plat::INVALID_FILE_ATTRIBUTES &&
          !plat::MoveFile(program, pf + kOldProgramFile))
        FileMessage(u"File (%s) cannot be moved (Error: %d)", program, u"TStartUpDlg::MakeDesFile");
      if (MakeDesFile(pf + prefix + u"Tavrel HMI Runtime.exe", program))
        ::chmod(plat::HostPath(program).c_str(), 0755);  // extracted files carry no execute bit
    }
    WriteRegistryDword(u"NewInstance", 1);
    if (plat::Process* next = plat::LaunchProcess(program, {})) plat::CloseProcess(next);
    std::_Exit(0);
  }
  // The new project is opened as when the operator chooses it; whatever is open then runs again.
  if ((m & 0x80) && !p.empty()) OpenChosenApplication(hf + p);
  plat::PostMessage(MainWindow(), UM_RUN_APPLICATION, 0, 0);
}

}  // namespace shell
