#pragma once
// A disc folder made for a test: files written under a fresh temporary
// folder that becomes the disc root, the virtual clock and the video retrace
// running, and the layer's drive, script and buttons put back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/dvd.h"
#include "console/host.h"
#include "console/input_script.h"
#include "console/os.h"
#include "console/vi.h"
#include "console/wpad.h"

namespace main_test {

class DiscFolder {
 public:
  explicit DiscFolder(const char* tag) {
    root_ = std::filesystem::temp_directory_path() /
            ("quillmoor_" + std::string(tag) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~DiscFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Write(const std::string& path, const std::string& bytes) const {
    const std::filesystem::path full = root_ / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }
  void Remove(const std::string& path) const { std::filesystem::remove(root_ / path); }
  std::string Path() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

// The virtual clock with the retrace, so that frames take their fields.
inline void StartVirtualConsole(const std::string& discRoot) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  console::host::ResetRemotes();
  console::host::SetDriveState(DVD_STATE_END);
  console::host::SetDiscRoot(discRoot);
  DVDInit();
  VIInit();
}

inline void StopVirtualConsole() {
  console::host::UnloadInputScript();
  console::host::SetDriveState(DVD_STATE_END);
  console::host::PressResetButton(false);
  console::host::StopVideo();
  console::host::ResetRemotes();
  console::host::SetClockMode(console::host::ClockMode::Real);
}

inline s64 ElapsedMs(OSTime since) { return OSTicksToMilliseconds(OSGetTime() - since); }

}  // namespace main_test
