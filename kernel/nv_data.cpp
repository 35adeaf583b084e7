// The non-volatile data: FRAM device operations, loading and checking the data image file
// against FRAM, repairing the bad side, the operator's questions and the write-backs.
#include "kernel/nv_data.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "kernel/links.h"
#include "kernel/project_file.h"
#include "kernel/run_log.h"
#include "kernel/services_misc.h"
#include "platform/devices.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace kernel {

namespace {

constexpr char16_t kFramDevice[] = u"FRM1:";
constexpr char16_t kWriteBackFailed[] = u"Failed to write FRAM while writing the data image to the FRAM.";
constexpr char16_t kLoadCaption[] = u"SetMMFileStartAddress";
// InitBramProc's inner result: the operator accepted the reset, a new file is made.
constexpr int kSwitchToRenew = 2;

struct NvState {
  plat::CriticalSection lock;
  std::unique_ptr<uint8_t[]> buffer;  // 52 + n bytes
  size_t n = 0;
  bool fileOpen = false;              // the data image file is the project's and in use
  std::u16string filePath;
  plat::HDEVICE fram = nullptr;
  uint32_t framSize = 0;
  bool framUsed = false;
  bool renew = false;
  std::vector<uint8_t> framCopy;      // what the follower knows FRAM holds (empty: not yet)
  std::vector<uint8_t> mirrored;      // 1 where the engine writes FRAM itself (its log rings)
  bool followFailed = false;          // a failed write was reported once: no more this run
};

// The follower's thread, apart from the image's lock so that stopping it never waits on a save.
struct NvFollower {
  std::mutex m;
  std::condition_variable cv;
  bool quit = false;
  std::thread thread;
};

// The kernel's close, exit and delete stop the follower first, so its thread is never still
// joinable when the library goes.
NvFollower& Follower() {
  static NvFollower f;
  return f;
}

NvState& Nv() {
  static NvState s;
  return s;
}

uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint8_t* Image() { return Nv().buffer ? Nv().buffer.get() + nvbuf::kHead : nullptr; }
size_t FileBytes() { return nvbuf::kHead + Nv().n; }

bool FileExists(const std::u16string& path) {
  const uint32_t a = plat::GetFileAttributes(path);
  return a != plat::INVALID_FILE_ATTRIBUTES && !(a & plat::FILE_ATTRIBUTE_DIRECTORY);
}

int64_t FileSizeOf(const std::u16string& path) {
  plat::HFILE f = plat::CreateFile(path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  if (!f) return -1;
  const int64_t size = plat::GetFileSize(f);
  plat::CloseFile(f);
  return size;
}

// The whole buffer, replacing the file atomically.
// The tasks keep writing the image while it is saved (station marks by compare-and-swap among
// them), so a save copies it with atomic byte loads first and writes that copy.
std::vector<uint8_t> SnapshotOf(const uint8_t* src, size_t n) {
  std::vector<uint8_t> copy(n);
  for (size_t i = 0; i < n; ++i)
    copy[i] = std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(src + i)).load(std::memory_order_relaxed);
  return copy;
}

// The follower's copy of the live image. The tasks, drivers and macros write it with plain
// stores at any time; its byte loads race with them by design (a pass that sees a byte change
// between two copies is dropped and taken again at the next pass), so they are kept out of the
// thread sanitizer's view, and out of memcpy, which it watches.
__attribute__((no_sanitize_thread)) void CopyLive(const uint8_t* src, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = __atomic_load_n(src + i, __ATOMIC_RELAXED);
}

bool WriteDatFile() {
  NvState& nv = Nv();
  const std::vector<uint8_t> copy = SnapshotOf(nv.buffer.get(), FileBytes());
  return plat::WriteFileAtomic(nv.filePath, copy.data(), copy.size());
}

bool AllocateBuffer() {
  NvState& nv = Nv();
  if (!nv.buffer) nv.buffer.reset(new (std::nothrow) uint8_t[FileBytes()]);
  return nv.buffer != nullptr;
}

// The password pointers never outlive the image they point into.
void FreeBuffer() {
  MoveNvPasswordsToKernel();
  Nv().buffer.reset();
  SetNonVolatileImage(nullptr, 0);
}

// The buffer's head for the opened project.
void SetBufferHead() {
  uint8_t* b = Nv().buffer.get();
  Put32(b + nvbuf::kFileSize, static_cast<uint32_t>(FileBytes()));
  std::memcpy(b + nvbuf::kBlockInfo, CurrentProject().header, kq3::hdr::kSize);
}

void SetHeaderChecksum(uint8_t* img) { Put32(img + nvhdr::kChecksum, NvHeaderChecksum(img)); }

// Stores the path in the header; false when it does not fit (the field is then empty).
bool SetBramPath(uint8_t* img, const std::u16string& path) {
  std::memset(img + nvhdr::kBramPath, 0, nvhdr::kBramPathUnits * 2);
  if (path.size() >= nvhdr::kBramPathUnits) return false;
  std::memcpy(img + nvhdr::kBramPath, path.data(), path.size() * 2);
  return true;
}

enum class HeaderCheck { Good, BadChecksum, Invalid };

// A header is good when its checksum matches, its version is 1 and it holds this project's
// size; FRAM's header must also name this project's data image file (`path`), since FRAM is
// rebuilt into the file it names.
HeaderCheck CheckHeader(const uint8_t* img, size_t n, const std::u16string* path) {
  if (NvHeaderChecksum(img) != Get32(img + nvhdr::kChecksum)) return HeaderCheck::BadChecksum;
  const uint32_t size = Get32(img + nvhdr::kNBramByte);
  if (img[nvhdr::kVersion] != nvhdr::kVersion1 || size < nvhdr::kSize || size != n) return HeaderCheck::Invalid;
  if (path) {
    const kq3::LeView v(img + nvhdr::kBramPath, nvhdr::kBramPathUnits * 2);
    std::u16string stored;
    if (!v.Text(0, nvhdr::kBramPathUnits - 1, &stored) || !plat::EqualsNoCase(stored, *path))
      return HeaderCheck::Invalid;
  }
  return HeaderCheck::Good;
}

// The image to FRAM when FRAM is used; a device closed by a save is opened again first.
bool WriteImageToFram(const uint8_t* img, uint32_t n, const char16_t* failText) {
  NvState& nv = Nv();
  if (!nv.framUsed) return true;
  if (!nv.fram && OpenFram() != 0) {
    nv.framUsed = false;
    return false;
  }
  const std::vector<uint8_t> copy = SnapshotOf(img, n);
  if (WriteFram(0, copy.data(), n) != 0) {
    KernelBox(failText, plat::MB_ICONSTOP);
    nv.framUsed = false;
    return false;
  }
  return true;
}

// A fresh image (new data image file): header, path, checksum and head copy; then FRAM.
int InitFram4Bram() {
  NvState& nv = Nv();
  uint8_t* img = Image();
  std::memset(img, 0, nv.n);
  img[nvhdr::kVersion] = nvhdr::kVersion1;
  Put32(img + nvhdr::kNBramByte, static_cast<uint32_t>(nv.n));
  const bool pathFits = SetBramPath(img, nv.filePath);
  SetHeaderChecksum(img);
  std::memcpy(img + nvhdr::kHeadCopy, nv.buffer.get(), nvbuf::kHead);
  // The file keeps a valid image even when FRAM cannot mirror it.
  constexpr char16_t kCaption[] = u"InitFram4Bram";
  if (nv.n > nvhdr::kMaxImage) {
    KernelBox(u"The value 'nBramByte' is too large.", plat::MB_ICONSTOP, kCaption);
    nv.framUsed = false;
    return -1;
  }
  if (!pathFits) {
    KernelBox(u"The string 'bramPath' is too long.", plat::MB_ICONSTOP, kCaption);
    nv.framUsed = false;
    return -2;
  }
  if (nv.framUsed && WriteFram(0, img, static_cast<uint32_t>(nv.n)) != 0) {
    KernelBox(u"Failed to write FRAM.", plat::MB_ICONSTOP, kCaption);
    nv.framUsed = false;
    return -1;
  }
  return 0;
}

// FRAM rebuilt from the file's image (which then names this project's file).
bool ReconstructFram() {
  NvState& nv = Nv();
  uint8_t* img = Image();
  constexpr char16_t kCaption[] = u"ReconstructFram";
  bool ok = true;
  if (nv.n > nvhdr::kMaxImage) {
    KernelBox(u"The value 'nBramByte' is too large while reconstructing the FRAM data.", plat::MB_ICONSTOP, kCaption);
    ok = false;
  } else if (nv.filePath.size() >= nvhdr::kBramPathUnits) {
    KernelBox(u"The string 'bramPath' is too long while reconstructing the FRAM data.", plat::MB_ICONSTOP, kCaption);
    ok = false;
  } else {
    SetBramPath(img, nv.filePath);
    SetHeaderChecksum(img);
    if (!nv.fram || WriteFram(0, img, static_cast<uint32_t>(nv.n)) != 0) {
      KernelBox(u"Failed to write FRAM while reconstructing the FRAM data.", plat::MB_ICONSTOP, kCaption);
      ok = false;
    }
  }
  if (!ok) nv.framUsed = false;
  return ok;
}

// The file rebuilt from FRAM's image: its head copy, then the image. Only ever the file of the
// opened project (the header check made sure FRAM names it).
bool RebuildFileFromFram(const uint8_t* framImg) {
  NvState& nv = Nv();
  std::memcpy(nv.buffer.get(), framImg + nvhdr::kHeadCopy, nvbuf::kHead);
  // The head copy lies outside the header checksum: the size word is the file's own.
  Put32(nv.buffer.get() + nvbuf::kFileSize, static_cast<uint32_t>(FileBytes()));
  std::memcpy(Image(), framImg, nv.n);
  return WriteDatFile();
}

// The data image file and FRAM differ: FRAM holds the later state (it is written first).
// The runtime program's dialog asks whether to report this again.
void ReportDifference(uint8_t* framImg) {
  static const char16_t kText[] =
      u"The content of the data image file are different from the FRAM data.\nThe application probably was not "
      u"shut down with an 'Exit' function button.";
  uint8_t answer = 0;
  if (auto dlg = reinterpret_cast<scb::ShowMsgBoxDlg>(ShellCallbacks().word[SCB_SHOW_MSG_BOX_DLG]))
    dlg(0, kText, kProgramTitle, &answer);
  else
    KernelBox(kText, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  if (!answer) return;
  framImg[nvhdr::kFlags] |= nvhdr::kFlagQuiet;
  SetHeaderChecksum(framImg);
  WriteFram(0, framImg, nvhdr::kSize);
}

// SetMMFileStartAddress in its existing-file mode: 0 the buffer holds a good image, 1 the
// operator accepted a reset (buffer freed), -1 failure.
int LoadExisting() {
  NvState& nv = Nv();
  const size_t n = nv.n;
  if (!AllocateBuffer()) {
    KernelBox(u"Insufficient memory for data image file buffer!", plat::MB_ICONEXCLAMATION);
    return -1;
  }
  std::vector<uint8_t> framImg;
  bool framGood = false;
  if (nv.framUsed) {
    framImg.resize(n);
    if (ReadFram(0, framImg.data(), static_cast<uint32_t>(n)) != 0) {
      KernelBox(u"Failed to read the FRAM.", plat::MB_ICONEXCLAMATION, kLoadCaption);
    } else {
      switch (CheckHeader(framImg.data(), n, &nv.filePath)) {
        case HeaderCheck::Good: framGood = true; break;
        case HeaderCheck::BadChecksum:
          KernelBox(u"Invalid FRAM header checksum", plat::MB_ICONEXCLAMATION, kLoadCaption);
          break;
        case HeaderCheck::Invalid: KernelBox(u"Invalid FRAM header", plat::MB_ICONEXCLAMATION, kLoadCaption); break;
      }
    }
  }

  std::vector<uint8_t> file;
  bool fileGood = false;
  if (FileExists(nv.filePath)) {
    if (!plat::ReadWholeFile(nv.filePath, file) || file.size() < FileBytes()) {
      KernelBox(u"Failed to read the data image file.", plat::MB_ICONEXCLAMATION);
    } else if (CheckHeader(file.data() + nvbuf::kHead, n, nullptr) != HeaderCheck::Good) {
      KernelBox(u"The data image file was corrupted.", plat::MB_ICONEXCLAMATION);
    } else {
      fileGood = true;
      std::memcpy(nv.buffer.get(), file.data(), FileBytes());
    }
  }

  if (!fileGood) {
    if (!framGood) {
      static const char16_t kReset[] =
          u"The non-volatile data of the application were destroyed and unrecoverable because both the image data "
          u"file and the FRAM data were corrupted.\n\nDo you want to reset the non-volatile data to make the "
          u"application runnable?\n\n(IMPORTANT NOTE: All the historic data will be lost after the reset.)";
      if (KernelQuestion(kReset, plat::MB_YESNO | plat::MB_ICONEXCLAMATION) == plat::IDYES) {
        FreeBuffer();
        return 1;
      }
      return -1;
    }
    if (!RebuildFileFromFram(framImg.data())) {
      KernelBox(u"Failed to re-create the data image file.", plat::MB_ICONSTOP);
      return -1;
    }
    KernelBox(u"Re-creating the data image file was successful.", plat::MB_ICONINFORMATION);
    return 0;
  }
  if (!framGood) {
    // Without a FRAM device there is nothing to rebuild.
    if (!nv.framUsed) return 0;
    if (ReconstructFram())
      KernelBox(u"Re-creating the FRAM data was successful.", plat::MB_ICONINFORMATION);
    else
      KernelBox(u"Failed to re-create the FRAM data. The FRAM will not be used to backup non-volatile data",
                plat::MB_ICONSTOP);
    return 0;
  }
  if (std::memcmp(Image(), framImg.data(), n) == 0) return 0;
  // An answer that asks not to be told again also silences the report of this rebuild.
  if (!(framImg[nvhdr::kFlags] & nvhdr::kFlagQuiet)) ReportDifference(framImg.data());
  if (!RebuildFileFromFram(framImg.data())) {
    KernelBox(u"Failed to re-create the data image file.", plat::MB_ICONSTOP);
    return -1;
  }
  if (!(framImg[nvhdr::kFlags] & nvhdr::kFlagQuiet)) KernelBox(u"Re-creating the data image file was successful.", plat::MB_ICONINFORMATION);
  return 0;
}

// A new data image file, the old one set aside as ".old" first when asked.
int MakeNewFile(bool setAside) {
  NvState& nv = Nv();
  if (setAside && FileExists(nv.filePath)) {
    const std::u16string old = nv.filePath.substr(0, nv.filePath.size() - 3) + u"old";
    plat::DeleteFile(old);
    // The old data is never overwritten: when it cannot be set aside, no new file is made.
    if (!plat::MoveFile(nv.filePath, old)) {
      KernelBox(NvResText(1225, nv.filePath.c_str()), plat::MB_ICONSTOP);
      return -2;
    }
  }
  WriteRunLog(u"Created a new DAT file");
  if (!AllocateBuffer()) return -3;
  SetBufferHead();
  InitFram4Bram();
  if (!WriteDatFile()) {
    KernelBox(NvResText(1225, nv.filePath.c_str()), plat::MB_ICONSTOP);
    return -2;
  }
  return kNvNewFile;
}

// An existing file: its size, then its project build.
int CheckExistingFile() {
  NvState& nv = Nv();
  const Project& p = CurrentProject();
  const int64_t size = FileSizeOf(nv.filePath);
  const std::u16string mismatch = NvResText(1224, nv.filePath.c_str(), p.path.c_str());
  if (size != static_cast<int64_t>(FileBytes())) {
    if (ProgramArguments().BothSet()) return MakeNewFile(true);
    KernelQuestion(mismatch, plat::MB_YESNO | plat::MB_ICONQUESTION);
    return size < 0 ? -1 : -4;
  }
  const int r = LoadExisting();
  if (r == -1) return -6;
  if (r == 1) return kSwitchToRenew;
  uint8_t* head = nv.buffer.get();
  if (SameProjectBuild(head + nvbuf::kBlockInfo, p.header)) return kNvExisting;
  if (ProgramArguments().BothSet()) return MakeNewFile(true);
  if (KernelQuestion(mismatch, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) return MakeNewFile(true);
  if (p.View().U8(p.record + 47).value_or(0)) {
    const int a = KernelQuestion(NvResText(1237), plat::MB_YESNOCANCEL | plat::MB_ICONEXCLAMATION);
    if (a == plat::IDCANCEL) return kNvCancelled;
    Flags().clearOpLog = a == plat::IDYES;
  }
  // The file now belongs to this build; the image's head copy follows so that a rebuild from
  // FRAM keeps it.
  std::memcpy(head + nvbuf::kBlockInfo, p.header, kq3::hdr::kSize);
  std::memcpy(Image() + nvhdr::kHeadCopy, head, nvbuf::kHead);
  WriteRunLog(u"Used the existing DAT file regardless of the unmatched KQ3 file");
  if (Flags().clearOpLog) WriteRunLog(u"Cleared the operation log");
  return kNvExisting;
}

// The live password values inside the image, where the project places them.
void SetNvPasswordPointers() {
  PasswordSettings& pw = Passwords();
  const Project& p = CurrentProject();
  const kq3::LeView v = p.View();
  const uint32_t area = v.U32(p.attrArea + kq3::attr::kNvPasswords).value_or(0);
  const uint32_t base = v.U32(p.modelInfo + kq3::mi::kNvBase).value_or(0);
  if (area < base) return;
  const size_t off = area - base;
  if (off > Nv().n || Nv().n - off < kq3::nvpw::kSetupCode + kq3::attr::kSetupCodeLen) return;
  uint8_t* img = Image();
  pw.passwords = img + off + kq3::nvpw::kPasswords;
  pw.digits = img + off + kq3::nvpw::kDigits;
  pw.setupCode = img + off + kq3::nvpw::kSetupCode;
}

}  // namespace

bool SameProjectBuild(const uint8_t* a, const uint8_t* b) {
  for (size_t i = kq3::hdr::kVersion; i < kq3::hdr::kBuildStamp + 10; ++i)
    if (i != 27 && a[i] != b[i]) return false;
  return true;
}

uint32_t NvHeaderChecksum(const uint8_t* img) {
  uint32_t sum = 0;
  for (size_t w = 0; w < nvhdr::kChecksumWords; ++w) sum += Get32(img + 4 * w);
  return sum;
}

int InitBramProc(size_t n) {
  NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  const Project& p = CurrentProject();
  FreeBuffer();
  nv.fileOpen = false;
  nv.n = n;
  nv.filePath = p.datPath;
  // The head copy must fit in the image.
  if (!p.loaded() || n < nvhdr::kMinImage || p.datPath.size() < 4) return -5;
  // What a save cut off by a power loss left beside the file.
  plat::RemoveReplaceLeftovers(nv.filePath);
  if (OpenFram() != 0) {
    KernelBox(u"Failed to open FRAM.", plat::MB_ICONEXCLAMATION, u"InitBramProc");
    nv.framUsed = false;
  } else {
    nv.framUsed = true;
  }

  bool resetAccepted = false;
  int result;
  for (;;) {
    const bool exists = FileExists(nv.filePath);
    if (nv.renew) {
      if (!exists) {
        result = MakeNewFile(false);
        break;
      }
      if (ProgramArguments().BothSet() || resetAccepted ||
          KernelQuestion(NvResText(1227, nv.filePath.c_str()), plat::MB_YESNO | plat::MB_ICONEXCLAMATION) ==
              plat::IDYES) {
        result = MakeNewFile(true);
        break;
      }
      result = CheckExistingFile();
    } else if (!exists) {
      const int r = LoadExisting();
      result = r == -1 ? -6 : r == 1 ? kSwitchToRenew : kNvExisting;
    } else {
      result = CheckExistingFile();
    }
    if (result != kSwitchToRenew) break;
    nv.renew = true;
    resetAccepted = true;
  }

  if (result < 0) {
    FreeBuffer();
    CloseFram();
    return result;
  }
  nv.fileOpen = true;
  nv.renew = false;
  SetNvPasswordPointers();
  SetNonVolatileImage(Image(), nv.n);
  return result;
}

uint8_t* NvImage() {
  plat::CsLock guard(Nv().lock);
  return Image();
}

size_t NvImageSize() {
  plat::CsLock guard(Nv().lock);
  return Nv().buffer ? Nv().n : 0;
}

bool FramInUse() {
  plat::CsLock guard(Nv().lock);
  return Nv().framUsed;
}

void NvProjectOpened() {
  plat::CsLock guard(Nv().lock);
  Nv().renew = false;
}

void MoveNvPasswordsToKernel() {
  plat::CsLock guard(Nv().lock);
  PasswordSettings& pw = Passwords();
  if (!pw.nvPresent) return;
  if (pw.passwords && pw.passwords != pw.ownPasswords)
    std::memcpy(pw.ownPasswords, pw.passwords, sizeof pw.ownPasswords);
  if (pw.digits && pw.digits != pw.ownDigits) std::memcpy(pw.ownDigits, pw.digits, sizeof pw.ownDigits);
  if (pw.setupCode && pw.setupCode != pw.ownSetupCode)
    std::memcpy(pw.ownSetupCode, pw.setupCode, sizeof pw.ownSetupCode);
  pw.passwords = pw.ownPasswords;
  pw.digits = pw.ownDigits;
  pw.setupCode = pw.ownSetupCode;
}

size_t FollowNvChanges() {
  NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  if (!nv.fileOpen || !nv.buffer || !nv.framUsed || nv.followFailed) return 0;
  std::vector<uint8_t> now(nv.n), again(nv.n);
  CopyLive(Image(), now.data(), nv.n);
  CopyLive(Image(), again.data(), nv.n);
  // A value caught half-written would reach FRAM torn: only a still image is written.
  if (now != again) return 0;
  if (nv.framCopy.size() != now.size()) {
    nv.framCopy = now;  // the first look: the load or the last save made FRAM equal to it
    return 0;
  }
  // The engine's own bytes count as FRAM has them (it wrote them there itself).
  if (nv.mirrored.size() == now.size())
    for (size_t i = 0; i < now.size(); ++i)
      if (nv.mirrored[i]) now[i] = nv.framCopy[i];
  size_t first = 0, last = now.size();
  while (first < last && now[first] == nv.framCopy[first]) ++first;
  if (first == last) return 0;
  while (last > first && now[last - 1] == nv.framCopy[last - 1]) --last;
  // One span, one journal record: FRAM takes all of this pass's changes or none of them.
  if (WriteFramQuietly(static_cast<uint32_t>(first), now.data() + first, static_cast<uint32_t>(last - first)) != 0) {
    nv.followFailed = true;  // the minute save still tries, and reports
    WriteRunLog(u"Failed to write FRAM while following the non-volatile data");
    return 0;
  }
  std::memcpy(nv.framCopy.data() + first, now.data() + first, last - first);
  return last - first;
}

void StartNvFollower(uint32_t periodMs) {
  NvFollower& f = Follower();
  StopNvFollower();
  {
    plat::CsLock guard(Nv().lock);
    Nv().framCopy.clear();
    Nv().followFailed = false;
  }
  f.quit = false;
  f.thread = std::thread([&f, periodMs] {
    std::unique_lock<std::mutex> lock(f.m);
    while (!f.cv.wait_for(lock, std::chrono::milliseconds(periodMs), [&f] { return f.quit; })) {
      lock.unlock();
      FollowNvChanges();
      lock.lock();
    }
  });
}

void StopNvFollower() {
  NvFollower& f = Follower();
  if (!f.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(f.m);
    f.quit = true;
  }
  f.cv.notify_all();
  f.thread.join();
}

void WriteBackNvDataAtClose() {
  NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  if (nv.fileOpen && nv.buffer) {
    WriteImageToFram(Image(), static_cast<uint32_t>(nv.n), kWriteBackFailed);
    WriteDatFile();
    CloseFram();
  }
  FreeBuffer();
  nv.fileOpen = false;
  nv.framCopy.clear();
  nv.mirrored.clear();
}

void WriteBackLoadedNvData() {
  NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  // The whole image always: a shorter file would not be taken back at the next start.
  if (nv.buffer && nv.fileOpen) WriteDatFile();
  FreeBuffer();
  nv.fileOpen = false;
}

}  // namespace kernel

using kernel::Nv;

int OpenFram() {
  kernel::NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  if (nv.fram) return 0;
  constexpr char16_t kCaption[] = u"OpenFram";
  plat::HDEVICE d = plat::OpenDevice(kernel::kFramDevice);
  if (!d) {
    kernel::KernelBox(u"Failed to create FRAM handlel.\r\n", plat::MB_OK, kCaption);
    return -1;
  }
  uint32_t in = 0, size = 0, returned = 0;
  if (!plat::DeviceIoControl(d, plat::IOCTL_FRAM_GET_SIZE, &in, 4, &size, 4, &returned) || returned != 4) {
    plat::CloseDevice(d);
    kernel::KernelBox(u"Failed to get FRAM information.\r\n", plat::MB_OK, kCaption);
    return -1;
  }
  nv.fram = d;
  nv.framSize = size;
  return 0;
}

void CloseFram() {
  kernel::NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  if (nv.fram) plat::CloseDevice(nv.fram);
  nv.fram = nullptr;
}

namespace {

int FramTransfer(uint32_t code, uint32_t offset, void* buffer, uint32_t length, const char16_t* caption,
                 const char16_t* failText, bool report = true) {
  kernel::NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  // A full save closes the device; the engine's own reads and writes open it again.
  if (!nv.fram && nv.framUsed) OpenFram();
  if (offset >= nv.framSize || uint64_t{offset} + length > nv.framSize) {
    if (report) kernel::KernelBox(u"Bad parameters!", plat::MB_OK, caption);
    return -1;
  }
  plat::FramRequest req{offset, buffer, length};
  uint32_t returned = 0;
  if (!nv.fram || !plat::DeviceIoControl(nv.fram, code, &req, sizeof req, nullptr, 0, &returned)) {
    if (report) kernel::KernelBox(failText, plat::MB_OK, caption);
    return -1;
  }
  return 0;
}

}  // namespace

int ReadFram(uint32_t offset, void* buffer, uint32_t length) {
  return FramTransfer(plat::IOCTL_FRAM_READ, offset, buffer, length, u"ReadFram", u"Failed to read FRAM");
}

int WriteFram(uint32_t offset, const void* buffer, uint32_t length) {
  // The device only reads from the buffer of a write request.
  return FramTransfer(plat::IOCTL_FRAM_WRITE, offset, const_cast<void*>(buffer), length, u"WriteFram",
                      u"Failed to write FRAM.");
}

namespace {

// The engine's bytes from now on: the follower leaves them alone and knows what FRAM got.
void MarkMirrored(uint32_t offset, const std::vector<uint8_t>& bytes, bool written) {
  kernel::NvState& nv = Nv();
  const size_t length = bytes.size();
  if (!nv.buffer || uint64_t{offset} + length > nv.n) return;
  if (nv.mirrored.size() != nv.n) nv.mirrored.assign(nv.n, 0);
  std::fill_n(nv.mirrored.begin() + offset, length, uint8_t{1});
  if (written && nv.framCopy.size() == nv.n) std::copy(bytes.begin(), bytes.end(), nv.framCopy.begin() + offset);
}

// What goes to FRAM is what the follower then knows of those bytes, taken once.
std::vector<uint8_t> EngineBytes(const void* buffer, uint32_t length) {
  return length ? kernel::SnapshotOf(static_cast<const uint8_t*>(buffer), length) : std::vector<uint8_t>{};
}

}  // namespace

int WriteFramMirrored(uint32_t offset, const void* buffer, uint32_t length) {
  plat::CsLock guard(Nv().lock);
  const std::vector<uint8_t> bytes = EngineBytes(buffer, length);
  const int r = WriteFram(offset, bytes.data(), length);
  MarkMirrored(offset, bytes, r == 0);
  return r;
}

int WriteFramRanges(const FramRange* ranges, uint32_t count) {
  kernel::NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  if (!nv.fram && nv.framUsed) OpenFram();
  std::vector<plat::FramRequest> reqs;
  for (uint32_t i = 0; ranges && i < count; ++i) {
    const FramRange& r = ranges[i];
    if (r.offset >= nv.framSize || uint64_t{r.offset} + r.length > nv.framSize) {
      kernel::KernelBox(u"Bad parameters!", plat::MB_OK, u"WriteFram");
      return -1;
    }
    reqs.push_back(plat::FramRequest{r.offset, const_cast<void*>(r.buffer), r.length});
  }
  if (reqs.empty()) return 0;
  uint32_t returned = 0;
  if (!nv.fram || !plat::DeviceIoControl(nv.fram, plat::IOCTL_FRAM_WRITE_RANGES, reqs.data(),
                                         static_cast<uint32_t>(reqs.size() * sizeof(plat::FramRequest)), nullptr, 0,
                                         &returned)) {
    kernel::KernelBox(u"Failed to write FRAM.", plat::MB_OK, u"WriteFram");
    return -1;
  }
  return 0;
}

int WriteFramRangesMirrored(const FramRange* ranges, uint32_t count) {
  plat::CsLock guard(Nv().lock);
  std::vector<std::vector<uint8_t>> bytes;
  for (uint32_t i = 0; ranges && i < count; ++i) bytes.push_back(EngineBytes(ranges[i].buffer, ranges[i].length));
  std::vector<FramRange> taken;
  for (size_t i = 0; i < bytes.size(); ++i) taken.push_back(FramRange{ranges[i].offset, bytes[i].data(), ranges[i].length});
  const int r = WriteFramRanges(taken.data(), static_cast<uint32_t>(taken.size()));
  for (size_t i = 0; i < taken.size(); ++i) MarkMirrored(taken[i].offset, bytes[i], r == 0);
  return r;
}

// The follower's write: no box (its thread must never wait for an operator while the close
// waits for it); the failure goes to the run log once.
int WriteFramQuietly(uint32_t offset, const void* buffer, uint32_t length) {
  return FramTransfer(plat::IOCTL_FRAM_WRITE, offset, const_cast<void*>(buffer), length, u"WriteFram",
                      u"Failed to write FRAM.", false);
}

int knSaveNvData(int mode, uint32_t n) {
  kernel::NvState& nv = Nv();
  plat::CsLock guard(nv.lock);
  if (!nv.fileOpen || !nv.buffer || (mode != 0 && mode != 1) || n > nv.n) return -1;
  kernel::WriteImageToFram(kernel::Image(), n, kernel::kWriteBackFailed);
  if (mode == 1) {
    const bool written = kernel::WriteDatFile();
    CloseFram();  // opened again by the next save
    if (!written) return -1;
  }
  return 0;
}
