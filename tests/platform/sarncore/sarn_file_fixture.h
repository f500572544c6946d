#pragma once
// Shared pieces of the sarncore file-system tests: a thread-safe recording
// allocator, an in-memory device driver with a gate that holds its reads,
// and a fixture that starts the file system over a temporary disc folder.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"
#include "console/wait_for.h"
#include "platform/allocator/allocator.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/thread.h"

namespace sarntest {

using console_test::WaitFor;

// Records every allocation (name tag, alignment, placement) and frees;
// honours the alignment tag. Device threads allocate too, so it locks.
class LockedAllocator : public KZ::Allocator::IAllocator {
 public:
  struct Block {
    std::size_t size = 0;
    std::string name;
    std::size_t alignment = 0;
    bool high = false;
  };

  ~LockedAllocator() override {
    for (auto& [p, b] : m_live) std::free(p);
  }

  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    Block b;
    b.size = size;
    for (const KZ::TagValuePair* t = &tags; t && t->mTag != KZ::kTagEnd; t = t->mNext) {
      if (t->mTag == kFileTagName && t->mValue.p) b.name = static_cast<const char*>(t->mValue.p);
      if (t->mTag == KZ::kTagAlignment) b.alignment = t->mValue.u;
      if (t->mTag == KZ::kTagHighMemory) b.high = t->mValue.u != 0;
    }
    std::lock_guard lock(m_mutex);
    m_log.push_back(b);
    if (m_failAfter == 0) return nullptr;
    if (m_failAfter > 0) --m_failAfter;
    const std::size_t alignment = b.alignment > 16 ? b.alignment : 16;
    void* p = std::aligned_alloc(alignment, (size + alignment) / alignment * alignment);
    m_live[p] = b;
    return p;
  }

  void Free(void* p, std::size_t) override {
    if (!p) return;
    std::lock_guard lock(m_mutex);
    auto it = m_live.find(p);
    if (it == m_live.end()) {
      ++m_foreign;
      return;
    }
    m_live.erase(it);
    std::free(p);
  }

  int AddRef() override { return 1; }
  int Release() override { return 0; }

  std::size_t LiveBlocks() {
    std::lock_guard lock(m_mutex);
    return m_live.size();
  }
  int ForeignFrees() {
    std::lock_guard lock(m_mutex);
    return m_foreign;
  }
  std::vector<Block> Named(const std::string& name) {
    std::lock_guard lock(m_mutex);
    std::vector<Block> out;
    for (const Block& b : m_log)
      if (b.name == name) out.push_back(b);
    return out;
  }
  bool IsLive(const void* p) {
    std::lock_guard lock(m_mutex);
    return m_live.count(const_cast<void*>(p)) != 0;
  }
  void FailAfter(int n) {
    std::lock_guard lock(m_mutex);
    m_failAfter = n;
  }

 private:
  std::mutex m_mutex;
  std::map<void*, Block> m_live;
  std::vector<Block> m_log;
  int m_foreign = 0;
  int m_failAfter = -1;
};

// Byte i of the test files.
inline std::uint8_t FileByte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 9) + 1); }

inline std::vector<std::uint8_t> FileBytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = FileByte(i);
  return v;
}

// "mem:" device: files held in memory; every read is logged, and while the
// gate is closed reads wait in the driver (on the device thread).
class MemDriver : public SarnFile::DeviceDriver {
 public:
  struct ReadCall {
    int handle;
    unsigned bytes;
    long long position;
    const void* buffer;
  };

  MemDriver() : DeviceDriver("mem:") {}

  void AddFile(const std::string& name, std::vector<std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    m_files[name] = std::move(data);
  }

  int Open(const char* name, unsigned, int*) override {
    std::lock_guard lock(m_mutex);
    m_opened.push_back(name);
    std::string n = name;
    if (n.rfind("mem:", 0) == 0) n = n.substr(4);
    if (!n.empty() && n[0] == '/') n = n.substr(1);
    if (!m_files.count(n)) return -1;
    m_handles.push_back({n, 0, true});
    ++m_openCount;
    return static_cast<int>(m_handles.size());
  }
  void Close(int h) override {
    std::lock_guard lock(m_mutex);
    if (h >= 1 && h <= static_cast<int>(m_handles.size()) && m_handles[h - 1].open) {
      m_handles[h - 1].open = false;
      --m_openCount;
    }
  }
  unsigned Read(int h, void* buffer, unsigned bytes, DeviceDriver*, int) override {
    long long pos;
    {
      std::lock_guard lock(m_mutex);
      pos = m_handles[h - 1].pos;
      m_reads.push_back({h, bytes, pos, buffer});
      ++m_entered;
    }
    m_changed.notify_all();
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return !m_gateClosed; });
    }
    std::lock_guard lock(m_mutex);
    const std::vector<std::uint8_t>& f = m_files[m_handles[h - 1].name];
    const long long left = static_cast<long long>(f.size()) - pos;
    const unsigned n = left <= 0 ? 0 : (static_cast<long long>(bytes) < left ? bytes : static_cast<unsigned>(left));
    if (n) std::memcpy(buffer, f.data() + pos, n);
    m_handles[h - 1].pos = pos + n;
    return n;
  }
  unsigned long long Seek(int h, unsigned long long offset, int whence, DeviceDriver*, int) override {
    std::lock_guard lock(m_mutex);
    if (whence == 0) m_handles[h - 1].pos = static_cast<long long>(offset);
    return offset;
  }
  unsigned long long Getsize(int h) override {
    std::lock_guard lock(m_mutex);
    return m_files[m_handles[h - 1].name].size();
  }
  unsigned GetOptimalReadSize() override { return m_optimal; }

  void CloseGate() {
    std::lock_guard lock(m_mutex);
    m_gateClosed = true;
  }
  void OpenGate() {
    {
      std::lock_guard lock(m_mutex);
      m_gateClosed = false;
    }
    m_changed.notify_all();
  }
  // Waits until `n` reads have reached the driver.
  bool WaitEntered(int n) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered >= n; });
  }
  std::vector<ReadCall> Reads() {
    std::lock_guard lock(m_mutex);
    return m_reads;
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }
  int OpenCount() {
    std::lock_guard lock(m_mutex);
    return m_openCount;
  }
  void ClearLog() {
    std::lock_guard lock(m_mutex);
    m_reads.clear();
    m_opened.clear();
    m_entered = 0;
  }
  void SetOptimalReadSize(unsigned n) { m_optimal = n; }

 private:
  struct Handle {
    std::string name;
    long long pos;
    bool open;
  };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, std::vector<std::uint8_t>> m_files;
  std::vector<Handle> m_handles;
  std::vector<ReadCall> m_reads;
  std::vector<std::string> m_opened;
  int m_openCount = 0;
  int m_entered = 0;
  bool m_gateClosed = false;
  std::atomic<unsigned> m_optimal{0};
};

// Starts the file system (disc search path, the test allocator) over a
// fresh disc folder, with the "mem:" device added; checks for leaks after.
// A file system that another fixture left running for the whole process
// (the host file system of the stream tests) is stopped first, so that this
// test's options take effect and its memory is its own, and is started again
// with its own options afterwards.
class SarnFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    THREAD_init();
    m_saved.size = static_cast<int>(sizeof(FILESYSOPTS));
    FILE_getopts(&m_saved);
    m_resume = bIsFileSysInitialized;
    if (m_resume) FILE_restore();
    static int counter = 0;
    m_root = std::filesystem::temp_directory_path() /
             ("quillmoor_sarnfile_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    PrepareDisc();
    console::host::SetDiscRoot(m_root.string());
    DVDInit();
    console::host::SetDiscRoot(m_root.string());  // rescan for this test's files

    FILESYSOPTS opts = m_saved;
    opts.allocator = &m_alloc;
    opts.DiscType = 1;
    Customize(&opts);
    FILE_setopts(&opts);
    ASSERT_TRUE(FILE_init(nullptr, 0));
    m_memIndex = SarnFile::AddDevice(&m_mem, 0);
    ASSERT_NE(m_memIndex, ~0u);
  }

  void TearDown() override {
    FILE_restore();
    FILE_setopts(&m_saved);
    console::host::SetDriveState(DVD_STATE_END);
    if (m_resume) {
      EXPECT_TRUE(FILE_init(nullptr, 0)) << "the file system left running is back";
    }
    if (console::host::GetClockMode() != console::host::ClockMode::Real)
      console::host::SetClockMode(console::host::ClockMode::Real);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
    EXPECT_EQ(m_alloc.LiveBlocks(), 0u) << "file-system memory left behind";
    EXPECT_EQ(m_alloc.ForeignFrees(), 0);
  }

  // Files the disc holds before it is scanned.
  virtual void PrepareDisc() {}
  virtual void Customize(FILESYSOPTS*) {}

  void WriteDiscFile(const std::string& rel, std::size_t size) {
    const std::filesystem::path p = m_root / rel;
    std::filesystem::create_directories(p.parent_path());
    const std::vector<std::uint8_t> bytes = FileBytes(size);
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  FILEDEVICE* MemDevice() { return FILE_nametodevice("mem:"); }

  std::filesystem::path m_root;
  FILESYSOPTS m_saved{};
  bool m_resume = false;
  LockedAllocator m_alloc;
  MemDriver m_mem;
  unsigned m_memIndex = 0;
};

}  // namespace sarntest
