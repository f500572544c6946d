// Checks of sequence masters and binaries before they are used in place.
#include "cinematics/sequence_format.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

namespace TULM::Quorl {

namespace SequenceFormat {

namespace {

// The attribute makes the compiler check the arguments against the format string.
void Report(char* error, std::size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Report(char* error, std::size_t errorSize, const char* format, ...) {
  // A caller that does not want the text may pass null or a size of 0. Longer messages are cut to
  // the buffer and still terminated.
  if (error == nullptr || errorSize == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, errorSize, format, args);
  va_end(args);
}

// One operation's payload checks; `op` lies whole inside its binary.
class OpCheck {
 public:
  // `at` is the operation's offset in the binary and serves only the messages; the checks count
  // from the operation's own start.
  OpCheck(const unsigned char* op, std::uint32_t size, std::uint32_t at, char* error, std::size_t errorSize)
      : m_op(op), m_size(size), m_at(at), m_error(error), m_errorSize(errorSize) {}

  // `bytes` from offset `from` of the operation fit inside it.
  bool Fits(std::uint64_t from, std::uint64_t bytes) {
    // Both values are 64 bits wide, so a large count times its stride cannot wrap round and appear
    // to fit.
    if (from + bytes <= m_size) return true;
    return Fail("needs %llu bytes, has %u", static_cast<unsigned long long>(from + bytes), m_size);
  }
  // A u32 key count at `at`: at most 65535 and followed by n records of `stride` bytes.
  bool Keys(std::uint32_t at, std::uint32_t stride, std::uint32_t* countOut = nullptr) {
    if (!Fits(at, 4)) return false;
    const std::uint32_t n = ReadU32(m_op + at);
    // The limit lets the handlers narrow the count to 16 bits without loss.
    if (n > kMaxKeys) return Fail("key count %u above %u", n, kMaxKeys);
    if (countOut != nullptr) *countOut = n;
    return Fits(at + 4ull, std::uint64_t{n} * stride);
  }
  // A sampled transform block at `at`: n, n Key3d, n Key4d.
  bool Sampled(std::uint32_t at) {
    std::uint32_t n = 0;
    if (!Keys(at, kKey3dSize, &n)) return false;
    // Keys() has covered the count and the translations; this covers the n rotations that start
    // right after them.
    return Fits(at + 4ull + std::uint64_t{n} * kKey3dSize, std::uint64_t{n} * kKey4dSize);
  }
  // A spline transform block at `at`: six counts, then their Coeff arrays.
  bool Spline(std::uint32_t at) {
    if (!Fits(at, kSplineCountsSize)) return false;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < 6; ++i) {
      const std::uint32_t n = ReadU32(m_op + at + 4 * i);
      if (n > kMaxKeys) return Fail("spline channel %u: key count %u above %u", i, n, kMaxKeys);
      // Six channels of at most 65535 keys give 393210 at most, and the byte total is then formed
      // in 64 bits.
      total += n;
    }
    return Fits(at + std::uint64_t{kSplineCountsSize}, total * kCoeffSize);
  }
  // n records of each stride in turn, sharing the count at `at` (screen tracks).
  bool SharedKeys(std::uint32_t at, std::initializer_list<std::uint32_t> strides) {
    if (!Fits(at, 4)) return false;
    const std::uint32_t n = ReadU32(m_op + at);
    if (n > kMaxKeys) return Fail("key count %u above %u", n, kMaxKeys);
    std::uint64_t total = 0;
    // With a count of 10 and two strides, the total is 10 times the first plus 10 times the
    // second, matching arrays that lie one after the other.
    for (std::uint32_t s : strides) total += std::uint64_t{n} * s;
    return Fits(at + 4ull, total);
  }
  // A fixed-width text field: it fits and is terminated inside the field.
  bool Text(std::uint32_t at, std::uint32_t width) {
    if (!Fits(at, width)) return false;
    // The search ends with the field, so a name that fills it completely without a zero is
    // refused.
    if (std::memchr(m_op + at, 0, width) != nullptr) return true;
    return Fail("text at +0x%X has no terminator in its %u bytes", at, width);
  }
  // A text from `at` to the end of the operation, terminated inside it.
  bool TailText(std::uint32_t at) {
    // Besides requiring one byte, this keeps `m_size - at` below from wrapping when `at` lies past
    // the end.
    if (!Fits(at, 1)) return false;
    if (std::memchr(m_op + at, 0, m_size - at) != nullptr) return true;
    return Fail("text at +0x%X has no terminator inside the operation", at);
  }

  // Returns false in every case, so a check can report and fail in one statement. The attribute
  // counts from 2 because the hidden object pointer is argument 1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char detail[112];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    // Readable even for a failed operation, because ValidateOperations() has made sure of the
    // header before any check runs.
    const std::uint16_t code = ReadU16(m_op);
    Report(m_error, m_errorSize, "operation 0x%X (%s) at +0x%X: %s", code, OpName(code), m_at, detail);
    return false;
  }

 private:
  const unsigned char* m_op;
  std::uint32_t m_size;
  std::uint32_t m_at;
  char* m_error;
  std::size_t m_errorSize;
};

// Mirrors what the handlers of Sequence read, so a handler that starts to use another field needs
// the matching check here. A range from 0 includes the 4-byte header and a range from 4 begins
// after it. The fixed part is tested before any text or key block, and && stops at the first
// failure, which keeps its message.
bool CheckPayload(OpCheck& c, std::uint16_t code, const unsigned char* op) {
  switch (code) {
    case kSequenceWait: return c.Fits(4, 4);
    // 16 bytes of actor id and 4 of wait kind: 4 + 0x14 reaches 0x18, just past the kind at 0x14.
    case kActorWait: return c.Fits(4, 0x14);
    case kActorCreate: return c.Fits(0, kActorCreateSize) && c.Text(0x14, kActorNameSize);
    case kActorTranslate: return c.Fits(4, kGuidSize) && c.Keys(0x14, kKey3dSize);
    case kActorRotate: return c.Fits(4, kGuidSize) && c.Keys(0x14, kKey4dSize);
    case kActorSetTargetPosition:
      return c.Fits(0, kTargetPositionSize) && c.Text(0x28, kAnimNameSize) && c.Text(0x78, kAnimNameSize);
    case kActorSetTargetRotation: return c.Fits(0, kTargetRotationSize);
    case kActorPlayAnim: return c.Fits(0, kPlayAnimSize) && c.Text(0x14, kAnimNameSize);
    case kActorTransformSampled: return c.Fits(4, kGuidSize) && c.Sampled(0x14);
    case kActorTransformSpline: return c.Fits(4, kGuidSize) && c.Spline(0x14);
    case kActorHeadTrack: return c.Fits(4, kGuidSize) && c.Keys(0x14, kKey3dSize);
    case kActorLipSync: return c.Fits(4, kGuidSize + 4) && c.Keys(0x18, kKey1dSize);
    case kActorEyeBlink:
      if (!c.Fits(4, kGuidSize + 4)) return false;
      // The mode is read only after the line above has shown that it fits. Mode 1 has no keys, and
      // the handler does not read a count for it.
      return ReadU32(op + 0x14) == 1 || c.Keys(0x18, kKey3dSize);
    case kActorAttach:
      return c.Fits(0, kAttachSize) && c.Text(0x24, kBoneNameSize) && c.Text(0x44, kBoneNameSize);
    case kActorShowHide: return c.Fits(0, kShowHideSize);
    case kActorEvent: return c.Fits(4, kGuidSize + 2) && c.TailText(0x16);
    case kCameraCreate: return c.Fits(0, kCameraCreateSize);
    case kCameraTransformSampled: return c.Fits(4, 4) && c.Sampled(8);
    case kCameraFOVSampled: return c.Fits(4, 4) && c.Keys(8, kKey1dSize);
    case kCameraTransformSpline: return c.Fits(4, 4) && c.Spline(8);
    case kCameraFOVSpline: return c.Fits(4, 4) && c.Keys(8, kCoeffSize);
    case kScriptEvent: return c.Fits(4, 2) && c.TailText(6);
    case kNoInterrupt: return c.Fits(4, 1);
    case kLetterBox: return c.Fits(0, kLetterBoxSize);
    case kScreenFade: return c.Fits(0, kScreenFadeSize);
    case kScreenBlur:
    case kScreenBloom: return c.SharedKeys(4, {kKey1dSize, kKey3dSize});
    case kScreenDepth: return c.SharedKeys(4, {kKey1dSize, kKey1dSize, kKey3dSize});
    case kVfxCreate: return c.Fits(0, kVfxCreateSize) && c.Text(0x18, kVfxNameSize);
    case kVfxTransformSampled: return c.Fits(4, 4) && c.Sampled(8);
    case kVfxOnOff: return c.Fits(4, 8);
    case kVfxAttachToActor: return c.Fits(0, kVfxAttachToActorSize) && c.Text(0x18, kBoneNameSize);
    case kVfxTransformSpline: return c.Fits(4, 4) && c.Spline(8);
    case kVfxAttachToScreen: return c.Fits(4, 4);
    case kVfxAttachToAlert: return c.Fits(4, 8);
    case kVoidCallback: return c.Fits(4, 4);
    // Covers the end operation, codes whose handlers are empty and codes without a handler, which
    // the walk skips by their size.
    default: return true;  // no payload read
  }
}

}  // namespace

// Follows the operations by their sizes just as tick() does, checking each before moving on. It
// succeeds at an end operation or at a size of 0; running out of bytes before either is a failure.
// Whatever lies behind that point is not checked.
bool ValidateOperations(const unsigned char* bin, std::uint32_t size, std::uint32_t first, char* error,
                        std::size_t errorSize) {
  std::uint32_t at = first;
  for (;;) {
    // `at > size` has to be tested first, as the unsigned subtraction would otherwise wrap to a
    // huge remainder.
    if (at > size || size - at < kOpHeaderSize) {
      Report(error, errorSize, "the operations run past the binary's %u bytes at +0x%X", size, at);
      return false;
    }
    const unsigned char* op = bin + at;
    const std::uint16_t code = ReadU16(op);
    const std::uint16_t opSize = ReadU16(op + 2);
    if (opSize == 0) return true;  // every walk stops here
    // A size of 1 to 3 would place the next operation inside this one's header.
    if (opSize < kOpHeaderSize) {
      Report(error, errorSize, "operation 0x%X at +0x%X is %u bytes, shorter than its header", code, at, opSize);
      return false;
    }
    // Written as a comparison with the remaining bytes, so no sum can overflow. An operation may
    // end exactly at the end of the binary, but unless it is an end operation the next pass then
    // fails.
    if (opSize > size - at) {
      Report(error, errorSize, "operation 0x%X at +0x%X (%u bytes) ends past the binary's %u bytes", code, at, opSize,
             size);
      return false;
    }
    OpCheck check(op, opSize, at, error, errorSize);
    if (!CheckPayload(check, code, op)) return false;
    if (code == kSequenceEnd) return true;
    // Grows by at least a header each time and never passes `size`, so the loop is sure to finish.
    at += opSize;
  }
}

bool ValidateBin(const unsigned char* image, std::uint32_t imageSize, std::uint32_t offset, char* error,
                 std::size_t errorSize) {
  // The offset is compared with the size before the subtraction, so the remainder cannot wrap. The
  // header is read in place below, which is why it must be whole and on a 4-byte boundary.
  if (offset % 4 != 0 || offset > imageSize || imageSize - offset < kBinHeaderSize) {
    Report(error, errorSize, "binary at 0x%X: its header does not fit the master's %u bytes on a 4-byte boundary",
           offset, imageSize);
    return false;
  }
  const auto* bin = reinterpret_cast<const SequenceBin*>(image + offset);
  if (std::memcmp(bin->maMagic, kBinMagic, 4) != 0) {
    Report(error, errorSize, "binary at 0x%X: not a sequence binary (no \"seqb\")", offset);
    return false;
  }
  if (bin->mVersion.get() != kVersion) {
    Report(error, errorSize, "binary at 0x%X: version %u, not %u", offset, bin->mVersion.get(), kVersion);
    return false;
  }
  const std::uint32_t size = bin->mSizeInBytes.get();
  // From here on the binary's own size is the limit, so its operations cannot reach into what
  // follows it in the master.
  if (size < kBinHeaderSize || size > imageSize - offset) {
    Report(error, errorSize, "binary at 0x%X: its size %u does not lie inside the master's %u bytes", offset, size,
           imageSize);
    return false;
  }
  // Must come before the operations are checked, since a failure there prints the name as a
  // string.
  if (std::memchr(bin->maName, 0, kBinNameSize) == nullptr) {
    Report(error, errorSize, "binary at 0x%X: its name has no terminator", offset);
    return false;
  }
  // The stored value is an offset from the start of the binary. It has to lie behind the header
  // and before the end.
  const std::uint32_t first = bin->mpOperation.StoredOffset();
  if (first < kBinHeaderSize || first >= size) {
    Report(error, errorSize, "binary at 0x%X: first operation at +0x%X outside its %u bytes", offset, first, size);
    return false;
  }
  // Holds the inner message apart, so that the binary's offset and name can be put in front of it.
  char detail[200] = "";
  if (!ValidateOperations(image + offset, size, first, detail, sizeof detail)) {
    Report(error, errorSize, "binary at 0x%X (\"%s\"): %s", offset, bin->maName, detail);
    return false;
  }
  return true;
}

// Checks the master's header and the extent of its offset table. The binaries that the table
// points to are not examined; ValidateBin() does that for one offset at a time.
bool ValidateMaster(const void* data, std::size_t size, char* error, std::size_t errorSize) {
  if (data == nullptr || size < kMasterSize) {
    Report(error, errorSize, "a master needs %u bytes, has %zu", kMasterSize, size);
    return false;
  }
  const auto* master = static_cast<const SequenceMaster*>(data);
  if (std::memcmp(master->maMagic, kMasterMagic, 4) != 0) {
    Report(error, errorSize, "not a sequence master (no \"seqm\")");
    return false;
  }
  const std::uint32_t total = master->mSizeInBytes.get();
  // The master may be smaller than the loaded data, but not larger.
  if (total < kMasterSize || total > size) {
    Report(error, errorSize, "its size %u lies outside the %zu bytes loaded", total, size);
    return false;
  }
  const std::uint32_t count = master->mNumBins.get();
  const std::uint32_t table = master->mpOffsetTable.StoredOffset();
  // An empty master may hold any table offset. Dividing the remaining space by 4 avoids the
  // product count * 4, which in 32 bits would turn 0x40000001 entries into 4 bytes.
  if (count != 0 && (table % 4 != 0 || table < kMasterSize || table > total || (total - table) / 4 < count)) {
    Report(error, errorSize, "its offset table of %u entries at 0x%X lies outside its %u bytes", count, table, total);
    return false;
  }
  return true;
}

}  // namespace SequenceFormat

// A quick test of magic and version only; sizes, name and operations are covered by ValidateBin().
bool SequenceBin::IsValid() const {
  return std::memcmp(maMagic, SequenceFormat::kBinMagic, 4) == 0 && mVersion.get() == SequenceFormat::kVersion;
}

// Walks the operations without running them, so it can be asked before the sequence starts. The
// stored sizes are trusted, so the binary has to have passed ValidateBin().
bool SequenceBin::containsCamera() const {
  for (const Operation* op = FirstOperation(); op != nullptr;) {
    const std::uint16_t code = op->mOpCode();
    if (code == SequenceFormat::kCameraCreate) return true;
    if (code == SequenceFormat::kSequenceEnd || op->mSizeInBytes() == 0) return false;
    op = op->Next();
  }
  return false;
}

SequenceBin* SequenceMaster::GetBin(std::uint32_t i) const {
  ImageRef<SequenceBin>* table = mpOffsetTable.get();
  // An index past the last binary gives null, as does a master without a table, so callers have to
  // test the result.
  if (table == nullptr || i >= NumBins()) return nullptr;
  return table[i].get();
}

// Copies up to the first zero, the end of the field or one byte short of the buffer, whichever
// comes first. "abcdef" into a buffer of 4 gives "abc", and a null field gives an empty string.
void CopyBoundedText(char* out, std::size_t outSize, const char* field, std::size_t fieldSize) {
  if (out == nullptr || outSize == 0) return;
  std::size_t n = 0;
  if (field != nullptr) {
    while (n < fieldSize && n + 1 < outSize && field[n] != '\0') ++n;
    std::memcpy(out, field, n);
  }
  // `n` is at most outSize - 1, so the terminator always has room.
  out[n] = '\0';
}

}  // namespace TULM::Quorl
