#pragma once
// Non-volatile data of the Windows-system model types: the data image buffer (a 52-byte head,
// then the image), its file next to the project (".dat") and its mirror in FRAM ("FRM1:").
// Every write of the data image file replaces it atomically (temporary file, flush, rename),
// so a power cut leaves the old or the new image whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "project_records.h"
#include "task_binding.h"

namespace kernel {

// The data image buffer: file size, the project's DataBlockInfo, then the image.
namespace nvbuf {
constexpr size_t kFileSize = 0;
constexpr size_t kBlockInfo = 4;
constexpr size_t kHead = 52;  // the image starts here
}  // namespace nvbuf

// NvImageHeader: the first bytes of the image (FRAM offset 0).
namespace nvhdr {
constexpr size_t kVersion = 0;
constexpr size_t kFlags = 1;
constexpr size_t kNBramByte = 4;
constexpr size_t kBramPath = 16;
constexpr size_t kBramPathUnits = 128;  // 127 characters and the terminator
constexpr size_t kChecksum = 272;       // sum of the 68 words before it
constexpr size_t kChecksumWords = 68;
constexpr size_t kSize = 276;           // the part the checksum covers, and the checksum
constexpr size_t kHeadCopy = 276;       // a copy of the buffer's first 52 bytes
constexpr size_t kMinImage = kHeadCopy + nvbuf::kHead;
static_assert(kMinImage == kq3::nvimg::kKernelBytes, "the engine keeps its areas behind these bytes");
constexpr uint8_t kVersion1 = 1;
constexpr uint8_t kFlagQuiet = 0x01;    // do not report a file/FRAM difference again
constexpr size_t kMaxImage = 126976;    // what fits in the FRAM beside its driver's use
}  // namespace nvhdr

// Bytes 20..31 of DataBlockInfo, except byte 27, identify a project build.
bool SameProjectBuild(const uint8_t* blockInfoA, const uint8_t* blockInfoB);

uint32_t NvHeaderChecksum(const uint8_t* image);

// InitBramProc results.
constexpr int kNvNewFile = 1, kNvExisting = 0, kNvCancelled = -99;

// knInit: loads the non-volatile data of the opened project (n = its size). On success the
// image is the engine's non-volatile base, the password pointers point into it and the
// sub-link enable bits are read from it.
int InitBramProc(size_t n);

// The image start (buffer + 52), or null while no data image is loaded.
uint8_t* NvImage();
size_t NvImageSize();
bool FramInUse();

// Stores (without a file or FRAM) the state that knOpen clears: the renew state.
void NvProjectOpened();

// knCloseThread: copies the live passwords out of the image into the kernel's own copies.
void MoveNvPasswordsToKernel();
// knCloseThread: the image to FRAM (when used) and to the file, FRAM closed, buffer freed.
void WriteBackNvDataAtClose();

// Between the saves (once a minute and at the close) the retentive image changes under the
// tasks, the PLCs and the macros. While a run is on, a follower thread compares it with what
// FRAM last got every `periodMs` and writes the changed span to FRAM as one journalled
// request, so a power cut loses at most that window. knRun starts it, knCloseThread stops it
// (joined) before the write-back. Without FRAM it does nothing.
constexpr uint32_t kNvFollowMs = 100;
void StartNvFollower(uint32_t periodMs = kNvFollowMs);
void StopNvFollower();
// One pass of the follower (also for tests and benchmarks): the bytes it wrote to FRAM.
size_t FollowNvChanges();
// knInit (an image of an earlier run) and knDeleteAll: the buffer back to the file with the
// size held in its first word, without FRAM, then freed.
void WriteBackLoadedNvData();

// Resource strings 1224 (placeholders: the data image file, the project), 1225 and 1227 (the
// data image file) and 1237: printf-style formats of the resource library.
std::u16string NvResString(uint32_t id);
// The string with its placeholders filled (only "%s", at most as many as texts are given).
std::u16string NvResText(uint32_t id, const char16_t* a = nullptr, const char16_t* b = nullptr);

}  // namespace kernel

// The FRAM operations and the engine's save (MainTaskInit words 11-15).
int OpenFram();
void CloseFram();
int ReadFram(uint32_t offset, void* buffer, uint32_t length);
int WriteFram(uint32_t offset, const void* buffer, uint32_t length);
int WriteFramQuietly(uint32_t offset, const void* buffer, uint32_t length);
// The engine's own FRAM writes (its log rings' records and headers, each whole in one write):
// those bytes are the engine's to keep, so the follower leaves them alone and never writes a
// record half-changed under the engine.
int WriteFramMirrored(uint32_t offset, const void* buffer, uint32_t length);
// Several ranges in one journalled request: FRAM takes all of them or none (a failure is
// reported as WriteFram's). The mirrored form is the engine's, as above.
int WriteFramRanges(const FramRange* ranges, uint32_t count);
int WriteFramRangesMirrored(const FramRange* ranges, uint32_t count);
// Mode 0: the first n image bytes to FRAM; mode 1: the same, then the whole data image file.
int knSaveNvData(int mode, uint32_t n);
