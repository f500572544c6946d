#pragma once
// The game's platform for the gesture library: 32-byte blocks from the
// global heap, files read through the platform file device (the disc
// driver), assertions ignored so that the library's own safe path handles
// every case. The library keeps file handles in an int, so a handle names a
// slot of a small table with a generation above it; 0 is a failed open.
#include <cstdint>

#include "gesture/gesture.h"

namespace KZ::Tarvo {

class QuillmoorPlatform : public IPlatform {
 public:
  static constexpr int kMaxFiles = 4;

  QuillmoorPlatform() = default;
  ~QuillmoorPlatform() override;
  QuillmoorPlatform(const QuillmoorPlatform&) = delete;
  QuillmoorPlatform& operator=(const QuillmoorPlatform&) = delete;

  void PlatformAssert(bool condition, const char* message) override;
  void* Alloc(unsigned long size) override;
  void Free(void* p) override;
  // Opens for reading whatever the mode (a mode other than read is reported);
  // 0 when the device does not open the file or every slot is taken.
  int fopen(const char* fileName, OpenMode mode) override;
  unsigned long fsize(int handle) override;
  // The bytes the device read; 0 on a device error.
  unsigned long fread(int handle, void* buffer, unsigned long size) override;
  // Closes the file; always 1.
  int fclose(int handle) override;
  unsigned long fwrite(int handle, void* buffer, unsigned long size) override;

 private:
  struct Slot {
    void* file = nullptr;  // the device's file; null when free
    std::uint32_t generation = 0;
  };
  // The slot a handle names while its file is open, or null.
  Slot* Find(int handle);

  Slot m_files[kMaxFiles];
};

}  // namespace KZ::Tarvo
