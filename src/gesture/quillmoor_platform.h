#pragma once
// The game's platform for the gesture library: memory from the global heap,
// files through the engine's file-system manager. File handles are slots of
// a small table (the library keeps them in an int).
#include "gesture/gesture.h"

struct ZtFile;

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
  // -1 when the file does not open or every slot is taken.
  int fopen(const char* path, OpenMode mode) override;
  unsigned long fsize(int handle) override;
  unsigned long fread(int handle, void* buffer, unsigned long size) override;
  int fclose(int handle) override;
  unsigned long fwrite(int handle, void* buffer, unsigned long size) override;

 private:
  ZtFile* File(int handle) const;

  ZtFile* m_files[kMaxFiles] = {};
};

}  // namespace KZ::Tarvo
