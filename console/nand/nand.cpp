// The flash memory on a host folder. Host layout below the flash folder:
//   title/00010000/514d4f52/data/   the home directory: one host file per name
//   title/00010000/514d4f52/.safe/  NAME.tmp (a safe write in progress), NAME.new
//                                   (a complete replacement not yet in place),
//                                   NAME.bak (the previous content), status (sidecar)
// A replacement runs: write NAME.tmp, flush it, rename it to NAME.new, flush
// the folder, move the file to NAME.bak, move NAME.new into place, flush the
// home folder. NAME.new exists only when complete, so recovery finishes a
// replacement that has one and drops every NAME.tmp.
#include "console/nand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "console/host.h"

namespace console::nand {
namespace {

// Serves file calls from a host folder and can act out faults and power loss. A call that works on
// files first builds a Call, which takes the one lock and runs Recover if it is due; it then
// checks power, arguments and injected faults, in that order. Open files live in the slots of
// State, and the caller's NANDFileInfo carries the slot number. A safe open for writing works on a
// temporary that NANDSafeClose swaps in by renames and NANDClose throws away. Cut marks the points
// where the power can go off; after that, these calls answer the fatal code until NandPowerOn or
// SetFlashRoot.
constexpr const char* kHomePath = "/title/00010000/514d4f52/data";
// No leading slash, since it is joined to the host root with one.
constexpr const char* kHomeRel = "title/00010000/514d4f52/data";
constexpr const char* kSafeRel = "title/00010000/514d4f52/.safe";
constexpr int kMaxFiles = 16;

// A slot is free exactly when fd is -1, which is also what a default OpenFile holds, so assigning
// one frees the slot.
struct OpenFile {
  int fd = -1;
  // True while fd is NAME.tmp rather than the home file; Release then deletes that temporary.
  bool safe = false;
  bool writable = false;
  // Kept because the temporary, replacement and backup paths are all built from it at close.
  std::string name;
  // The offset for pread and pwrite; the host descriptor's own offset is not used for them.
  u32 position = 0;
};

// The defaults stand for a file that has no line in the status sidecar.
struct Meta {
  u8 permission = NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE;
  u8 attribute = 0;
};

struct State {
  std::recursive_mutex mutex;
  std::string root;
  bool rootSet = false;
  // False makes the next Call run Recover, as at start and after SetFlashRoot.
  bool recovered = false;
  bool poweredOff = false;
  // The number of the cut point at which the power goes off; 0 or less means it stays on.
  int cutAt = 0;
  int cutPassed = 0;
  host::NandQuota quota;
  std::vector<host::NandFault> faults;
  OpenFile files[kMaxFiles];
};

State& S() {
  static State state;
  return state;
}

// Reads the option once and keeps the answer, so a later change to the option has no effect until
// SetFlashRoot is called.
std::string Root(State& s) {
  if (!s.rootSet) {
    s.root = host::GetOptions().flashRoot.empty() ? std::string("flash") : host::GetOptions().flashRoot;
    s.rootSet = true;
  }
  return s.root;
}
std::string HomeDir(State& s) { return Root(s) + "/" + kHomeRel; }
std::string SafeDir(State& s) { return Root(s) + "/" + kSafeRel; }
std::string HomeFile(State& s, const std::string& name) { return HomeDir(s) + "/" + name; }
std::string SafeFile(State& s, const std::string& name, const char* suffix) {
  return SafeDir(s) + "/" + name + suffix;
}

// Makes each folder along the path: "flash/title" makes "flash" at the slash and "flash/title" at
// the end. Starting at 1 keeps a leading slash from giving an empty path. Results are ignored
// because the folders usually exist already.
void MakeDirs(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0755);
  }
}

// A rename or a new entry is only sure to last once the folder itself is flushed, not just the
// file.
void SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Regular files only, so a folder with a valid name does not count as a file.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One path component of 1 to 12 characters, not "." or "..".
bool ValidName(const char* name) {
  if (name == nullptr) return false;
  // Looks one character past the limit, which is enough to tell that a name is too long without
  // reading on.
  const std::size_t n = ::strnlen(name, NAND_MAX_NAME + 1);
  if (n == 0 || n > NAND_MAX_NAME) return false;
  if (std::memchr(name, '/', n) != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Names of the home directory's files, sorted.
std::vector<std::string> ListHome(State& s) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(HomeDir(s).c_str());
  if (dir == nullptr) return names;
  while (dirent* e = ::readdir(dir)) {
    // Also drops "." and ".." and host files whose names are too long for the flash.
    if (!ValidName(e->d_name)) continue;
    if (Exists(HomeFile(s, e->d_name))) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // The host gives entries in no fixed order; sorting makes listings repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Brings the folder to a settled state after a stop at any step of a replacement. An unfinished
// NAME.tmp is dropped, so the old content stays; a complete NAME.new is moved into place. The
// sidecar and the backups match neither suffix and are left alone.
void Recover(State& s) {
  const std::string safe = SafeDir(s);
  MakeDirs(HomeDir(s));
  MakeDirs(safe);
  // The names are gathered first, because the loop below deletes and renames entries in the same
  // folder.
  std::vector<std::string> entries;
  if (DIR* dir = ::opendir(safe.c_str())) {
    while (dirent* e = ::readdir(dir)) entries.emplace_back(e->d_name);
    ::closedir(dir);
  }
  std::sort(entries.begin(), entries.end());
  for (const std::string& e : entries) {
    const auto ends = [&](const char* suffix) {
      const std::size_t n = std::strlen(suffix);
      // The name must be longer than the suffix, so a bare ".new" is passed over.
      return e.size() > n && e.compare(e.size() - n, n, suffix) == 0;
    };
    if (ends(".tmp")) {
      ::unlink((safe + "/" + e).c_str());
    } else if (ends(".new")) {
      // Cuts the four characters of the suffix: "save.new" gives "save".
      const std::string name = e.substr(0, e.size() - 4);
      const std::string file = HomeFile(s, name);
      // If the stop came between the two renames, the home file is already NAME.bak. Nothing is
      // moved then, and that backup survives.
      if (Exists(file)) ::rename(file.c_str(), SafeFile(s, name, ".bak").c_str());
      ::rename((safe + "/" + e).c_str(), file.c_str());
    }
  }
  SyncFolder(safe);
  SyncFolder(HomeDir(s));
  s.recovered = true;
}

// Takes the lock and readies the folder; false (with the fatal code to
// answer) while the power is off.
struct Call {
  std::unique_lock<std::recursive_mutex> lock;
  State& s;
  // The lock is declared before the reference, so it is taken first and recovery runs under it.
  Call() : lock(S().mutex), s(S()) {
    // With the power off the folder stays just as the cut left it, until NandPowerOn recovers it.
    if (!s.recovered && !s.poweredOff) Recover(s);
  }
  bool off() const { return s.poweredOff; }
};

// The code an injected fault answers for this call, or 0.
s32 Fault(State& s, host::NandOp op, const char* name) {
  // Faults are tried in the order they were injected, and the first that is ready answers. With
  // skip 2 and count 1, two matching calls pass, the third gets the code and later ones pass
  // again.
  for (host::NandFault& f : s.faults) {
    if (f.op != op) continue;
    // A fault without a name matches any file, while one with a name cannot match calls that pass
    // no name, such as NANDReadDir.
    if (!f.name.empty() && (name == nullptr || f.name != name)) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    // A count of 0 is used up; a negative count is never lowered, so that fault keeps answering.
    if (f.count == 0) continue;
    if (f.count > 0) --f.count;
    return f.code;
  }
  return 0;
}

// Passes a cut point; true when the power went off here.
bool Cut(State& s) {
  // Counts even when no cut is set, so a trial run can show how many points an operation passes.
  ++s.cutPassed;
  if (s.cutAt > 0 && s.cutPassed >= s.cutAt) {
    s.poweredOff = true;
    // Closes the files but leaves each NAME.tmp on disk for Recover to find, unlike Release. Slots
    // are reset here, so a caller must not go on using its OpenFile after a true answer.
    for (OpenFile& f : s.files) {
      if (f.fd >= 0) ::close(f.fd);
      f = OpenFile{};
    }
    return true;
  }
  return false;
}

// Turns the caller's slot number into an open file, or null when it is out of range or the slot is
// free. A closed info holds -1 and fails here.
OpenFile* Lookup(State& s, const NANDFileInfo* info) {
  if (info == nullptr || info->slot < 0 || info->slot >= kMaxFiles) return nullptr;
  OpenFile& f = s.files[info->slot];
  return f.fd >= 0 ? &f : nullptr;
}

// A missing sidecar gives an empty map, and every file then has the default Meta.
std::map<std::string, Meta> LoadMeta(State& s) {
  std::map<std::string, Meta> meta;
  std::FILE* f = std::fopen((SafeDir(s) + "/status").c_str(), "r");
  if (f == nullptr) return meta;
  char name[NAND_MAX_NAME + 2];
  unsigned perm = 0, attr = 0;
  // The width of 13 plus the terminator fills the buffer exactly. Reading stops at the first entry
  // that does not yield all three fields.
  while (std::fscanf(f, "%13s %x %x", name, &perm, &attr) == 3)
    meta[name] = Meta{static_cast<u8>(perm), static_cast<u8>(attr)};
  std::fclose(f);
  return meta;
}

// Writes the whole map to a second file, flushes it and renames it over the sidecar, so the old
// one stays in place until the new one is written. If the second file cannot be opened, the old
// sidecar is kept.
void SaveMeta(State& s, const std::map<std::string, Meta>& meta) {
  const std::string path = SafeDir(s) + "/status";
  const std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return;
  for (const auto& [name, m] : meta) std::fprintf(f, "%s %02x %02x\n", name.c_str(), m.permission, m.attribute);
  std::fflush(f);
  ::fsync(::fileno(f));
  std::fclose(f);
  ::rename(tmp.c_str(), path.c_str());
}

// Rounds up: an empty file takes no block, one byte takes one, and one byte over a full block
// takes two.
u32 Blocks(u64 bytes) { return static_cast<u32>((bytes + NAND_FS_BLOCK_SIZE - 1) / NAND_FS_BLOCK_SIZE); }

// Counts the home directory only, so temporaries, backups and the sidecar do not use up quota.
void Usage(State& s, u32* blocks, u32* files) {
  *blocks = 0;
  *files = 0;
  for (const std::string& name : ListHome(s)) {
    struct stat st;
    if (::stat(HomeFile(s, name).c_str(), &st) != 0) continue;
    *blocks += Blocks(static_cast<u64>(st.st_size));
    ++*files;
  }
}

// Takes over fd: it is stored in the first free slot, or closed here when all slots are taken. The
// position starts at 0 wherever the host descriptor stands.
s32 OpenSlot(State& s, int fd, bool safe, bool writable, const char* name, NANDFileInfo* info) {
  for (int i = 0; i < kMaxFiles; ++i) {
    if (s.files[i].fd >= 0) continue;
    s.files[i] = OpenFile{fd, safe, writable, name, 0};
    info->slot = i;
    return NAND_RESULT_OK;
  }
  ::close(fd);
  return NAND_RESULT_MAXFD;
}

// The info must have passed Lookup, since its slot is used unchecked.
void Release(State& s, NANDFileInfo* info) {
  OpenFile& f = s.files[info->slot];
  if (f.fd >= 0) ::close(f.fd);
  // Gives up a safe write. NANDSafeClose clears `safe` beforehand to keep the temporary.
  if (f.safe) ::unlink(SafeFile(s, f.name, ".tmp").c_str());
  f = OpenFile{};
  info->slot = -1;
}

}  // namespace
}  // namespace console::nand

using console::host::NandOp;
using console::nand::Call;
using console::nand::Cut;
using console::nand::Fault;

s32 NANDInit() {
  // Building the Call does the work: it makes the folders and recovers them on first use.
  Call c;
  return c.off() ? NAND_RESULT_FATAL_ERROR : NAND_RESULT_OK;
}

// Takes no Call, so it answers even while the power is off.
s32 NANDGetHomeDir(char path[NAND_MAX_PATH]) {
  if (path == nullptr) return NAND_RESULT_INVALID;
  std::snprintf(path, NAND_MAX_PATH, "%s", console::nand::kHomePath);
  return NAND_RESULT_OK;
}

// The home directory is the only one there is, so this checks the path and stores nothing.
s32 NANDChangeDir(const char* path) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (path == nullptr) return NAND_RESULT_INVALID;
  return std::strcmp(path, console::nand::kHomePath) == 0 || std::strcmp(path, ".") == 0 ? NAND_RESULT_OK
                                                                                          : NAND_RESULT_NOEXISTS;
}

s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]) { return NANDGetHomeDir(path); }

s32 NANDReadDir(const char* path, char* nameList, u32* num) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (num == nullptr) return NAND_RESULT_INVALID;
  if (path != nullptr && std::strcmp(path, ".") != 0 && std::strcmp(path, console::nand::kHomePath) != 0)
    return NAND_RESULT_NOEXISTS;
  if (const s32 f = Fault(c.s, NandOp::ReadDir, nullptr)) return f;
  const std::vector<std::string> names = console::nand::ListHome(c.s);
  // A null list asks only for the number of names.
  if (nameList == nullptr) {
    *num = static_cast<u32>(names.size());
    return NAND_RESULT_OK;
  }
  // On entry *num is the room in the list, counted in names; on return it is the number written.
  const u32 n = std::min<u32>(*num, static_cast<u32>(names.size()));
  for (u32 i = 0; i < n; ++i) {
    // Names sit at a fixed stride of the longest name plus its terminator. Clearing the slot first
    // ends and pads the shorter ones.
    char* slot = nameList + i * (NAND_MAX_NAME + 1);
    std::memset(slot, 0, NAND_MAX_NAME + 1);
    std::memcpy(slot, names[i].data(), names[i].size());
  }
  *num = n;
  return NAND_RESULT_OK;
}

s32 NANDCreate(const char* name, u8 permission, u8 attribute) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (!console::nand::ValidName(name)) return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::Create, name)) return f;
  const std::string path = console::nand::HomeFile(c.s, name);
  if (console::nand::Exists(path)) return NAND_RESULT_EXISTS;
  u32 blocks = 0, files = 0;
  console::nand::Usage(c.s, &blocks, &files);
  // Both quotas apply to the file count; block quotas are not tested here.
  if (files >= c.s.quota.homeFiles || files >= c.s.quota.systemFiles) return NAND_RESULT_MAXFILES;
  // O_EXCL makes the host refuse a path that already exists, even one that Exists does not see,
  // such as a folder.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return NAND_RESULT_ACCESS;
  ::fsync(fd);
  ::close(fd);
  auto meta = console::nand::LoadMeta(c.s);
  meta[name] = console::nand::Meta{permission, attribute};
  console::nand::SaveMeta(c.s, meta);
  console::nand::SyncFolder(console::nand::HomeDir(c.s));
  // The cut point comes after the file, its status and the folder flush, so a cut here still
  // leaves the file created.
  if (Cut(c.s)) return NAND_RESULT_FATAL_ERROR;
  return NAND_RESULT_OK;
}

s32 NANDDelete(const char* name) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (!console::nand::ValidName(name)) return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::Delete, name)) return f;
  // The home file goes first; if that fails, the backup and status stay as they are.
  if (::unlink(console::nand::HomeFile(c.s, name).c_str()) != 0) return NAND_RESULT_NOEXISTS;
  ::unlink(console::nand::SafeFile(c.s, name, ".bak").c_str());
  auto meta = console::nand::LoadMeta(c.s);
  // The sidecar is rewritten only if it held an entry for this name.
  if (meta.erase(name) > 0) console::nand::SaveMeta(c.s, meta);
  console::nand::SyncFolder(console::nand::HomeDir(c.s));
  if (Cut(c.s)) return NAND_RESULT_FATAL_ERROR;
  return NAND_RESULT_OK;
}

s32 NANDOpen(const char* name, NANDFileInfo* info, u8 mode) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (!console::nand::ValidName(name) || info == nullptr || mode < NAND_ACCESS_READ || mode > NAND_ACCESS_RW)
    return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::Open, name)) return f;
  const std::string path = console::nand::HomeFile(c.s, name);
  // Tested before opening, so a missing file and one the host refuses get different codes.
  if (!console::nand::Exists(path)) return NAND_RESULT_NOEXISTS;
  const int flags = mode == NAND_ACCESS_READ ? O_RDONLY : mode == NAND_ACCESS_WRITE ? O_WRONLY : O_RDWR;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return NAND_RESULT_ACCESS;
  return console::nand::OpenSlot(c.s, fd, false, mode != NAND_ACCESS_READ, name, info);
}

s32 NANDSafeOpen(const char* name, NANDFileInfo* info, u8 mode, void* buffer, u32 length) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (!console::nand::ValidName(name) || info == nullptr || mode < NAND_ACCESS_READ || mode > NAND_ACCESS_RW)
    return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::SafeOpen, name)) return f;
  const std::string path = console::nand::HomeFile(c.s, name);
  // Opened even for write only, because a safe write needs an existing file to replace.
  const int src = ::open(path.c_str(), O_RDONLY);
  if (src < 0) return NAND_RESULT_NOEXISTS;
  // Reading needs no temporary; the slot is not marked safe, so NANDSafeClose merely releases it.
  if (mode == NAND_ACCESS_READ) return console::nand::OpenSlot(c.s, src, false, false, name, info);
  const std::string tmp = console::nand::SafeFile(c.s, name, ".tmp");
  // Truncating clears whatever an earlier safe write of this name left behind.
  const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    ::close(src);
    return NAND_RESULT_ACCESS;
  }
  if (mode == NAND_ACCESS_WRITE) {
    // Write only: the new content replaces the old whole, so nothing is copied.
    ::close(src);
    return console::nand::OpenSlot(c.s, fd, true, true, name, info);
  }
  // The copy runs inside the host kernel; the caller's workspace is the
  // fallback where the host cannot copy between files.
  ssize_t n;
  // Null offsets make both descriptors advance, so each round goes on where the last ended, up to
  // 1 MiB at a time. 0 means the end of the source.
  while ((n = ::copy_file_range(src, nullptr, fd, nullptr, 1 << 20, 0)) > 0) {
  }
  if (n < 0) {
    char local[4096];
    char* copy = buffer != nullptr && length > 0 ? static_cast<char*>(buffer) : local;
    const std::size_t chunk = buffer != nullptr && length > 0 ? length : sizeof local;
    // The kernel copy may have moved some bytes before it failed, so both files go back to the
    // start and the temporary is emptied.
    const bool restarted = ::lseek(src, 0, SEEK_SET) == 0 && ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    n = restarted ? 0 : -1;
    while (restarted && (n = ::read(src, copy, chunk)) > 0) {
      // A short write counts as failure, since the temporary would miss part of the old content.
      if (::write(fd, copy, static_cast<std::size_t>(n)) != n) {
        n = -1;
        break;
      }
    }
  }
  ::close(src);
  if (n < 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return NAND_RESULT_ACCESS;
  }
  return console::nand::OpenSlot(c.s, fd, true, true, name, info);
}

s32 NANDClose(NANDFileInfo* info) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  console::nand::OpenFile* f = console::nand::Lookup(c.s, info);
  if (f == nullptr) return NAND_RESULT_INVALID;
  // An injected fault returns before the release, so the file stays open and can be closed again.
  if (const s32 code = Fault(c.s, NandOp::Close, f->name.c_str())) return code;
  // A safe file needs no flush here: Release deletes its temporary, and the changes with it.
  if (f->writable && !f->safe) ::fsync(f->fd);
  console::nand::Release(c.s, info);
  return NAND_RESULT_OK;
}

s32 NANDSafeClose(NANDFileInfo* info) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  console::nand::OpenFile* f = console::nand::Lookup(c.s, info);
  if (f == nullptr) return NAND_RESULT_INVALID;
  // Copied because both Release and Cut reset the slot that owns the name.
  const std::string name = f->name;
  if (const s32 code = Fault(c.s, NandOp::SafeClose, name.c_str())) return code;
  if (!f->safe) {
    console::nand::Release(c.s, info);
    return NAND_RESULT_OK;
  }
  auto& s = c.s;
  // A safe close passes seven cut points. A cut at the second leaves NAME.tmp, which Recover
  // drops, so the old content stays. A cut at the fifth leaves NAME.new and NAME.bak but no home
  // file, and Recover moves NAME.new into place.
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;  // before the flush
  ::fsync(f->fd);
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;  // after the flush
  ::close(f->fd);
  // Keeps Release from closing the descriptor a second time.
  f->fd = -1;
  f->safe = false;  // the temporary becomes the replacement below
  console::nand::Release(s, info);
  const std::string tmp = console::nand::SafeFile(s, name, ".tmp");
  const std::string next = console::nand::SafeFile(s, name, ".new");
  const std::string file = console::nand::HomeFile(s, name);
  // From here on the replacement counts as complete, which is why the content was flushed before
  // this rename.
  if (::rename(tmp.c_str(), next.c_str()) != 0) return NAND_RESULT_ACCESS;
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;
  // Makes NAME.new last on disk before the old file is moved away.
  console::nand::SyncFolder(console::nand::SafeDir(s));
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;
  if (console::nand::Exists(file)) ::rename(file.c_str(), console::nand::SafeFile(s, name, ".bak").c_str());
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;  // between the renames
  if (::rename(next.c_str(), file.c_str()) != 0) return NAND_RESULT_ACCESS;
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;
  console::nand::SyncFolder(console::nand::HomeDir(s));
  if (Cut(s)) return NAND_RESULT_FATAL_ERROR;  // after the folder flush
  return NAND_RESULT_OK;
}

s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  console::nand::OpenFile* f = console::nand::Lookup(c.s, info);
  if (f == nullptr || (buffer == nullptr && length > 0)) return NAND_RESULT_INVALID;
  if (const s32 code = Fault(c.s, NandOp::Read, f->name.c_str())) return code;
  // Reads at the slot's own position; near the end fewer bytes come back, and 0 at the end.
  const ssize_t n = ::pread(f->fd, buffer, length, f->position);
  if (n < 0) return NAND_RESULT_ACCESS;
  f->position += static_cast<u32>(n);
  return static_cast<s32>(n);
}

s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  console::nand::OpenFile* f = console::nand::Lookup(c.s, info);
  if (f == nullptr || !f->writable || (buffer == nullptr && length > 0)) return NAND_RESULT_INVALID;
  if (const s32 code = Fault(c.s, NandOp::Write, f->name.c_str())) return code;
  const ssize_t n = ::pwrite(f->fd, buffer, length, f->position);
  if (n < 0) return NAND_RESULT_ACCESS;
  // Moves by what was really written, which can be less than length.
  f->position += static_cast<u32>(n);
  // The bytes are already in the host file when this cut point is passed.
  if (Cut(c.s)) return NAND_RESULT_FATAL_ERROR;
  return static_cast<s32>(n);
}

s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  console::nand::OpenFile* f = console::nand::Lookup(c.s, info);
  if (f == nullptr) return NAND_RESULT_INVALID;
  if (const s32 code = Fault(c.s, NandOp::Seek, f->name.c_str())) return code;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return NAND_RESULT_ACCESS;
  s64 base = 0;
  if (whence == NAND_SEEK_CUR) {
    base = f->position;
  } else if (whence == NAND_SEEK_END) {
    // For a safe file this is the size of the temporary, including what was written so far.
    base = st.st_size;
  } else if (whence != NAND_SEEK_SET) {
    return NAND_RESULT_INVALID;
  }
  // Worked out in 64 bits so that base plus offset cannot overflow.
  const s64 at = base + offset;
  // The end itself is allowed but nothing past it: in a file of 100 bytes, -20 from the end gives
  // 80, and +1 is refused with the position unchanged.
  if (at < 0 || at > st.st_size) return NAND_RESULT_INVALID;
  f->position = static_cast<u32>(at);
  return static_cast<s32>(at);
}

s32 NANDGetLength(NANDFileInfo* info, u32* length) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  console::nand::OpenFile* f = console::nand::Lookup(c.s, info);
  if (f == nullptr || length == nullptr) return NAND_RESULT_INVALID;
  if (const s32 code = Fault(c.s, NandOp::GetLength, f->name.c_str())) return code;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return NAND_RESULT_ACCESS;
  *length = static_cast<u32>(st.st_size);
  return NAND_RESULT_OK;
}

s32 NANDGetStatus(const char* name, NANDStatus* status) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (!console::nand::ValidName(name)) return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::GetStatus, name)) return f;
  if (!console::nand::Exists(console::nand::HomeFile(c.s, name))) return NAND_RESULT_NOEXISTS;
  // A null status makes this a plain test of whether the file exists.
  if (status != nullptr) {
    const auto meta = console::nand::LoadMeta(c.s);
    const auto it = meta.find(name);
    const console::nand::Meta m = it != meta.end() ? it->second : console::nand::Meta{};
    *status = NANDStatus{};
    status->permission = m.permission;
    status->attribute = m.attribute;
  }
  return NAND_RESULT_OK;
}

s32 NANDSetStatus(const char* name, const NANDStatus* status) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (!console::nand::ValidName(name) || status == nullptr) return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::SetStatus, name)) return f;
  if (!console::nand::Exists(console::nand::HomeFile(c.s, name))) return NAND_RESULT_NOEXISTS;
  auto meta = console::nand::LoadMeta(c.s);
  // Replaces both values, and adds an entry if the file had none.
  meta[name] = console::nand::Meta{status->permission, status->attribute};
  console::nand::SaveMeta(c.s, meta);
  return NAND_RESULT_OK;
}

s32 NANDFreeBlocks(u32* bytes, u32* inodes) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (bytes == nullptr || inodes == nullptr) return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::FreeBlocks, nullptr)) return f;
  u32 blocks = 0, files = 0;
  console::nand::Usage(c.s, &blocks, &files);
  const console::host::NandQuota& q = c.s.quota;
  // The tighter quota decides: with 30 blocks used, limits of 100 and 80 leave 70 and 50, so 50.
  // The comparisons keep the unsigned difference from wrapping when usage is over a quota.
  const u32 freeBlocks = std::min(q.homeBlocks > blocks ? q.homeBlocks - blocks : 0,
                                  q.systemBlocks > blocks ? q.systemBlocks - blocks : 0);
  *bytes = static_cast<u32>(std::min<u64>(u64{freeBlocks} * NAND_FS_BLOCK_SIZE, 0xFFFFFFFFu));
  *inodes = std::min(q.homeFiles > files ? q.homeFiles - files : 0, q.systemFiles > files ? q.systemFiles - files : 0);
  return NAND_RESULT_OK;
}

s32 NANDCheck(u32 blocks, u32 inodes, u32* answer) {
  Call c;
  if (c.off()) return NAND_RESULT_FATAL_ERROR;
  if (answer == nullptr) return NAND_RESULT_INVALID;
  if (const s32 f = Fault(c.s, NandOp::Check, nullptr)) return f;
  u32 usedBlocks = 0, usedFiles = 0;
  console::nand::Usage(c.s, &usedBlocks, &usedFiles);
  const console::host::NandQuota& q = c.s.quota;
  *answer = 0;
  // The sum is made in 64 bits so a huge request cannot wrap. Filling a quota exactly is fine: 90
  // used plus 10 fits a limit of 100, while 11 sets the bit. The call returns OK either way, and
  // the verdict is in *answer.
  if (u64{usedBlocks} + blocks > q.homeBlocks) *answer |= NAND_CHECK_HOME_NO_SPACE;
  if (u64{usedFiles} + inodes > q.homeFiles) *answer |= NAND_CHECK_HOME_NO_INODE;
  if (u64{usedBlocks} + blocks > q.systemBlocks) *answer |= NAND_CHECK_SYS_NO_SPACE;
  if (u64{usedFiles} + inodes > q.systemFiles) *answer |= NAND_CHECK_SYS_NO_INODE;
  return NAND_RESULT_OK;
}

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* comment1, const u16* comment2) {
  if (banner == nullptr) return;
  const auto put32 = [](u8* p, u32 v) {
    // Stores the high byte first whatever the host's order: 0x12345678 becomes 12 34 56 78.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (24 - 8 * i));
  };
  put32(banner->signature, NAND_BANNER_SIGNATURE);
  put32(banner->flag, flag);
  std::memset(banner->reserved, 0, sizeof banner->reserved);
  const u16* comments[2] = {comment1, comment2};
  for (int c = 0; c < 2; ++c) {
    std::memset(banner->comment[c], 0, sizeof banner->comment[c]);
    // Stops at a zero character or at the limit; a null comment leaves the field all zero.
    for (u32 i = 0; comments[c] != nullptr && i < NAND_BANNER_COMMENT_MAX && comments[c][i] != 0; ++i) {
      banner->comment[c][2 * i] = static_cast<u8>(comments[c][i] >> 8);
      banner->comment[c][2 * i + 1] = static_cast<u8>(comments[c][i]);
    }
  }
}

namespace console::host {

// Switches folders as if starting afresh: open files are dropped and the next Call recovers the
// new folder. Quota and injected faults carry over. An empty root goes back to the option, or to
// "flash".
void SetFlashRoot(const std::string& root) {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  for (nand::OpenFile& f : s.files) {
    if (f.fd >= 0) ::close(f.fd);
    f = nand::OpenFile{};
  }
  s.root = root.empty() ? (GetOptions().flashRoot.empty() ? std::string("flash") : GetOptions().flashRoot) : root;
  s.rootSet = true;
  s.recovered = false;
  s.poweredOff = false;
  s.cutAt = 0;
  s.cutPassed = 0;
}

// Locks directly instead of building a Call, so asking does not create or recover the folder.
std::string GetFlashRoot() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  return nand::Root(s);
}

std::string NandHomeFolder() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  return nand::HomeDir(s);
}

void SetNandQuota(const NandQuota& quota) {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  s.quota = quota;
}

NandQuota GetNandQuota() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  return s.quota;
}

void InjectNandFault(const NandFault& fault) {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  s.faults.push_back(fault);
}

void ClearNandFaults() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
}

void SetNandPowerCut(int point) {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  s.cutAt = point;
  // Points are counted from this call on, so 1 means the very next one.
  s.cutPassed = 0;
}

int NandCutPointsPassed() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  return s.cutPassed;
}

bool NandPoweredOff() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  return s.poweredOff;
}

void NandPowerOn() {
  auto& s = nand::S();
  std::lock_guard lock(s.mutex);
  for (nand::OpenFile& f : s.files) {
    if (f.fd >= 0) ::close(f.fd);
    f = nand::OpenFile{};
  }
  s.poweredOff = false;
  s.cutAt = 0;
  s.cutPassed = 0;
  // Called directly because a cut leaves `recovered` as it was, and the next Call might skip
  // recovery.
  nand::Recover(s);
}

}  // namespace console::host
