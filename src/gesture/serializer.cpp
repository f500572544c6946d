/*
 * Loads a whole definition file into one buffer, then hands out its big-endian values in order.
 * The constructor also consumes the header, so callers start at the first byte after the version.
 * Each read checks BytesLeft before moving mHead, and nothing moves it back. A read past the end
 * sets mFailed, after which BytesLeft is 0 and later value reads fail too, so a caller may test
 * only the last result of a chain.
 */
#include "gesture/serializer.h"

#include <cstring>

#include "foundation/endian.h"

namespace KZ::Tarvo {
namespace {

// Buffers stay within what an i32 size can count.
constexpr unsigned long kMaxFileSize = 0x7FFFFFFFul - DefinitionFile::kBufferRounding;
constexpr const char* kTooSmall = "Error buffer is to small to serialize data.";

}  // namespace

Serializer::Serializer(const char* path) {
  IPlatform* platform = Platform();
  const int handle = path != nullptr ? platform->fopen(path, OPEN_READ) : -1;
  if (handle < 0) return;
  const unsigned long fileSize = platform->fsize(handle);
  if (fileSize > kMaxFileSize) {
    platform->PlatformAssert(false, "Could not allocate serialize buffer!");
    platform->fclose(handle);
    return;
  }
  // Rounds up to a whole multiple: if the rounding were 32, 33 bytes would take 64. The size limit
  // above keeps the sum within an i32.
  const unsigned long rounded = (fileSize + DefinitionFile::kBufferRounding - 1) /
                                DefinitionFile::kBufferRounding * DefinitionFile::kBufferRounding;
  if (rounded != 0) {
    mBuffer = static_cast<char*>(platform->Alloc(rounded));
    platform->PlatformAssert(mBuffer != nullptr, "Could not allocate serialize buffer!");
  }
  if (mBuffer != nullptr) {
    unsigned long got = platform->fread(handle, mBuffer, rounded);
    platform->PlatformAssert(got == rounded, "Could not read expected bytes!");
    // Only what was read is data; the rounding's tail is not.
    if (got > rounded) got = rounded;
    mSize = static_cast<std::int32_t>(got);
  }
  mHead = mBuffer;
  platform->fclose(handle);

  std::uint8_t endian = 0;
  std::uint32_t version = 0;
  // The header is one endian byte and a four-byte version. A file too short for both ends up with
  // version 0.
  if (Serialize(&endian, 1) != 0 && SerializeU32(&version) != 0) {
    mEndian = static_cast<char>(endian);
    mVersion = static_cast<std::int32_t>(version);
  } else {
    mVersion = 0;
  }
}

Serializer::~Serializer() { Clear(); }

void Serializer::Clear() {
  if (mBuffer != nullptr) Platform()->Free(mBuffer);
  mBuffer = nullptr;
  mHead = nullptr;
  mSize = 0;
  mEndian = DefinitionFile::kEndian;
  mVersion = 0;
  // Marks the emptied serializer as failed, so later value reads return 0 instead of touching the
  // freed buffer.
  mFailed = true;
}

std::uint32_t Serializer::BytesLeft() const {
  if (mFailed || mBuffer == nullptr) return 0;
  return static_cast<std::uint32_t>(mSize - (mHead - mBuffer));
}

void Serializer::Fail(const char* message) {
  // Only the first failure is reported; those that follow from it stay quiet.
  if (!mFailed) Platform()->PlatformAssert(false, message);
  mFailed = true;
}

bool Serializer::Take(void* data, std::uint32_t size) {
  if (size > BytesLeft()) {
    Fail(kTooSmall);
    return false;
  }
  // An empty read skips the copy because both pointers may be null.
  if (size != 0) std::memcpy(data, mHead, size);
  mHead += size;
  return true;
}

int Serializer::Serialize(void* data, int size) {
  // A negative size is refused before the cast makes it huge, and does not mark the serializer as
  // failed.
  if (size < 0) return 0;
  return Take(data, static_cast<std::uint32_t>(size)) ? 1 : 0;
}

int Serializer::SerializeBool(bool* value) {
  std::uint8_t byte = 0;
  // Only a stored 1 is true; 2 or 255 reads as false.
  if (!Take(&byte, 1)) return 0;
  *value = byte == 1;
  return 1;
}

int Serializer::SerializeI16(std::int16_t* value) {
  std::uint8_t bytes[2];
  // Bytes FF FE give 0xFFFE, which is -2 as an i16.
  if (!Take(bytes, sizeof bytes)) return 0;
  *value = static_cast<std::int16_t>(KZ::Endian::big_get(bytes, 2));
  return 1;
}

int Serializer::SerializeU32(std::uint32_t* value) {
  std::uint8_t bytes[4];
  if (!Take(bytes, sizeof bytes)) return 0;
  *value = KZ::Endian::big_get(bytes, 4);
  return 1;
}

int Serializer::SerializeI32(std::int32_t* value) {
  std::uint32_t bits = 0;
  if (SerializeU32(&bits) == 0) return 0;
  *value = static_cast<std::int32_t>(bits);
  return 1;
}

int Serializer::SerializeF32(float* value) {
  std::uint32_t bits = 0;
  if (SerializeU32(&bits) == 0) return 0;
  std::memcpy(value, &bits, sizeof *value);
  return 1;
}

int Serializer::SerializeVec3(Math::Coordinate3* value) {
  return SerializeF32(&value->x) != 0 && SerializeF32(&value->y) != 0 && SerializeF32(&value->z) != 0 ? 1 : 0;
}

int Serializer::SerializeString(char (&name)[DefinitionFile::kNameField]) {
  std::uint32_t length = 0;
  if (SerializeU32(&length) == 0) return 0;
  if (length > BytesLeft()) {
    Fail(kTooSmall);
    return 0;
  }
  // A long name is cut to fit the field, yet mHead skips its full stored length, so the next value
  // is read from the right place.
  const std::uint32_t kept =
      length < DefinitionFile::kMaxNameLength ? length : DefinitionFile::kMaxNameLength;
  std::memcpy(name, mHead, kept);
  name[kept] = '\0';
  mHead += length;
  return 1;
}

int Serializer::SerializeCount(std::uint32_t* count, std::uint32_t minBytes) {
  std::uint32_t value = 0;
  if (SerializeU32(&value) == 0) return 0;
  // Dividing avoids the overflow that value * minBytes could have. With 100 bytes left and 8 per
  // entry, 12 passes and 13 fails, before a caller sizes anything by the count.
  if (minBytes != 0 && value > BytesLeft() / minBytes) {
    Fail(kTooSmall);
    return 0;
  }
  *count = value;
  return 1;
}

int Serializer::SerializeDevice(DeviceType* device) {
  std::int16_t stored = 0;
  if (SerializeI16(&stored) == 0) return 0;
  // Checked before the cast because MagnitudePeak::Run uses the id as an array index.
  if (stored < 0 || stored > DefinitionFile::kMaxDeviceId) {
    Fail("Device id out of range in the gesture definition file.");
    return 0;
  }
  *device = static_cast<DeviceType>(stored);
  return 1;
}

}  // namespace KZ::Tarvo
