#pragma once
// Flash-memory file system of the console. The flash memory is a host folder
// (the shell's --flash, "flash" by default); the game's home directory is a
// fixed folder inside it. Names are one path component of at most 12
// characters: '/', "." and ".." are refused with NAND_RESULT_INVALID, so no
// name leaves the home directory. Permissions and attributes live in a
// sidecar, and safe writes go to a temporary that replaces the file whole at
// NANDSafeClose, so a power cut at any step leaves the old content or the new.
#include <string>

#include "console/types.h"

inline constexpr s32 NAND_RESULT_OK = 0;
inline constexpr s32 NAND_RESULT_ACCESS = -1;
inline constexpr s32 NAND_RESULT_CORRUPT = -4;  // the file system is damaged
inline constexpr s32 NAND_RESULT_ECC_CRIT = -5;  // a read found damaged data
inline constexpr s32 NAND_RESULT_EXISTS = -6;
inline constexpr s32 NAND_RESULT_INVALID = -8;
inline constexpr s32 NAND_RESULT_MAXBLOCKS = -9;
inline constexpr s32 NAND_RESULT_MAXFD = -10;
inline constexpr s32 NAND_RESULT_MAXFILES = -11;
inline constexpr s32 NAND_RESULT_NOEXISTS = -12;
inline constexpr s32 NAND_RESULT_AUTHENTICATION = -15;  // a read's data failed its check
inline constexpr s32 NAND_RESULT_FATAL_ERROR = -128;

inline constexpr u32 NAND_FS_BLOCK_SIZE = 16384;
inline constexpr u32 NAND_MAX_NAME = 12;  // characters of a name, without the terminator
inline constexpr u32 NAND_MAX_PATH = 64;

// Open modes.
inline constexpr u8 NAND_ACCESS_READ = 1;
inline constexpr u8 NAND_ACCESS_WRITE = 2;
inline constexpr u8 NAND_ACCESS_RW = 3;

// Seek origins.
inline constexpr s32 NAND_SEEK_SET = 0;
inline constexpr s32 NAND_SEEK_CUR = 1;
inline constexpr s32 NAND_SEEK_END = 2;

// Permission bits: owner read 0x10, write 0x20; group 0x04, 0x08; others 0x01, 0x02.
inline constexpr u8 NAND_PERM_OWNER_READ = 0x10;
inline constexpr u8 NAND_PERM_OWNER_WRITE = 0x20;
inline constexpr u8 NAND_PERM_GROUP_READ = 0x04;
inline constexpr u8 NAND_PERM_GROUP_WRITE = 0x08;
inline constexpr u8 NAND_PERM_OTHER_READ = 0x01;
inline constexpr u8 NAND_PERM_OTHER_WRITE = 0x02;

// Shortage bits of NANDCheck's answer.
inline constexpr u32 NAND_CHECK_HOME_NO_SPACE = 1;
inline constexpr u32 NAND_CHECK_HOME_NO_INODE = 2;
inline constexpr u32 NAND_CHECK_SYS_NO_SPACE = 4;
inline constexpr u32 NAND_CHECK_SYS_NO_INODE = 8;

// An open file: a slot of the layer's table (-1 when closed).
struct NANDFileInfo {
  s32 slot = -1;
};

struct NANDStatus {
  u32 ownerId = 0;
  u16 groupId = 0;
  u8 attribute = 0;
  u8 permission = 0;
};

// The data-management banner record, stored in the file as it lies in memory
// (every number big-endian, written byte by byte).
inline constexpr u32 NAND_BANNER_SIGNATURE = 0x4E424E52;  // 'NBNR'
inline constexpr u32 NAND_BANNER_TEXTURE_SIZE = 0x6000;   // 192 x 64 RGB5A3
inline constexpr u32 NAND_BANNER_ICON_SIZE = 0x1200;      // 48 x 48 RGB5A3
inline constexpr u32 NAND_BANNER_ICON_MAX = 8;
inline constexpr u32 NAND_BANNER_COMMENT_MAX = 32;  // UTF-16 units of each comment
struct NANDBanner {
  u8 signature[4];
  u8 flag[4];
  u8 iconSpeed[2];
  u8 reserved[22];
  u8 comment[2][NAND_BANNER_COMMENT_MAX * 2];
  u8 bannerTexture[NAND_BANNER_TEXTURE_SIZE];
  u8 iconTexture[NAND_BANNER_ICON_MAX][NAND_BANNER_ICON_SIZE];
};
static_assert(offsetof(NANDBanner, flag) == 4);
static_assert(offsetof(NANDBanner, iconSpeed) == 8);
static_assert(offsetof(NANDBanner, reserved) == 10);
static_assert(offsetof(NANDBanner, comment) == 32);
static_assert(offsetof(NANDBanner, bannerTexture) == 160);
static_assert(offsetof(NANDBanner, iconTexture) == 24736);
static_assert(sizeof(NANDBanner) == 61600);
// Bytes of a banner file with n icons.
constexpr u32 NANDBannerSize(u32 icons) { return offsetof(NANDBanner, iconTexture) + icons * NAND_BANNER_ICON_SIZE; }

s32 NANDInit();
// The game's home directory ("/title/00010000/514d4f52/data").
s32 NANDGetHomeDir(char path[NAND_MAX_PATH]);
// Only the home directory can be made current.
s32 NANDChangeDir(const char* path);
s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]);
// Lists a directory (the current one, or the home directory by its path):
// with a null list only the count goes to *num; otherwise up to *num names of
// 13 bytes each (zero-filled), in name order, and *num becomes the count
// written. Temporaries, backups and the sidecar are never listed.
s32 NANDReadDir(const char* path, char* nameList, u32* num);
s32 NANDCreate(const char* name, u8 permission, u8 attribute);
s32 NANDDelete(const char* name);
s32 NANDOpen(const char* name, NANDFileInfo* info, u8 mode);
s32 NANDClose(NANDFileInfo* info);
// Opens a copy of the file: with write access every write goes to a
// temporary, and NANDSafeClose replaces the file by it (flushed, renamed into
// place, folder flushed; the previous content is kept as the file's backup).
// Read and write starts the temporary as a copy of the file; write only
// starts it empty, so the file becomes exactly what was written. NANDClose
// of a file opened this way drops the temporary: the file keeps its content.
// `buffer` is the caller's copy workspace (may be null).
s32 NANDSafeOpen(const char* name, NANDFileInfo* info, u8 mode, void* buffer, u32 length);
s32 NANDSafeClose(NANDFileInfo* info);
// Bytes read or written, or a negative code.
s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length);
s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length);
// The new position, or a negative code.
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence);
s32 NANDGetLength(NANDFileInfo* info, u32* length);
s32 NANDGetStatus(const char* name, NANDStatus* status);
s32 NANDSetStatus(const char* name, const NANDStatus* status);
// Free bytes and inodes of the game's share of the flash memory.
s32 NANDFreeBlocks(u32* bytes, u32* inodes);
// Whether `blocks` more 16 KiB blocks and `inodes` more files fit: *answer
// is 0 when they do, else the NAND_CHECK_* shortage bits.
s32 NANDCheck(u32 blocks, u32 inodes, u32* answer);
// Fills the signature, the flag, zero reserved bytes and the two comments
// (at most 32 units each, zero-filled); leaves icon speeds and images alone.
void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* comment1, const u16* comment2);

namespace console::host {

// Makes `root` the flash folder (empty: the shell's --flash). Open files are
// dropped, the power is on, quotas and faults stay; an interrupted
// replacement found there is finished or undone at the next call.
void SetFlashRoot(const std::string& root);
std::string GetFlashRoot();
// The host folder of the home directory.
std::string NandHomeFolder();

// Quotas in 16 KiB blocks and files. The home quota bounds the game's own
// files; the system has `systemBlocks` and `systemFiles` in all, of which the
// game's files use their share.
struct NandQuota {
  u32 homeBlocks = 2048;
  u32 homeFiles = 32;
  u32 systemBlocks = 8192;
  u32 systemFiles = 512;
};
void SetNandQuota(const NandQuota& quota);
NandQuota GetNandQuota();

enum class NandOp { Open, SafeOpen, Read, Write, Seek, Close, SafeClose, Create, Delete, GetStatus, SetStatus,
                    FreeBlocks, Check, ReadDir, GetLength };
// Makes calls of `op` (on `name`, or on any name when empty) answer `code`
// without effect: after `skip` matching calls, for `count` calls (-1: all).
struct NandFault {
  NandOp op = NandOp::Open;
  s32 code = NAND_RESULT_CORRUPT;
  std::string name;
  int skip = 0;
  int count = -1;
};
void InjectNandFault(const NandFault& fault);
void ClearNandFaults();

// Power cuts. Every durable step of the layer is a cut point: each write,
// before and after each flush, each rename and the folder flush, a create and
// a delete. With SetNandPowerCut(n) the power goes off right after the n-th
// point from now (1 based; 0 cancels): that call and every later one answer
// NAND_RESULT_FATAL_ERROR and change nothing. NandPowerOn starts again as at
// boot: open files are gone and a cut replacement is finished or undone.
void SetNandPowerCut(int point);
int NandCutPointsPassed();  // since the last SetNandPowerCut or SetFlashRoot
bool NandPoweredOff();
void NandPowerOn();

}  // namespace console::host
