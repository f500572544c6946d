#pragma once
// The reader of the gesture definition file: the whole file in one buffer
// from the platform, walked front to back by the definitions' Serialize
// operations. Multi-byte values are big-endian in the file and swapped here.
// Only the bytes actually read are readable; the first read that would pass
// them is reported, and it and every later read fail without touching the
// buffer's tail.
#include <cstdint>

#include "gesture/definition_file.h"
#include "gesture/gesture.h"

namespace KZ::Tarvo {

class Serializer {
 public:
  // Reads the whole file through the platform, then its header.
  explicit Serializer(const char* path);
  ~Serializer();
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  // The endian byte is 1 and the version nonzero.
  bool IsHeaderValid() const { return mEndian == DefinitionFile::kEndian && mVersion != 0; }
  // Frees the buffer; every later read fails.
  void Clear();

  // Copies size bytes from the read position into data and advances; 0 when
  // fewer are left.
  int Serialize(void* data, int size);
  int SerializeBool(bool* value);
  int SerializeI16(std::int16_t* value);
  int SerializeI32(std::int32_t* value);
  int SerializeU32(std::uint32_t* value);
  int SerializeF32(float* value);
  int SerializeVec3(Math::Coordinate3* value);
  // A name: its first 63 characters are kept, NUL-terminated, the rest
  // skipped.
  int SerializeString(char (&name)[DefinitionFile::kNameField]);
  // A count of records that each take at least minBytes; 0 when the bytes
  // left cannot hold them.
  int SerializeCount(std::uint32_t* count, std::uint32_t minBytes);
  // A device id stored as i16; 0 outside 0 to 2.
  int SerializeDevice(DeviceType* device);

  std::uint32_t BytesLeft() const;
  bool Failed() const { return mFailed; }
  // Reports the first fault of the walk; every later read fails.
  void Fail(const char* message);

  // Depth of the dual-device transition being read (0 at a sequence's top).
  int mNesting = 0;

 private:
  bool Take(void* data, std::uint32_t size);

  std::int32_t mSize = 0;
  char* mBuffer = nullptr;
  char* mHead = nullptr;
  char mEndian = DefinitionFile::kEndian;
  std::int32_t mVersion = 0;
  bool mFailed = false;
};

}  // namespace KZ::Tarvo
