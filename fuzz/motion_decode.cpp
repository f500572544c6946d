// Fuzz target for the motion decoders over arbitrary motion data. The first
// 8 bytes steer the decode: [0] the kind (low 2 bits: SKA, Tricky, Tricky
// without scale, uncompressed), [1] the bones walked, [2..3] the frame
// (big-endian) and [4] its fraction in 256ths, [5] which bones are wanted
// (bit i % 8 of it), [6] the bone decoded alone, [7] the size of the shared
// buffer taken from the data's end. The rest is the motion's data, copied
// to a block of its own size so that any read past it is seen.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/motion_decode.h"

namespace {

volatile float g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::vector<std::uint8_t> motion(data + 8, data + size);
  const std::size_t sharedSize = std::min<std::size_t>(data[7], motion.size());
  const std::vector<std::uint8_t> shared(motion.end() - static_cast<std::ptrdiff_t>(sharedSize), motion.end());
  static constexpr std::int32_t kCompression[4] = {0, 1, static_cast<std::int32_t>(0x80000001u), 3};
  const KZ::WQT::MotionData m{motion.data(), motion.size(), kCompression[data[0] & 3], shared.data(), shared.size()};
  const int bones = data[1] % (ChrCntl_Skeleton_s::kMaxBones + 1);
  const int frame = data[2] << 8 | data[3];
  const float x = static_cast<float>(frame) + static_cast<float>(data[4]) / 256.0f;
  KZ::WQT::Flags8 flags[ChrCntl_Skeleton_s::kMaxBones];
  for (int i = 0; i < bones; ++i)
    flags[i] = static_cast<KZ::WQT::Flags8>((data[5] >> (i % 8) & 1) != 0 ? 0x03 : 0x01);
  ChrCntl_Transform out[ChrCntl_Skeleton_s::kMaxBones];
  ChrCntl_Transform one;
  int n = 0;
  switch (data[0] & 3) {
    case 0:
      n = KZ::WQT::SKA_DecodeFrame(m, frame, flags, bones, out, bones);
      if (KZ::WQT::SKA_DecodeBone(m, frame, data[6], &one)) g_sink = g_sink + one.rotation[3];
      break;
    case 1:
    case 2:
      n = KZ::WQT::Tricky_DecodeFrame(m, x, flags, bones, out, bones);
      if (KZ::WQT::Tricky_DecodeBone(m, x, data[6], &one)) g_sink = g_sink + one.rotation[3];
      break;
    default: n = KZ::WQT::Uncompressed_DecodeFrame(m, frame, bones, out, bones); break;
  }
  for (int i = 0; i < n; ++i) g_sink = g_sink + out[i].rotation[0] + out[i].translation[2];
  return 0;
}
