#pragma once
// A gesture platform for tests: memory from malloc (counted), files from a
// host folder standing for the disc root, failed checks recorded.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gesture/gesture.h"

namespace gesture_test {

class TestPlatform : public KZ::Tarvo::IPlatform {
 public:
  void PlatformAssert(bool condition, const char* message) override {
    if (!condition) failures.push_back(message != nullptr ? message : "");
  }
  void* Alloc(unsigned long size) override {
    if (failAllocs) return nullptr;
    ++allocs;
    return std::malloc(size);
  }
  void Free(void* p) override {
    if (p != nullptr) ++frees;
    std::free(p);
  }
  int fopen(const char* path, KZ::Tarvo::OpenMode) override {
    ++opens;
    if (file != nullptr) return -1;
    file = std::fopen((root + path).c_str(), "rb");
    return file != nullptr ? 1 : -1;
  }
  unsigned long fsize(int) override {
    if (file == nullptr) return 0;
    const long at = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, at, SEEK_SET);
    return size > 0 ? static_cast<unsigned long>(size) : 0;
  }
  unsigned long fread(int, void* buffer, unsigned long size) override {
    return file != nullptr ? std::fread(buffer, 1, size, file) : 0;
  }
  int fclose(int) override {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    return 0;
  }
  unsigned long fwrite(int, void*, unsigned long) override { return 0; }

  std::string root;
  std::vector<std::string> failures;
  bool failAllocs = false;
  int allocs = 0;
  int frees = 0;
  int opens = 0;
  std::FILE* file = nullptr;
};

// The one platform of the test program: the library's singletons keep the
// storage it gave them for the whole run.
inline TestPlatform& Shared() {
  static TestPlatform* platform = new TestPlatform;
  return *platform;
}

}  // namespace gesture_test
