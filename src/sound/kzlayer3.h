#pragma once
// The KZLayer3 decoder: MPEG audio layer III signal coding (MPEG-1, MPEG-2
// lower rates and MPEG 2.5) in the library's own single-granule framing
// (kzlayer3_format.h), and the buffering front end the unpackers drive.
// Output is float samples on the 16-bit scale, not clamped.
#include <cstddef>
#include <cstdint>

#include "sound/kzlayer3_format.h"

namespace Snd {

class CMpegBase {
 public:
  virtual ~CMpegBase() = default;

 protected:
  // The bounded bit reader over the current frame: bits past `mBufEnd` read 0
  // and set `mOverrun`.
  std::uint32_t Peek(int n) const;
  std::uint32_t Get(int n) {
    const std::uint32_t v = Peek(n);
    mBitPos += static_cast<std::size_t>(n);
    return v;
  }
  void Skip(std::size_t n) { mBitPos += n; }

  std::int32_t mSampFreq = 0;
  std::int32_t mFrameSize = 0;  // bytes of the decoded frame
  std::int32_t cFrameSize = 0;  // bytes of the last coded frame
  std::int32_t mLayer = 3;
  std::int32_t mMPEG25 = 0;
  std::int32_t mLSF = 0;
  std::int32_t sfreq = 0;  // index into the nine sampling rates
  std::int32_t mVersion = 0;
  std::int32_t mMode = 0;
  std::int32_t mModeExt = 0;
  std::int32_t mChannels = 0;
  std::int32_t mOpened = 0;
  const std::uint8_t* mBufPtrBase = nullptr;  // start of the current frame
  std::size_t mBufBytes = 0;                  // bytes readable from there
  std::size_t mBitPos = 0;                    // bits read from the frame start
  bool mOverrun = false;
  float* mSynthesis = nullptr;  // per channel 1024 floats of history and the write index
  std::int32_t mSynthIndex[2] = {0, 0};
};

struct GranuleInfo {
  std::int32_t part2And3Length;
  std::int32_t bigValues;
  std::int32_t scaleFacCompress;
  std::int32_t globalGain;
  std::int32_t windowSwitchingFlag;
  std::int32_t blockType;
  std::int32_t mixedBlockFlag;
  std::int32_t region0Count;
  std::int32_t region1Count;
  std::int32_t tableSelect[3];
  std::int32_t count1TableSelect;
  std::int32_t subBlockGain[3];
  std::int32_t preFlag;
  std::int32_t scaleFacScale;
};

struct Layer3ScaleFactors {
  std::int32_t longBlock[23];
  std::int32_t shortBlock[3][13];
};

struct Layer3SideInfo {
  std::int32_t scfsi[2][4];
  GranuleInfo gr[2][2];
};

class CMpegLayer3Base : public CMpegBase {
 protected:
  Layer3SideInfo mSideInfo{};
  Layer3SideInfo* mpSideInfo = &mSideInfo;
  Layer3ScaleFactors mScaleFactors[2]{};
  float* mOverlap = nullptr;  // 576 floats per channel
};

class CKZLayer3 : public CMpegLayer3Base {
 public:
  CKZLayer3() = default;
  ~CKZLayer3() override;
  CKZLayer3(const CKZLayer3&) = delete;
  CKZLayer3& operator=(const CKZLayer3&) = delete;
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  virtual void ProcessHeader(std::uint8_t header);
  // Opens on the frame at `frame` (its header byte): clears the history.
  virtual bool Open(const std::uint8_t* frame);
  virtual void Close();
  // Points the reader at the frame at `frame`, of which `bytes` may be read.
  virtual void Seek(const std::uint8_t* frame, std::size_t bytes);
  virtual bool OpenLayer() { return true; }
  // Decodes the frame the reader points at into DecodedFrame(); its length in
  // bytes, or -1 for a frame that cannot be decoded (the stream ends there).
  virtual std::int32_t Decode();

  std::int32_t Channels() const { return mChannels; }
  std::int32_t SampleRate() const { return mSampFreq; }
  float* DecodedFrame() { return mpDecodedFrame; }

 private:
  bool ReadSideInfo(std::int32_t granule);
  void ReadScaleFactors(std::int32_t ch, std::int32_t granule);
  void ReadScaleFactorsLsf(std::int32_t ch);
  // Huffman data up to `end` (bits from the frame start) into mValues; the
  // index after the last value that is not 0.
  std::int32_t ReadSpectrum(const GranuleInfo& g, std::size_t end);
  void Requantize(std::int32_t ch, std::int32_t count);
  void Stereo();
  // The band at `start` by intensity position `pos` (M/S or as it is for
  // positions that code none; -1 for none).
  void IntensityBand(std::int32_t start, std::int32_t width, std::int32_t pos, bool ms);
  void Hybrid(std::int32_t ch);
  void Synthesize(std::int32_t ch, const float* subbands, float* out);

  float* mpDecodedFrame = nullptr;
  std::int32_t mGranule = 0;
  std::int32_t mValues[576]{};
  float mXr[2][576]{};
  std::int32_t mNonZero[2]{};
};

class CKZLayer3DecF {
 public:
  CKZLayer3DecF();
  ~CKZLayer3DecF();
  CKZLayer3DecF(const CKZLayer3DecF&) = delete;
  CKZLayer3DecF& operator=(const CKZLayer3DecF&) = delete;
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // -1 while a previous feed is unfinished, -2 for fewer than 10 bytes, else 0.
  std::int32_t Feed(const void* data, std::int32_t size, std::int32_t maxsamples);
  // Up to n samples per channel into dst[0] (and dst[1]); the number written.
  std::int32_t Decode(float** dst, std::int32_t n);
  void Reset();
  // Channels of the stream (0 before its first frame).
  std::int32_t Channels() const { return mDecoder ? mDecoder->Channels() : 0; }
  // Frames decoded since construction (for tests and tools).
  std::uint32_t FramesDecoded() const { return mFramesDecoded; }

 private:
  bool NextFrame();

  CKZLayer3* mDecoder;
  const std::uint8_t* mInputData = nullptr;
  std::int32_t mInputSize = 0;
  std::int32_t mMaxSamples = 0;
  std::int32_t mDecodedCount = 0;
  std::int32_t mDecodedStart = 0;
  std::int32_t mLatency = 0;
  std::int32_t mReset = 1;
  std::uint32_t mFramesDecoded = 0;
};

}  // namespace Snd
