#pragma once
// Shared pieces of the gesture machine and definition tests: a platform over
// in-memory files that records its reports and allocations, callbacks that
// record what they are called with, definition files built from text
// descriptions by the project's writer, and sample builders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gesture/definitions.h"
#include "gesture/gesture.h"
#include "gesture/gesture_callbacks.h"
#include "gesture/gesture_history.h"
#include "gesture/machine.h"
#include "writers/gesture_definition_writer.h"
#include "writers/gesture_description.h"

namespace gesture_test {

// Files are byte strings by path; memory is zeroed, so that bytes past a
// file's end read as plausible data unless the reader keeps to the bytes
// read.
class MemoryPlatform : public KZ::Tarvo::IPlatform {
 public:
  void PlatformAssert(bool condition, const char* message) override {
    if (!condition) reports.push_back(message != nullptr ? message : "");
  }
  void* Alloc(unsigned long size) override {
    allocations.push_back(size);
    return std::calloc(size != 0 ? size : 1, 1);
  }
  void Free(void* p) override { std::free(p); }
  int fopen(const char* path, KZ::Tarvo::OpenMode) override {
    auto it = files.find(path != nullptr ? path : "");
    if (it == files.end()) return -1;
    m_open = &it->second;
    m_read = 0;
    return 3;
  }
  unsigned long fsize(int) override { return m_open != nullptr ? m_open->size() : 0; }
  unsigned long fread(int, void* buffer, unsigned long size) override {
    if (m_open == nullptr) return 0;
    const unsigned long n = std::min<unsigned long>(size, m_open->size() - m_read);
    std::memcpy(buffer, m_open->data() + m_read, n);
    m_read += n;
    return n;
  }
  int fclose(int) override {
    m_open = nullptr;
    return 0;
  }
  unsigned long fwrite(int, void*, unsigned long) override { return 0; }

  bool Reported(const std::string& message) const {
    for (const std::string& r : reports) {
      if (r == message) return true;
    }
    return false;
  }

  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> reports;
  std::vector<unsigned long> allocations;

 private:
  std::vector<std::uint8_t>* m_open = nullptr;
  unsigned long m_read = 0;
};

// One call of a recorded callback.
struct Call {
  std::string callback;
  int channel;
  int tick;
};

// Every recorded callback appends here; a test may also hook one name to
// act from inside Update.
inline std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
inline std::map<std::string, std::function<void()>>& Hooks() {
  static std::map<std::string, std::function<void()>> hooks;
  return hooks;
}

inline void RecordCall(const KZ::Tarvo::TarvoOutput* output, void* userData) {
  const std::string& name = *static_cast<const std::string*>(userData);
  Calls().push_back(
      Call{name, output != nullptr ? output->mControllerId : -1, output != nullptr ? output->mTicks : -1});
  auto hook = Hooks().find(name);
  if (hook != Hooks().end()) hook->second();
}

// Registers the recording callback under a name (the registry keeps the
// first registration, so the name's user data lives for the whole run).
inline void RegisterRecorder(const std::string& name) {
  static std::deque<std::string> names;
  names.push_back(name);
  KZ::Tarvo::CallbackManager::GetInstance()->RegisterCallback(name.c_str(), &RecordCall, &names.back());
}

inline std::vector<std::uint8_t> BuildFile(const std::string& description) {
  quillmoor::writers::GestureFileDesc desc;
  std::string error;
  EXPECT_TRUE(quillmoor::writers::ParseGestureDescription(description, &desc, &error)) << error;
  return quillmoor::writers::WriteGestureDefinitions(desc);
}

// A sample: remote and nunchuk accelerations in the layer's units, and the
// buttons held down.
inline KZ::Tarvo::Input Sample(float rx, float ry, float rz, float nx = 0, float ny = 0, float nz = 0,
                               std::initializer_list<KZ::Tarvo::Button> buttons = {}) {
  KZ::Tarvo::Input input{};
  const float values[6] = {rx, ry, rz, nx, ny, nz};
  for (int i = 0; i < 6; ++i) input.analog[2 + i] = static_cast<std::int16_t>(values[i]);
  for (KZ::Tarvo::Button b : buttons) input.digital[b] = 1;
  return input;
}

// The library over one MemoryPlatform for the whole run (the library's
// singletons outlive each test), started afresh for each test with no
// definitions loaded.
class GestureLibraryTest : public ::testing::Test {
 protected:
  GestureLibraryTest() : platform(SharedPlatform()) {}

  static MemoryPlatform& SharedPlatform() {
    static MemoryPlatform shared;
    return shared;
  }

  void SetUp() override {
    platform.files.clear();
    platform.allocations.clear();
    ASSERT_EQ(1, KZ::Tarvo::Initialize(&platform));
    platform.files["/none.gsm"] = BuildFile("");
    ASSERT_EQ(1, KZ::Tarvo::LoadFromFiles("/none.gsm"));
    Calls().clear();
    Hooks().clear();
    platform.reports.clear();
  }
  void TearDown() override { Hooks().clear(); }

  // Loads a description as the file at path; the result of LoadFromFiles.
  int Load(const std::string& description, const std::string& path = "/gsmachine.gsm") {
    platform.files[path] = BuildFile(description);
    return KZ::Tarvo::LoadFromFiles(path.c_str());
  }

  KZ::Tarvo::Machine* MachineOn(int channel) {
    return static_cast<KZ::Tarvo::Machine*>(KZ::Tarvo::MachineManager::GetInstance()->GetMachine(channel));
  }

  // Feeds a sample n times; the tick of the last.
  int Feed(int channel, KZ::Tarvo::Input input, int n = 1) {
    for (int i = 0; i < n; ++i) KZ::Tarvo::Update(channel, input);
    return input.tick;
  }

  MemoryPlatform& platform;
};

}  // namespace gesture_test
