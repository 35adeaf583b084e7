#include "platform/dll.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/text.h"

namespace plat {

struct Module {
  void* handle;
  std::string path;
};

namespace {

bool EndsWithDll(std::u16string_view s) {
  if (s.size() < 4) return false;
  std::u16string_view ext = s.substr(s.size() - 4);
  return ext[0] == u'.' && (ext[1] | 0x20) == u'd' && (ext[2] | 0x20) == u'l' && (ext[3] | 0x20) == u'l';
}

bool HasFolder(std::u16string_view s) { return s.find_first_of(u"\\/:") != std::u16string_view::npos; }

// The loader's words say whether the file itself or something it needs is at fault.
uint32_t ErrorFromDlerror(const char* text) {
  if (std::strstr(text, "undefined symbol")) return ERROR_PROC_NOT_FOUND;
  if (std::strstr(text, "cannot open shared object file")) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

}  // namespace

HMODULE LoadLibrary(std::u16string_view path) {
  path = path.substr(0, path.find(u'\0'));  // the name ends at a NUL, as the system reads it
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name(path);
  if (EndsWithDll(name)) name.replace(name.size() - 4, 4, u".so");
  // A bare name is taken from the program folder; the loader's own search path is never used.
  std::string host = HostPath(HasFolder(name) ? name : JoinPath(ProgramFolder(), name));
  if (host.empty()) {
    SetLastErrorText(ERROR_MOD_NOT_FOUND, Utf16ToUtf8(name) + ": not a valid library path");
    return nullptr;
  }
  if (host.find('/') == std::string::npos) host = "./" + host;  // never the loader's search path

  struct stat st{};
  if (stat(host.c_str(), &st) != 0) {
    SetLastErrorText(ERROR_MOD_NOT_FOUND, host + ": " + std::strerror(errno));
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastErrorText(ERROR_MOD_NOT_FOUND, host + ": not a file");
    return nullptr;
  }
  dlerror();
  void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* text = dlerror();
    if (!text) text = "cannot load";
    SetLastErrorText(ErrorFromDlerror(text), text);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return new Module{h, std::move(host)};
}

void* GetProcAddress(HMODULE m, const char* name) {
  if (!m || !name) {
    SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* p = dlsym(m->handle, name);
  if (!p) {
    const char* text = dlerror();
    SetLastErrorText(ERROR_PROC_NOT_FOUND, text ? std::string(text) : m->path + ": " + name + ": no such export");
    return nullptr;
  }
  return p;
}

// A library that holds an abandoned thread's code was pinned by the thread layer: the
// loader keeps it mapped after this.
bool FreeLibrary(HMODULE m) {
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  bool ok = dlclose(m->handle) == 0;
  if (!ok) {
    const char* text = dlerror();
    SetLastErrorText(ERROR_INVALID_HANDLE, text ? text : "cannot unload");
  }
  delete m;
  return ok;
}

}  // namespace plat
