#pragma once
// The interface through which the framework compresses data and decompresses
// stream sections, whole or a step at a time within a per-frame budget.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace TULM::Compression {

// Compressed data owned by an allocator (the record holds a reference on it).
struct CompressionRecord {
  KZ::Allocator::IAllocator* pAllocator = nullptr;
  void* pData = nullptr;
  std::uint32_t rawLen = 0;
  std::uint32_t compressedLen = 0;
  // Bytes past max(raw, compressed) a buffer needs to decompress in place.
  std::uint32_t decompressOverhead = 0;
};

// The buffers of one stepped decompression, filled by DecompressDataStart.
// The caller keeps them with its two cursors and passes them to every step,
// so one compressor serves any number of decompressions at once.
struct DecompressBounds {
  const void* srcEnd = nullptr;  // end of the compressed data
  void* dstBegin = nullptr;      // start of the output: matches reach back no further
  void* dstEnd = nullptr;        // start + the uncompressed size
};

// Results of the decompression operations: -1 failure (bad arguments or a
// corrupt stream), 0 more to do, 1 the end of the stream was reached.
class ICompressor {
 public:
  virtual ~ICompressor() = default;
  virtual const char* GetName() const = 0;
  // The name hash of GetName().
  virtual std::uint32_t GetID() const = 0;
  virtual std::size_t MaxCompressedSize(std::size_t n) const = 0;
  virtual std::size_t GetCompressedSize(const void* data, std::size_t n,
                                        KZ::Allocator::IAllocator* allocator) = 0;
  virtual bool CompressData(const void* data, std::size_t n, CompressionRecord* record,
                            KZ::Allocator::IAllocator* allocator) = 0;
  // Whole stream into dst, which holds dstCapacity bytes (the caller's
  // section size); sizeOut (optional) receives the uncompressed size.
  virtual int DecompressData(const void* src, std::size_t srcSize, void* dst, std::size_t dstCapacity,
                             std::size_t* sizeOut) = 0;
  // Reads the header (advancing src) and fills the bounds of the steps;
  // returns 1 when the header declares size 0 (nothing to do), 0 when
  // DecompressDataNext has work to do.
  virtual int DecompressDataStart(const void*& src, std::size_t srcSize, void*& dst, std::size_t dstCapacity,
                                  std::size_t* sizeOut, DecompressBounds* bounds) = 0;
  // One step from the cursors given: decodes whole commands until at least
  // budget bytes were produced or the stream ended, and advances both
  // cursors. Nothing is read or written outside the bounds.
  virtual int DecompressDataNext(const void*& src, void*& dst, std::size_t* producedOut, std::size_t budget,
                                 const DecompressBounds& bounds) = 0;
  virtual float GetDecompressionBytesPerSecond() const = 0;
};

}  // namespace TULM::Compression
