#pragma once
// Shared set-up of the core file-system tests: one manager per process (it is
// never destroyed, and its device workers run until exit) over a recording
// core allocator, test drivers registered once, and a disc folder made fresh
// for every test.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"
#include "console/os.h"
#include "console/wait_for.h"
#include "platform/allocator/allocator.h"
#include "platform/filesys/async_op.h"
#include "platform/filesys/device.h"
#include "platform/filesys/device_driver.h"
#include "platform/filesys/disc_driver.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"

namespace fstest {

namespace fs = std::filesystem;
namespace kfs = KZ::Core::FileSys;
using console_test::WaitFor;

// ICoreAllocator that records every request (the workers allocate too, so it
// locks) and tells which blocks are still live.
class RecordingCoreAllocator : public KZ::Allocator::ICoreAllocator {
 public:
  struct Request {
    std::string name;
    unsigned flags;
    unsigned alignment;  // 0: the plain form
    std::size_t size;
  };

  void* Alloc(std::size_t size, const char* name, unsigned flags) override { return Take(size, name, flags, 0); }
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment, unsigned) override {
    return Take(size, name, flags, alignment);
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    std::lock_guard lock(mMutex);
    auto it = mLive.find(p);
    if (it == mLive.end()) {
      ++mForeignFrees;
      return;
    }
    mLive.erase(it);
    std::free(p);
  }

  std::vector<Request> Requests() {
    std::lock_guard lock(mMutex);
    return mRequests;
  }
  std::size_t LiveBlocks() {
    std::lock_guard lock(mMutex);
    return mLive.size();
  }
  // Names of the live blocks allocated after request number `from`.
  std::vector<std::string> LiveSince(std::size_t from) {
    std::lock_guard lock(mMutex);
    std::vector<std::string> names;
    for (const auto& [block, index] : mLive)
      if (index >= from) names.push_back(mRequests[index].name);
    return names;
  }
  std::size_t RequestCount() {
    std::lock_guard lock(mMutex);
    return mRequests.size();
  }
  int ForeignFrees() {
    std::lock_guard lock(mMutex);
    return mForeignFrees;
  }
  // Refuses every request while set.
  void SetFailing(bool failing) { mFailing.store(failing); }

 private:
  void* Take(std::size_t size, const char* name, unsigned flags, unsigned alignment) {
    std::lock_guard lock(mMutex);
    mRequests.push_back({name ? name : "", flags, alignment, size});
    if (mFailing.load()) return nullptr;
    const std::size_t align = std::max<std::size_t>(16, alignment);
    void* p = std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align);
    mLive[p] = mRequests.size() - 1;
    return p;
  }

  std::mutex mMutex;
  std::vector<Request> mRequests;
  std::map<void*, std::size_t> mLive;  // block -> request index
  int mForeignFrees = 0;
  std::atomic<bool> mFailing{false};
};

// Files held in memory, by exact name after "<device>:/" (or "<device>:"
// and one separator, as the archive device takes them).
class MemoryDriver : public kfs::DeviceDriver {
 public:
  explicit MemoryDriver(const char* name) : DeviceDriver(name) {}

  void Put(const std::string& name, const std::string& bytes) {
    std::lock_guard lock(mMutex);
    mFiles[name] = bytes;
  }
  void Clear() {
    std::lock_guard lock(mMutex);
    mFiles.clear();
    mOpened.clear();
  }
  // Every path Open was asked for, in order.
  std::vector<std::string> Opened() {
    std::lock_guard lock(mMutex);
    return mOpened;
  }
  std::thread::id LastOpenThread() {
    std::lock_guard lock(mMutex);
    return mOpenThread;
  }

  void* Open(const char* path, unsigned, kfs::Handle**) override {
    std::lock_guard lock(mMutex);
    mOpened.push_back(path);
    mOpenThread = std::this_thread::get_id();
    std::string rest = path;
    const std::string prefix = GetDeviceName();
    if (rest.compare(0, prefix.size(), prefix) == 0) rest.erase(0, prefix.size());
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
    auto it = mFiles.find(rest);
    if (it == mFiles.end()) return nullptr;
    return new File{it->second, 0};
  }
  void Close(void* file) override { delete static_cast<File*>(file); }
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, kfs::DeviceDriver*, void*) override {
    auto* f = static_cast<File*>(file);
    const std::uint64_t left = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
    const std::uint64_t n = std::min(size, left);
    std::memcpy(buffer, f->bytes.data() + f->position, n);
    f->position += n;
    return static_cast<std::int64_t>(n);
  }
  std::uint64_t Seek(void* file, std::uint64_t position, int origin, kfs::DeviceDriver*, void*) override {
    auto* f = static_cast<File*>(file);
    const std::uint64_t base = origin == kfs::kSeekCurrent ? f->position : origin == kfs::kSeekEnd ? f->bytes.size() : 0;
    if (base + position > f->bytes.size()) return 0;
    f->position = base + position;
    return f->position;
  }
  std::uint64_t GetSize(void* file) override { return static_cast<File*>(file)->bytes.size(); }
  std::uint64_t QueryLocation(void* file) override { return static_cast<File*>(file)->location; }

  struct File {
    std::string bytes;
    std::uint64_t position;
    std::uint64_t location = 0;
  };

 private:
  std::mutex mMutex;
  std::map<std::string, std::string> mFiles;
  std::vector<std::string> mOpened;
  std::thread::id mOpenThread;
};

// Any name opens a 1 MiB file whose byte at p is p & 0xFF. Reads hold at a
// gate while it is closed, so tests can keep the worker busy while they queue
// operations. Files named "fail..." read -5; "short..." read half of what is
// asked; "loc<N>" files report medium location N.
class GateDriver : public kfs::DeviceDriver {
 public:
  static constexpr std::uint64_t kLength = 1 << 20;

  struct File {
    std::string name;
    std::uint64_t position = 0;
    std::uint64_t location = 0;
  };
  struct ReadRecord {
    std::string name;
    std::uint64_t position;
    std::uint64_t size;
  };

  explicit GateDriver(const char* name) : DeviceDriver(name) {}

  void CloseGate() {
    std::lock_guard lock(mMutex);
    mOpen = false;
  }
  void OpenGate() {
    {
      std::lock_guard lock(mMutex);
      mOpen = true;
    }
    mChanged.notify_all();
  }
  // Reads that have reached the gate (started) so far.
  int ReadsStarted() {
    std::lock_guard lock(mMutex);
    return mStarted;
  }
  std::vector<ReadRecord> Reads() {
    std::lock_guard lock(mMutex);
    return mReads;
  }
  std::vector<std::string> Writes() {
    std::lock_guard lock(mMutex);
    return mWrites;
  }
  void Reset() {
    std::lock_guard lock(mMutex);
    mReads.clear();
    mWrites.clear();
    mStarted = 0;
    mOpen = true;
  }
  int Inits() {
    std::lock_guard lock(mMutex);
    return mInits;
  }
  std::thread::id ReadThread() {
    std::lock_guard lock(mMutex);
    return mReadThread;
  }

  bool Init() override {
    std::lock_guard lock(mMutex);
    ++mInits;
    return true;
  }
  void* Open(const char* path, unsigned, kfs::Handle**) override {
    const char* name = std::strchr(path, ':');
    name = name ? name + 1 : path;
    if (*name == '/' || *name == '\\') ++name;
    auto* f = new File{name};
    if (f->name.compare(0, 3, "loc") == 0) f->location = std::strtoull(f->name.c_str() + 3, nullptr, 10);
    return f;
  }
  void Close(void* file) override { delete static_cast<File*>(file); }
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, kfs::DeviceDriver*, void*) override {
    auto* f = static_cast<File*>(file);
    std::unique_lock lock(mMutex);
    ++mStarted;
    mReadThread = std::this_thread::get_id();
    mReads.push_back({f->name, f->position, size});
    // A read held at the gate waits for the test, not for the clock: it lets
    // its worker's clock hold go meanwhile, so the test may move the virtual
    // clock without waiting out the hold's patience.
    console::host::ClockHold* hold = console::host::BoundClockHold();
    const bool held = !mOpen && hold != nullptr && console::host::ReleaseClockHold(hold);
    mChanged.wait(lock, [&] { return mOpen; });
    if (held) console::host::TakeClockHold(hold);
    lock.unlock();
    if (f->name.compare(0, 4, "fail") == 0) return -5;
    std::uint64_t n = std::min(size, kLength - f->position);
    if (f->name.compare(0, 5, "short") == 0) n /= 2;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((f->position + i) & 0xFF);
    f->position += n;
    return static_cast<std::int64_t>(n);
  }
  std::int64_t Write(void* file, const void* data, std::uint64_t size, kfs::DeviceDriver*, void*) override {
    auto* f = static_cast<File*>(file);
    std::lock_guard lock(mMutex);
    if (f->name.compare(0, 4, "fail") == 0) return -5;
    mWrites.push_back(std::to_string(f->position) + ":" + std::string(static_cast<const char*>(data), size));
    f->position += size;
    return static_cast<std::int64_t>(size);
  }
  std::uint64_t Seek(void* file, std::uint64_t position, int origin, kfs::DeviceDriver*, void*) override {
    auto* f = static_cast<File*>(file);
    if (origin != kfs::kSeekBegin || position > kLength) return 0;
    f->position = position;
    return position;
  }
  std::uint64_t GetSize(void*) override { return kLength; }
  std::uint64_t QueryLocation(void* file) override { return static_cast<File*>(file)->location; }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mOpen = true;
  int mStarted = 0;
  int mInits = 0;
  std::vector<ReadRecord> mReads;
  std::vector<std::string> mWrites;
  std::thread::id mReadThread;
};

// Serves the members "a" (bytes 0..99) and "b" (bytes 100..299) of the disc
// file pack.bin, as an archive device does: each member's parent is a
// handle on pack.bin, so its operations run on the disc device's worker and
// its reads go through the parent file.
class PackDriver : public kfs::DeviceDriver {
 public:
  struct Member {
    kfs::Handle* parent;
    std::uint64_t base;
    std::uint64_t size;
    std::uint64_t position;
  };

  PackDriver() : DeviceDriver("pack:") {}

  void* Open(const char* path, unsigned, kfs::Handle** parentOut) override {
    std::string name = path;
    if (name.compare(0, 5, "pack:") == 0) name.erase(0, 5);
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) name.erase(0, 1);
    std::uint64_t base;
    std::uint64_t size;
    if (name == "a") {
      base = 0;
      size = 100;
    } else if (name == "b") {
      base = 100;
      size = 200;
    } else {
      return nullptr;
    }
    auto* parent = new kfs::Handle("DVD:/pack.bin", 0, kfs::Device::GetInstance("DVD:", false));
    if (parent == nullptr || !parent->IsOpen()) {
      delete parent;
      return nullptr;
    }
    *parentOut = parent;
    return new Member{parent, base, size, 0};
  }
  void Close(void* file) override {
    auto* m = static_cast<Member*>(file);
    delete m->parent;
    delete m;
  }
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, kfs::DeviceDriver* parentDriver,
                    void* parentFile) override {
    auto* m = static_cast<Member*>(file);
    lastParentDriver = parentDriver;
    lastParentFile = parentFile;
    const std::uint64_t left = m->position < m->size ? m->size - m->position : 0;
    const std::int64_t n = parentDriver->Read(parentFile, buffer, std::min(size, left), nullptr, nullptr);
    if (n > 0) m->position += static_cast<std::uint64_t>(n);
    return n;
  }
  std::uint64_t Seek(void* file, std::uint64_t position, int, kfs::DeviceDriver* parentDriver,
                     void* parentFile) override {
    auto* m = static_cast<Member*>(file);
    if (position > m->size) return 0;
    if (parentDriver->Seek(parentFile, m->base + position, kfs::kSeekBegin, nullptr, nullptr) != m->base + position)
      return 0;
    m->position = position;
    return position;
  }
  std::uint64_t GetSize(void* file) override { return static_cast<Member*>(file)->size; }

  std::atomic<kfs::DeviceDriver*> lastParentDriver{nullptr};
  std::atomic<void*> lastParentFile{nullptr};
};

struct Env {
  RecordingCoreAllocator* allocator;
  kfs::Manager* manager;
  std::vector<RecordingCoreAllocator::Request> creation;  // requests of CreateInstance
  MemoryDriver* big;
  MemoryDriver* virt;
  GateDriver* gate;
  GateDriver* gate2;  // "vgate:", virtual
  PackDriver* pack;
  kfs::Device* bigDevice;
  kfs::Device* virtDevice;
  kfs::Device* gateDevice;
  kfs::Device* gate2Device;
  kfs::Device* packDevice;
};

// Never destroyed: the workers keep running until the process ends.
inline Env& TheEnv() {
  static Env* env = [] {
    auto* e = new Env{};
    e->allocator = new RecordingCoreAllocator;
    e->manager = kfs::Manager::CreateInstance(kfs::Options(nullptr, e->allocator));
    e->creation = e->allocator->Requests();
    e->big = new MemoryDriver("big:");
    e->virt = new MemoryDriver("virt:");
    e->gate = new GateDriver("gate:");
    e->gate2 = new GateDriver("vgate:");
    e->pack = new PackDriver;
    if (e->manager != nullptr) {
      e->bigDevice = e->manager->RegisterDevice(e->big, 0);
      e->virtDevice = e->manager->RegisterDevice(e->virt, kfs::kDeviceFlagVirtual);
      e->gateDevice = e->manager->RegisterDevice(e->gate, 0);
      e->gate2Device = e->manager->RegisterDevice(e->gate2, kfs::kDeviceFlagVirtual);
      e->packDevice = e->manager->RegisterDevice(e->pack, 0);
    }
    return e;
  }();
  return *env;
}

inline kfs::Device* DiscDevice() { return kfs::Device::FindByPrefix("DVD:", 4); }

// A fresh disc folder per test, mounted as the disc root.
class DiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Env& env = TheEnv();
    ASSERT_NE(env.manager, nullptr);
    root_ = fs::temp_directory_path() / ("quillmoor_filesys_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Dir" / "Sub");
    Write("Dir/File.bin", Pattern(1000, 1));
    Write("Dir/Sub/deep.dat", Pattern(4096, 2));
    Write("only_disc.txt", "disc only");
    Write("both.txt", "from the disc");
    Write("pack.bin", Pattern(300, 3));
    console::host::SetDiscRoot(root_.string());
    DVDInit();
    console::host::SetDiscRoot(root_.string());  // rescan for this test's files
    env.manager->SetSearchPath("DVD:");
    env.manager->SetReadQuantumSize(kfs::kUnlimitedReadSize);
    env.manager->SetReadSchedulePolicy(kfs::READ_SCHEDULE_POLICY_FCFS);
    env.big->Clear();
    env.virt->Clear();
    env.gate->Reset();
    env.gate2->Reset();
    kfs::gCheckForDeviceErrorsCallback = nullptr;
  }
  void TearDown() override {
    Env& env = TheEnv();
    env.gate->OpenGate();
    env.gate2->OpenGate();
    console::host::SetDriveState(DVD_STATE_END);
    if (console::host::GetClockMode() != console::host::ClockMode::Real)
      console::host::SetClockMode(console::host::ClockMode::Real);
    env.manager->SetSearchPath("DVD:");
    kfs::gCheckForDeviceErrorsCallback = nullptr;
    fs::remove_all(root_);
  }

  // Bytes (i * 7 + seed) & 0xFF.
  static std::string Pattern(std::size_t size, int seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    return s;
  }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream out(root_ / rel, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Rescans the disc after files were added during a test.
  void Rescan() { console::host::SetDiscRoot(root_.string()); }

  // Opens and waits; null on failure.
  static kfs::Handle* OpenWait(const char* path, int* status = nullptr) {
    kfs::AsyncOp op;
    op.Open(path, 0, nullptr, nullptr, 0);
    const int s = op.GetStatus(KZ::Thread::kTimeoutNone);
    if (status != nullptr) *status = s;
    return op.GetResultHandle();
  }
  static void CloseWait(kfs::Handle* handle) {
    kfs::AsyncOp op;
    op.Close(handle, nullptr, nullptr, 0);
    op.GetStatus(KZ::Thread::kTimeoutNone);
  }
  // Reads and waits; the bytes read, or an empty string with *status set.
  static std::string ReadWait(kfs::Handle* handle, std::uint64_t position, std::uint64_t size, int* status = nullptr) {
    std::string out(size, '\0');
    kfs::AsyncOp op;
    op.Read(handle, out.data(), position, size, nullptr, nullptr, 0);
    const int s = op.GetStatus(KZ::Thread::kTimeoutNone);
    if (status != nullptr) *status = s;
    out.resize(op.GetResultSize());
    return out;
  }

  fs::path root_;
};

}  // namespace fstest
