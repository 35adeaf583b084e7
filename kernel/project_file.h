#pragma once
// The loaded project: the image that knOpen reads, the records located in it, the tables of
// the Windows-system types and the names derived from the project path. Other kernel parts
// read it through CurrentProject(); only knOpen and FreeProject change what is loaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "project_records.h"
#include "tavrel/export.h"

namespace kernel {

// The program title: the caption of the kernel's message boxes.
inline constexpr char16_t kProgramTitle[] = u"Tavrel/HMI Runtime for WinCE";

// knOpen results.
constexpr int kOpenOk = 0, kOpenFormatError = -1, kOpenCheckWordError = -3;

// Password data of the Windows-system types. The live pointers point either at the kernel's
// own copies or, while the data image is loaded, into it (set by the non-volatile data part).
struct PasswordSettings {
  uint8_t ownPasswords[kq3::nvpw::kPasswordBytes] = {};
  uint8_t ownDigits[kq3::nvpw::kDigitBytes] = {};
  uint8_t ownSetupCode[kq3::attr::kSetupCodeLen] = {};
  uint8_t* passwords = nullptr;
  uint8_t* digits = nullptr;
  uint8_t* setupCode = nullptr;
  bool nvPresent = false;
};

struct Project {
  // Names kept from the path given to knOpen.
  std::u16string path, folder, runLogPath, datPath, bakPath;

  uint8_t header[kq3::hdr::kSize] = {};  // DataBlockInfo of the application block

  // The image: header, body and, on model type 3, the extension block. Offsets below count
  // from the image start; every record was checked to lie inside the image.
  std::unique_ptr<uint8_t[]> image;
  size_t imageSize = 0;
  size_t nByte = 0;  // body size including eob1
  size_t modelInfo = 0, record = 0, secondArea = 0, imageBase = 0, attrArea = 0, linkRecs = 0;
  uint16_t links = 0;

  std::vector<uint8_t> origLinkPara;  // 44 bytes per link, in link order
  std::vector<uint16_t> origItem3;    // Ethernet item 3 kept in the LinkRec, per link

  // Windows-system types.
  std::vector<uint8_t> subLinkTable, subLinkCopy;
  std::vector<uint8_t> perLinkWords;  // 16-bit values
  std::vector<uint8_t> languageTable;
  uint8_t trailerFlags[4] = {};
  uint8_t trailerKept = 0;
  uint8_t trailerKept24[24] = {};

  bool loaded() const { return image != nullptr; }
  kq3::LeView View() const { return {image.get(), imageSize}; }
  kq3::LeSpan Span() const { return {image.get(), imageSize}; }
  uint8_t* At(size_t off) const { return image ? image.get() + off : nullptr; }
  uint8_t* Body() const { return At(kq3::hdr::kSize); }  // what the engine gets as the project

  uint8_t modelType() const { return View().U8(modelInfo + kq3::mi::kModelType).value_or(0); }
  bool windowsSystem() const { return loaded() && kq3::IsWindowsSystemType(modelType()); }
  uint32_t attrWord() const { return View().U32(attrArea + kq3::attr::kWord).value_or(0); }
  // The LinkRec of a link, or an empty view for a bad index.
  kq3::LeView LinkRec(int n) const;
  kq3::LeSpan LinkPara(int n) const;
};

// Flags kept across the kernel's parts (knOpen sets them, start-up changes them).
struct ProjectFlags {
  bool newData = false;      // sub-link items 2 and 3 come from the table, not the enable bits
  bool clearOpLog = false;   // the operator asked to clear the operation log
  bool fullKeyboard = false; // attribute bit 2 on the panel types: keys are translated
};

Project& CurrentProject();
ProjectFlags& Flags();
PasswordSettings& Passwords();

// Releases the image and every table read with it (also the sub-link copy and the original
// LinkPara copies). Names and the program folder stay.
void FreeProject();

// The key that unmasks the project record: $TAVREL_HMI_PROJECT_MASK, else the registry value
// "ProjectRecordMask" under HKLM "Software\Tavrel HMI Runtime", else the designer's default.
uint32_t ProjectRecordMask();

// The program folder (knSetQuodrunPath): where embedded files go and the simulation driver
// lives.
std::u16string& ProgramFolderSetting();

}  // namespace kernel

TAVREL_EXPORT int knOpen(const char16_t* path);
