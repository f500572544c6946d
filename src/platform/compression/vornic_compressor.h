#pragma once
// The Vornic compressor: the system's stream compressor, a singleton created
// at start-up and looked up by the stream manager through its id.
#include <cstddef>
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "platform/compression/compressor.h"

namespace TULM::Compression {

class VornicCompressor : public ICompressor, public Singleton<VornicCompressor> {
 public:
  static constexpr const char* kName = "vornic";
  static constexpr std::uint32_t kID = TULM::Common::HashString_SDBM("vornic");
  static constexpr int kLevel = 9;

  VornicCompressor() = default;
  ~VornicCompressor() override = default;

  const char* GetName() const override { return kName; }
  std::uint32_t GetID() const override { return kID; }
  std::size_t MaxCompressedSize(std::size_t n) const override { return n + MaxCompressionOverhead(n); }
  // Compresses into a temporary buffer and returns the compressed size; 0
  // without data or allocator.
  std::size_t GetCompressedSize(const void* data, std::size_t n,
                                KZ::Allocator::IAllocator* allocator) override;
  // Compresses at level 9 into a block of exactly the compressed size from
  // the allocator and fills the record; false for null data, n = 0, no
  // allocator, or when memory runs out.
  bool CompressData(const void* data, std::size_t n, CompressionRecord* record,
                    KZ::Allocator::IAllocator* allocator) override;
  int DecompressData(const void* src, std::size_t srcSize, void* dst, std::size_t dstCapacity,
                     std::size_t* sizeOut) override;
  int DecompressDataStart(const void*& src, std::size_t srcSize, void*& dst, std::size_t dstCapacity,
                          std::size_t* sizeOut, DecompressBounds* bounds) override;
  int DecompressDataNext(const void*& src, void*& dst, std::size_t* producedOut, std::size_t budget,
                         const DecompressBounds& bounds) override;
  float GetDecompressionBytesPerSecond() const override { return 40000000.0f; }

  static std::size_t MaxCompressionOverhead(std::size_t n) { return n / 112 + 1024; }

  // In-place decoding: dst is the start of the buffer whose last srcSize
  // bytes (or any bytes above dst) hold the stream. Before every output byte
  // the output must stay below the unread input. Returns 1 and the size, or
  // 0 and size 0 when the stream would overrun its input or is corrupt.
  static int SafeDecompressData(const void* src, std::size_t srcSize, void* dst, std::size_t* sizeOut);

  // The smallest x such that the compressed data, placed to end x bytes
  // after max(rawSize, compressedSize) in one buffer, decodes in place to
  // exactly the raw data. Needs s_pAllocator (set while CompressData runs).
  static std::uint32_t GetDecompressOverhead(const void* compressed, std::size_t compressedSize,
                                             const void* raw, std::size_t rawSize, std::uint32_t precision,
                                             std::uint32_t maxOverhead);

  // The allocator of the compression in progress, null otherwise.
  static inline KZ::Allocator::IAllocator* s_pAllocator = nullptr;
};

}  // namespace TULM::Compression
