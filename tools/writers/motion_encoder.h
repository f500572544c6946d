#pragma once
// Encoders of a motion's key data, the bytes written behind its motion
// reference in a bank: SKA (kind 0) in both layouts (quantised Euler angles
// and translations with mask tables; the packed-delta layout with bit
// streams and 24-bit rotations), Tricky (kind 1, one small formula per
// channel) and uncompressed (kind 3, one float transform per bone and frame).
// Every encoder starts from the same key tracks.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

// One key of a bone: the rotation as the Euler angles the decoders build
// it from (Quat_BuildFromEulerAnglesPYR(pitch, yaw, roll), radians), a
// translation and a scale.
struct MotionKey {
  float pitch = 0.0f;
  float yaw = 0.0f;
  float roll = 0.0f;
  std::array<float, 3> translation{0.0f, 0.0f, 0.0f};
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
};

// Key tracks of a motion's bones, in skeleton order (the bones the motion
// holds data for). A track holds one key per frame, or a single key for a
// bone that holds still.
struct MotionTracks {
  std::int32_t numFrames = 1;
  std::vector<std::vector<MotionKey>> bones;

  const MotionKey& Key(std::size_t bone, std::int32_t frame) const;
};

struct EncodedMotion {
  std::int32_t numFrames = 0;
  std::int32_t compression = 0;    // kind, with 0x80000000 on a Tricky motion without scale channels
  std::vector<std::uint8_t> data;  // written behind the motion reference (16-aligned in the bank)
};

// How an SKA bone's rotation and translation are stored; kAuto picks the
// smallest form that holds the track within the quantisation.
enum class SkaRotation : std::uint8_t { kAuto, kIdentity, kStatic, k8Bit, k16Bit, kPacked, k24Bit };
enum class SkaTranslation : std::uint8_t { kAuto, kStatic, kFloat, k16Bit, k8Bit, kShared };

struct SkaBoneOptions {
  SkaRotation rotation = SkaRotation::kAuto;
  SkaTranslation translation = SkaTranslation::kAuto;
  // A 16-bit scale channel (the layout without packed deltas only); the
  // decoders read and discard it.
  bool scale = false;
};

struct SkaOptions {
  // The packed-delta layout (SkeletonAnimationS) instead of TSkeletonAnimationS.
  bool packed = false;
  // Per bone; missing entries are kAuto.
  std::vector<SkaBoneOptions> bones;
  std::string name;  // up to 8 characters, kept in the header
};

// kAuto rotation forms: static when every key is equal, else 8-bit (the
// packed deltas in the packed layout) when every angle lies within a
// multiple of 16 reachable from the first key, else 16-bit (24-bit in the
// packed layout). Translations: static, 8-bit or 16-bit steps of 1/1024
// from the track's minimum, else float. Axis codes store only the
// components that change.
EncodedMotion EncodeSkaMotion(const MotionTracks& tracks, const SkaOptions& options = {});

// The bank's shared buffer for SKA bones stored kShared: three big-endian
// floats per motion bone (the bone's first key), at the bone's position × 12.
std::vector<std::uint8_t> EncodeSkaSharedTranslations(const MotionTracks& tracks);

// Tricky channel forms for tracks that change; constant channels are
// written as 0.0 (type 12), 1.0 (type 13) or one 3-byte float (type 0).
enum class TrickySamples : std::uint8_t { kFloat = 4, kByte = 6, kU16 = 7 };

struct TrickyOptions {
  TrickySamples samples = TrickySamples::kFloat;
  bool scale = true;  // false: no scale channels, compression bit 31 set
};

// Channels per bone: rotation x, y, z, w (the quaternion of the key's
// angles), translation x, y, z, then scale x, y, z unless options.scale is
// false.
EncodedMotion EncodeTrickyMotion(const MotionTracks& tracks, const TrickyOptions& options = {});

// Tricky channels written one by one (for formulas the encoder does not
// choose itself). A channel is its 2-byte header (type in the low 4 bits,
// a 12-bit count) and its payload, little-endian.
void AppendTrickyHeader(std::vector<std::uint8_t>& out, int type, int count);
// A 3-byte float: the top three bytes of the single, low byte first.
void AppendTrickyF3(std::vector<std::uint8_t>& out, float value);
void AppendTrickyFloat(std::vector<std::uint8_t>& out, float value);
void AppendTrickyU16(std::vector<std::uint8_t>& out, std::uint16_t value);
// The value a 3-byte float holds after encoding (its low 8 bits cleared).
float TrickyF3Value(float value);

// One float transform per bone and frame, frame-major, big-endian.
EncodedMotion EncodeUncompressedTracks(const MotionTracks& tracks);

// The rotation quaternion (x, y, z, w) of a key.
std::array<float, 4> MotionKeyRotation(const MotionKey& key);

}  // namespace quillmoor::writers
