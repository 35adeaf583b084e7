// knOpen: reads a ".kq3" project into one image, checks it and locates the kernel's records.
#include "kernel/project_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "kernel/clock_input.h"
#include "kernel/links.h"
#include "kernel/nv_data.h"
#include "kernel/run_log.h"
#include "platform/file.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace kernel {

using kq3::LeCursor;
using kq3::LeView;

namespace {

// Names and texts inside a project are short; a longer one is a damaged file, and the bound
// keeps a hostile file from making the open scan the image for every name.
constexpr size_t kMaxNameUnits = 1024;
// Model types 4 and 6 enlarge their image by a size word of the project; the enlargement is
// bounded so that a damaged word is a format error rather than a huge allocation.
constexpr size_t kMaxGrowBytes = size_t{512} << 20;

constexpr char16_t kRegistryKey[] = u"HKLM\\Software\\Tavrel HMI Runtime";
constexpr char16_t kMaskValue[] = u"ProjectRecordMask";
constexpr char kMaskEnv[] = "TAVREL_HMI_PROJECT_MASK";

// Files of the runtime itself that an embedded file may never replace (compared by the
// name before its first dot, ignoring case). Numbered copies of offsim are ours as well.
constexpr std::u16string_view kRuntimeStems[] = {
    u"tavrel hmi runtime", u"tavrel-hmi-runtime", u"tavrel-platform", u"kernrt", u"panelrt",
    u"gfxrt", u"strres", u"commrt", u"offsim", u"rz"};

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

bool IsRuntimeFile(std::u16string_view name) {
  std::u16string stem = Lower(name.substr(0, name.find(u'.')));
  if (stem.rfind(u"offsim", 0) == 0 &&
      std::all_of(stem.begin() + 6, stem.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    return true;
  return std::find(std::begin(kRuntimeStems), std::end(kRuntimeStems), stem) != std::end(kRuntimeStems);
}

struct FileCloser {
  plat::HFILE f;
  ~FileCloser() {
    if (f) plat::CloseFile(f);
  }
};

bool ReadExact(plat::HFILE f, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(n, 1u << 30));
    uint32_t got = 0;
    if (!plat::ReadFile(f, p, want, &got) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

void KeepNames(Project& p, std::u16string_view path) {
  p.path = std::u16string(path);
  const size_t cut = p.path.find_last_of(u"\\/");
  p.folder = cut == std::u16string::npos ? std::u16string() : p.path.substr(0, cut + 1);
  const std::u16string stem = p.path.substr(0, p.path.size() >= 4 ? p.path.size() - 4 : 0);
  p.runLogPath = stem + u"_log.txt";
  p.datPath = stem + u".dat";
  p.bakPath = stem + u".bak";
}

// Writes one embedded file into the program folder, or skips it: only plain names, never a
// file of the runtime, and nothing without a program folder.
void WriteEmbeddedFile(const std::u16string& name, LeView data) {
  const std::u16string& folder = ProgramFolderSetting();
  if (folder.empty() || !plat::IsPlainFileName(name) || IsRuntimeFile(name)) return;
  plat::WriteFileAtomic(plat::JoinPath(folder, name), data.data(), data.size());
}

// Embedded files (model type 255). Returns false on a format error; a sequence number that
// breaks the count is handed back as the trailer's tag.
bool ReadEmbeddedFiles(LeCursor& c, std::optional<uint16_t>* handedTag) {
  for (uint16_t expected = 0;; ++expected) {
    if (c.AtEnd()) return true;
    uint16_t seq;
    if (!c.Read(&seq)) return false;
    if (seq != expected) {
      *handedTag = seq;
      return true;
    }
    uint32_t nameLen, size;
    LeView nameBytes, data;
    if (!c.Read(&nameLen) || nameLen >= c.remaining() / 2 || !c.Take((size_t{nameLen} + 1) * 2, &nameBytes))
      return false;
    std::u16string name;
    nameBytes.Units(0, nameLen, &name);
    if (!c.Read(&size)) return false;
    if (size > c.remaining()) {
      plat::MessageBox(nullptr,
                       plat::FormatW(u"Failed to read the binary data:\n\n%s (Expected size: %d; Actual size: %d)",
                                     name.c_str(), static_cast<int>(size), static_cast<int>(c.remaining())),
                       u"ReadDll", plat::MB_ICONEXCLAMATION);
      return false;
    }
    c.Take(size, &data);
    WriteEmbeddedFile(name, data);
  }
}

// The trailer (`ReadRZHeader`). Its data is at most the four flag bytes the kernel has room
// for; a larger size is a format error.
bool ReadTrailer(LeCursor& c, std::optional<uint16_t> handedTag, Project& p) {
  uint16_t tag;
  if (handedTag) {
    tag = *handedTag;
  } else {
    if (c.AtEnd()) return true;
    if (!c.Read(&tag)) return false;
  }
  if (tag != kq3::kTrailerTag) return false;
  uint32_t size, unused32;
  uint8_t unused8;
  LeView data, kept24;
  if (!c.Read(&size) || size > sizeof p.trailerFlags || !c.Take(size, &data)) return false;
  if (!c.Read(&unused32) || !c.Read(&p.trailerKept) || !c.Read(&unused8) || !c.Take(24, &kept24)) return false;
  std::copy_n(data.data(), data.size(), p.trailerFlags);
  std::copy_n(kept24.data(), 24, p.trailerKept24);
  return true;
}

// A 32-bit size, then that many bytes, kept as a table.
bool ReadTable(LeCursor& c, std::vector<uint8_t>* out) {
  uint32_t n;
  LeView bytes;
  if (!c.Read(&n) || !c.Take(n, &bytes)) return false;
  out->assign(bytes.data(), bytes.data() + bytes.size());
  return true;
}

// The tables of the Windows-system types that follow the application block.
bool ReadWindowsSystemTail(LeView tail, Project& p, uint8_t modelType) {
  LeCursor c(tail);
  if (!ReadTable(c, &p.subLinkTable)) return false;
  if (!p.subLinkTable.empty()) p.subLinkCopy = p.subLinkTable;
  uint16_t words;
  LeView wordBytes;
  if (!c.Read(&words) || !c.Take(size_t{words} * 2, &wordBytes)) return false;
  p.perLinkWords.assign(wordBytes.data(), wordBytes.data() + wordBytes.size());
  if (!ReadTable(c, &p.languageTable)) return false;
  std::optional<uint16_t> handedTag;
  if (modelType == kq3::kModelWinSys && !ReadEmbeddedFiles(c, &handedTag)) return false;
  return ReadTrailer(c, handedTag, p);
}

// A LinkRec name: a 16-bit value, then a terminated text inside the image.
bool NameFits(LeView img, size_t at) {
  std::u16string text;
  return img.Text(at + kq3::link::kNameTextSkip, kMaxNameUnits, &text);
}

// The records the kernel reads must lie inside the image (record words already unmasked).
bool LocateRecords(Project& p, const std::array<uint8_t, kq3::rec::kSize>& rec) {
  const LeView img = p.View();
  const LeView r(rec.data(), rec.size());
  p.links = *r.U16(kq3::rec::kLinks);
  p.attrArea = p.imageBase + *r.U32(kq3::rec::kAttrArea);
  p.linkRecs = p.imageBase + *r.U32(kq3::rec::kLinkRecs);
  if (!img.Has(p.attrArea, kq3::attr::kSize)) return false;
  if (p.links && !img.Has(p.linkRecs, size_t{p.links} * kq3::link::kSize)) return false;
  for (int n = 0; n < p.links; ++n) {
    const LeView lr = p.LinkRec(n);
    for (size_t field : kq3::link::kNameFields)
      if (!NameFits(img, p.imageBase + *lr.U32(field))) return false;
    if (!img.Has(p.imageBase + *lr.U32(kq3::link::kPara), kq3::para::kSize)) return false;
  }
  return true;
}

// Password settings of the Windows-system types with a non-volatile area. The live copies
// are read from the data image file where the data image keeps them: the file's 52-byte head,
// then the non-volatile area at (attribute word 2200 - ModelInfo word 236), plus 856 and 888.
void LoadPasswordSettings(const Project& p) {
  PasswordSettings& pw = Passwords();
  pw.passwords = pw.ownPasswords;
  pw.digits = pw.ownDigits;
  pw.setupCode = pw.ownSetupCode;
  const LeView img = p.View();
  std::copy_n(img.Sub(p.attrArea + kq3::attr::kSetupCode, kq3::attr::kSetupCodeLen).data(),
              kq3::attr::kSetupCodeLen, pw.ownSetupCode);

  uint8_t live[kq3::nvpw::kPasswordBytes + kq3::nvpw::kDigitBytes];
  bool fromFile = false;
  const uint32_t area = *img.U32(p.attrArea + kq3::attr::kNvPasswords);
  const uint32_t base = *img.U32(p.modelInfo + kq3::mi::kNvBase);
  if (area >= base) {
    const int64_t at = int64_t{kq3::nvpw::kFileHead} + (area - base) + kq3::nvpw::kPasswords;
    plat::HFILE f = plat::CreateFile(p.datPath, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
    FileCloser closer{f};
    fromFile = f && plat::SetFilePointer(f, at, plat::FILE_BEGIN) == at && ReadExact(f, live, sizeof live);
  }
  if (fromFile) {
    std::copy_n(live, kq3::nvpw::kPasswordBytes, pw.ownPasswords);
    std::copy_n(live + kq3::nvpw::kPasswordBytes, kq3::nvpw::kDigitBytes, pw.ownDigits);
  } else {
    std::copy_n(img.Sub(p.attrArea + kq3::attr::kPasswords, kq3::nvpw::kPasswordBytes).data(),
                kq3::nvpw::kPasswordBytes, pw.ownPasswords);
    std::copy_n(img.Sub(p.attrArea + kq3::attr::kDigits, kq3::nvpw::kDigitBytes).data(), kq3::nvpw::kDigitBytes,
                pw.ownDigits);
  }
  pw.nvPresent = true;
}

// Steps 2 to 10 into a fresh project; the caller keeps it only when this returns 0.
int Load(Project& p) {
  plat::HFILE f = plat::CreateFile(p.path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  FileCloser closer{f};
  if (!f) return kOpenFormatError;
  const int64_t fileSize = plat::GetFileSize(f);
  if (fileSize < int64_t{kq3::hdr::kSize} || !ReadExact(f, p.header, kq3::hdr::kSize)) return kOpenFormatError;

  // The header is checked before anything depends on it.
  const LeView h(p.header, sizeof p.header);
  if (*h.U32(kq3::hdr::kId) != kq3::BLOCK_ID_AP || *h.U32(kq3::hdr::kHeaderSize) != kq3::hdr::kSize ||
      *h.U16(kq3::hdr::kVersion) != kq3::kVersion)
    return kOpenFormatError;
  const uint64_t afterHeader = static_cast<uint64_t>(fileSize) - kq3::hdr::kSize;
  p.nByte = *h.U32(kq3::hdr::kNByte);
  if (p.nByte < 4 || p.nByte > afterHeader || p.nByte - 4 < kq3::body::kMinSize) return kOpenFormatError;

  // Room for the extension block only when the file can hold it; whether it is needed is
  // known once the model type has been read.
  const bool extFlag = (*h.U32(kq3::hdr::kFlags) & kq3::hdr::kFlagExtension) != 0;
  const uint64_t extSize = *h.U32(kq3::hdr::kExtSize);
  const bool extFits = extFlag && extSize >= 4 && afterHeader - p.nByte >= kq3::hdr::kSize &&
                       extSize <= afterHeader - p.nByte - kq3::hdr::kSize;
  p.imageSize = kq3::hdr::kSize + p.nByte + (extFits ? kq3::hdr::kSize + extSize : 0);
  p.image.reset(new (std::nothrow) uint8_t[p.imageSize]);
  if (!p.image) return kOpenFormatError;
  std::copy_n(p.header, kq3::hdr::kSize, p.image.get());
  constexpr size_t kBody = kq3::hdr::kSize;
  if (!ReadExact(f, p.At(kBody), p.nByte)) return kOpenFormatError;
  if (*p.View().U32(kBody + p.nByte - 4) != kq3::BLOCK_ID_AP) return kOpenFormatError;

  // The body's content (without eob1); taken again whenever the image is replaced.
  LeView bodyContent = p.View().Sub(kBody, p.nByte - 4);
  p.modelInfo = kBody + *bodyContent.U32(kq3::body::kModelInfo);
  if (!bodyContent.Has(p.modelInfo - kBody, kq3::mi::kSize)) return kOpenFormatError;
  const uint8_t modelType = p.modelType();
  const bool readExtension = modelType == kq3::kModelExtBlock && extFlag;
  if (extFits && !readExtension) p.imageSize = kBody + p.nByte;  // the room is not needed

  if (kq3::IsGrowType(modelType)) {
    if (p.nByte - 4 < kq3::body::kMinSizeGrow) return kOpenFormatError;
    const uint32_t at = *bodyContent.U32(kq3::body::kGrowWord);
    if (at != kq3::body::kNoGrow) {
      auto grow = bodyContent.U32(at);
      if (!grow) return kOpenFormatError;
      const uint64_t newSize = kBody + uint64_t{at} + *grow;
      if (newSize < kBody + p.nByte || newSize - (kBody + p.nByte) > kMaxGrowBytes) return kOpenFormatError;
      std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[newSize]);
      if (!bigger) return kOpenFormatError;
      std::copy_n(p.image.get(), kBody + p.nByte, bigger.get());
      std::fill(bigger.get() + kBody + p.nByte, bigger.get() + newSize, 0);
      p.image = std::move(bigger);
      p.imageSize = newSize;
      bodyContent = p.View().Sub(kBody, p.nByte - 4);
    }
  }

  if (readExtension) {
    if (!extFits || !ReadExact(f, p.At(kBody + p.nByte), kq3::hdr::kSize + extSize)) return kOpenFormatError;
    if (*p.View().U32(p.imageSize - 4) != kq3::BLOCK_ID_AP_EX) return kOpenFormatError;
  }

  // The project record, the second area and the image base. A check word that does not
  // match is reported after the rest of the file has been read, as the designer's order has it.
  const LeView img = p.View();
  p.record = kBody + *bodyContent.U32(kq3::body::kRecord);
  p.secondArea = kBody + *bodyContent.U32(kq3::body::kSecondArea);
  p.imageBase = kBody + *bodyContent.U32(kq3::body::kImageBase);
  if (!img.Has(p.record, kq3::rec::kSize) || p.secondArea > p.imageSize || p.imageBase > p.imageSize)
    return kOpenFormatError;
  const uint32_t mask = ProjectRecordMask();
  const uint32_t check = *img.U32(p.record + kq3::rec::kCheckWord) ^ mask;
  const bool checkOk = check == (modelType == kq3::kModelWinSys5 ? 0u : kq3::BLOCK_ID_AP);
  std::array<uint8_t, kq3::rec::kSize> rec;
  for (size_t w = 0; w < kq3::rec::kWords; ++w) {
    const uint32_t v = *img.U32(p.record + 4 * w) ^ mask;
    std::memcpy(rec.data() + 4 * w, &v, 4);
  }
  if (checkOk && !LocateRecords(p, rec)) return kOpenFormatError;

  if (kq3::IsWindowsSystemType(modelType)) {
    std::vector<uint8_t> tail(static_cast<size_t>(fileSize - plat::SetFilePointer(f, 0, plat::FILE_CURRENT)));
    if (!ReadExact(f, tail.data(), tail.size())) return kOpenFormatError;
    if (!ReadWindowsSystemTail(LeView(tail.data(), tail.size()), p, modelType)) return kOpenFormatError;
  }

  if (!checkOk) return kOpenCheckWordError;
  std::copy_n(rec.data(), kq3::rec::kWords * 4, p.At(p.record));  // the check word stays masked

  if (p.links) {
    p.origLinkPara.resize(size_t{p.links} * kq3::para::kSize);
    p.origItem3.resize(p.links);
    for (int n = 0; n < p.links; ++n) {
      std::copy_n(p.LinkPara(n).data(), kq3::para::kSize, p.origLinkPara.data() + n * kq3::para::kSize);
      p.origItem3[n] = *p.LinkRec(n).U16(kq3::link::kItem3Alt);
    }
  }
  return kOpenOk;
}

void CloseRunLogLeftOpen() {
  if (RunLogOpen()) CloseRunLog();
}

// The key translation of the input rings depends on the opened model.
void PublishKeyTranslationModel(const Project& p) {
  SetKeyTranslationModel(p.modelType(), *p.View().U32(p.modelInfo + kq3::mi::kKeypadType), Flags().fullKeyboard);
}

}  // namespace

kq3::LeView Project::LinkRec(int n) const {
  if (n < 0 || n >= links) return {};
  return View().Sub(linkRecs + size_t(n) * kq3::link::kSize, kq3::link::kSize);
}

kq3::LeSpan Project::LinkPara(int n) const {
  const kq3::LeView lr = LinkRec(n);
  if (!lr.size()) return {};
  const size_t at = imageBase + *lr.U32(kq3::link::kPara);
  if (!View().Has(at, kq3::para::kSize)) return {};
  return {image.get() + at, kq3::para::kSize};
}

Project& CurrentProject() {
  static Project p;
  return p;
}

ProjectFlags& Flags() {
  static ProjectFlags f;
  return f;
}

PasswordSettings& Passwords() {
  static PasswordSettings pw;
  return pw;
}

std::u16string& ProgramFolderSetting() {
  static std::u16string folder;
  return folder;
}

void FreeProject() {
  Project& p = CurrentProject();
  p.image.reset();
  p.imageSize = p.nByte = 0;
  p.modelInfo = p.record = p.secondArea = p.imageBase = p.attrArea = p.linkRecs = 0;
  p.links = 0;
  p.origLinkPara = {};
  p.origItem3 = {};
  p.subLinkTable = {};
  p.subLinkCopy = {};
  p.perLinkWords = {};
  p.languageTable = {};
  std::fill(std::begin(p.trailerFlags), std::end(p.trailerFlags), 0);
}

uint32_t ProjectRecordMask() {
  if (const char* env = std::getenv(kMaskEnv); env && *env) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(env, &end, 0);
    if (end && *end == '\0') return static_cast<uint32_t>(v);
  }
  uint32_t v;
  if (plat::RegQueryDword(kRegistryKey, kMaskValue, &v)) return v;
  return kq3::kDefaultRecordMask;
}

}  // namespace kernel

using namespace kernel;

TAVREL_EXPORT int knOpen(const char16_t* path) {
  Project& cur = CurrentProject();
  if (!path) {
    FreeProject();
    return kOpenFormatError;
  }
  // Step 1: the names (kept also when the open fails). The kernel's message boxes carry
  // kProgramTitle from here on.
  KeepNames(cur, path);
  SetDefaultFolderFromProject(cur.folder);
  FreeProject();
  Project next;
  KeepNames(next, path);
  const int result = Load(next);
  if (result != kOpenOk) return result;  // nothing stays loaded
  cur = std::move(next);

  ProjectFlags& flags = Flags();
  flags.newData = true;
  flags.clearOpLog = false;
  NvProjectOpened();
  if (cur.windowsSystem()) {
    if (*cur.View().U32(kq3::hdr::kSize + kq3::body::kNvSize) != 0)
      LoadPasswordSettings(cur);
    else
      Passwords().nvPresent = false;
    CloseRunLogLeftOpen();
    flags.fullKeyboard = false;
  } else {
    flags.fullKeyboard = (cur.attrWord() & kq3::attr::kFullKeyboard) != 0;
  }
  PublishKeyTranslationModel(cur);
  return kOpenOk;
}
