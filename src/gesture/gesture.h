#pragma once
// The gesture recognition library (KZ::Tarvo): one stream of controller
// samples per channel becomes named gesture events. The library takes all
// memory and file access from the platform object the game installs; its
// calls return 1 for success and 0 for failure. Each sample extends the
// channel's history of derived motion and pointer values
// (gesture/gesture_history.h), runs the channel's machine and calls the
// callbacks named for the sequences that complete, inside Update.
#include <cmath>
#include <cstdint>

namespace KZ::Tarvo {

namespace Math {

template <typename T>
struct Coordinate2T {
  T x;
  T y;
};
using Coordinate2 = Coordinate2T<float>;

struct Coordinate3 {
  float x;
  float y;
  float z;

  float Dot(const Coordinate3& v) const { return x * v.x + y * v.y + z * v.z; }
  float Length() const { return std::sqrt(Dot(*this)); }
  // The part of this vector along v; zero when v is zero.
  Coordinate3 Project(const Coordinate3& v) const;
  // Cosine of the angle to v, clamped to -1..1; 0 when either is (nearly)
  // zero, which makes the angle 90 degrees.
  float CosAngleBetween(const Coordinate3& v) const;
};

inline Coordinate3 operator+(const Coordinate3& a, const Coordinate3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Coordinate3 operator-(const Coordinate3& a, const Coordinate3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Coordinate3 operator*(const Coordinate3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Coordinate2 operator+(const Coordinate2& a, const Coordinate2& b) { return {a.x + b.x, a.y + b.y}; }
inline Coordinate2 operator-(const Coordinate2& a, const Coordinate2& b) { return {a.x - b.x, a.y - b.y}; }
inline Coordinate2 operator*(const Coordinate2& a, float s) { return {a.x * s, a.y * s}; }
inline Coordinate2 operator/(const Coordinate2& a, float s) { return {a.x / s, a.y / s}; }
inline bool operator==(const Coordinate2& a, const Coordinate2& b) { return a.x == b.x && a.y == b.y; }

struct Line2 {
  Coordinate2 start;
  Coordinate2 end;

  Coordinate2 Centre() const { return start + (end - start) / 2.0f; }
};

struct Rect {
  float top;
  float left;
  float bottom;
  float right;

  Rect() : top(0.0f), left(0.0f), bottom(0.0f), right(0.0f) {}
  Rect(float l, float t, float r, float b) : top(t), left(l), bottom(b), right(r) {}
  // left + margin <= x <= right - margin, and the same for y (inclusive).
  bool Includes(const Coordinate2& point, float margin) const;
  // Where the ray from `origin` along `direction` crosses a side, the nearest
  // crossing (ties: left, right, top, bottom). False, `hit` unchanged, when it
  // crosses none.
  bool Collision(const Coordinate2& origin, const Coordinate2& direction, Coordinate2& hit) const;
};

// pi in single precision, as every gesture angle uses it.
inline constexpr float kPi = 3.14159274f;
// arccos of CosAngleBetween, in radians and in degrees.
float AngleBetween(const Coordinate3& a, const Coordinate3& b);
float AngleBetweenDegrees(const Coordinate3& a, const Coordinate3& b);

}  // namespace Math

// Index into the button arrays; C and Z are the nunchuk's.
enum Button : std::int32_t {
  BUTTON_INVALID = -1,
  BUTTON_LEFT = 0,
  BUTTON_RIGHT = 1,
  BUTTON_DOWN = 2,
  BUTTON_UP = 3,
  BUTTON_START = 4,
  BUTTON_SELECT = 5,
  BUTTON_HOME = 6,
  BUTTON_A = 7,
  BUTTON_B = 8,
  BUTTON_1 = 9,
  BUTTON_2 = 10,
  BUTTON_C = 11,
  BUTTON_Z = 12,
  MAX_BUTTONS = 13,
};

namespace Observation {
enum Accuracy : std::int32_t {
  ACC_UNKNOWN = 0,
  ACC_LOW = 1,
  ACC_MEDIUM = 2,
  ACC_HIGH = 3,
};
}  // namespace Observation

enum DeviceType : std::int32_t {
  DV_NONE = 0,
  DV_PRIMARY_ACCELEROMETER = 1,    // the remote
  DV_SECONDARY_ACCELEROMETER = 2,  // the nunchuk
  DV_NUM = 3,
};

enum TransitionResult : std::int32_t {
  TR_NONE = 0,  // keep waiting
  TR_ADVANCE = 1,
  TR_REJECT = 2,
  TR_ACCEPT = 3,
};

// Type id of every loadable object, also stored in the definition file.
enum FactoryType : std::int32_t {
  FT_NONE = -1,
  FT_MACHINEDEFINITION = 0,
  FT_SEQUENCEDEFINITION = 1,
  FT_MAGNITUDEPEAK = 2,
  FT_MAGNITUDETHRESHOLD = 3,
  FT_ACCELEROMETERATREST = 4,
  FT_ACCELEROMETERORIENTATION = 5,
  FT_ATRESTRESETDELAY = 6,
  FT_DUALDEVICETRANSITION = 7,
  FT_ATRESTSETCRITERIA = 8,
  FT_ACCELEROMETERATRESTINPAST = 9,
  FT_BUTTONEDITOR = 10,
};

// One controller sample of a channel, filled by the caller.
struct Input {
  std::uint8_t digital[MAX_BUTTONS];  // nonzero while the button is down
  // 0-1 nunchuk stick x, y; 2-4 remote acceleration; 5-7 nunchuk acceleration.
  std::int16_t analog[8];
  std::int32_t numSensorPoints;  // more than 4 counts as 4
  Math::Coordinate2T<std::int32_t> sensorPoints[4];  // camera pixels, 1024 x 768
  // Overwritten by Update with the channel's sample number.
  std::int32_t tick;
};

// The remote's part of a history record.
struct PrimaryControllerOutput {
  std::uint8_t mAccelerometerFiltersReset;
  Math::Coordinate3 mAcceleration;
  std::uint8_t mApproximateGravityVectorReset;
  Math::Coordinate3 mApproximateGravityVector;
  Math::Coordinate3 mAccelerometerOrientationVector;
  Math::Coordinate3 mFilteredAcceleration;
  Math::Coordinate3 mGravityCorrectedFilteredAcceleration;
  Math::Coordinate3 mGravityCorrectedFilteredVelocity;
  Math::Coordinate3 mGravityCorrectedFilteredPosition;
  std::uint8_t mAtRest;
  Math::Coordinate3 mGestureFilteredAcceleration;
  Math::Coordinate3 mGestureGravityCorrectedAcceleration;
  Math::Coordinate3 mGestureAtRestSignals;
  std::uint8_t mAtRestGesture;
  float mAccelerometerPitch;  // radians
  float mAccelerometerRoll;   // radians
  // Pointer values.
  Observation::Accuracy mMousePointAccuracy;
  Math::Coordinate2 mMousePoint;
  Math::Coordinate2 mMousePointSmoothed;
  Math::Coordinate2 mStickyMousePoint;
  Observation::Accuracy mMousePointRotationallyCorrectedAccuracy;
  Math::Coordinate2 mMousePointRotationallyCorrected;
  Math::Coordinate2 mMousePointSmoothedRotationallyCorrected;
  Observation::Accuracy mMouseDistanceAccuracy;
  float mMouseDistance;
  Observation::Accuracy mMouseRollAccuracy;
  float mMouseRoll;  // radians
};

// The nunchuk's part of a history record: the remote's motion fields.
struct SecondaryControllerOutput {
  std::uint8_t mAccelerometerFiltersReset;
  Math::Coordinate2 mAnalogStickVector;
  Math::Coordinate3 mAcceleration;
  std::uint8_t mApproximateGravityVectorReset;
  Math::Coordinate3 mApproximateGravityVector;
  Math::Coordinate3 mAccelerometerOrientationVector;
  Math::Coordinate3 mFilteredAcceleration;
  Math::Coordinate3 mGravityCorrectedFilteredAcceleration;
  Math::Coordinate3 mGravityCorrectedFilteredVelocity;
  Math::Coordinate3 mGravityCorrectedFilteredPosition;
  std::uint8_t mAtRest;
  Math::Coordinate3 mGestureFilteredAcceleration;
  Math::Coordinate3 mGestureGravityCorrectedAcceleration;
  Math::Coordinate3 mGestureAtRestSignals;
  std::uint8_t mAtRestGesture;
  float mAccelerometerPitch;
  float mAccelerometerRoll;
};

struct ButtonOutput {
  std::uint8_t mPressed[MAX_BUTTONS];  // down in this sample
  std::uint8_t mHeld[MAX_BUTTONS];     // the same state as in the previous sample
};

// One record of a channel's history; what callbacks receive.
struct TarvoOutput {
  std::uint8_t mIsValid;  // the sample's processing is finished
  std::int32_t mTicks;    // the sample number
  std::int32_t mControllerId;
  PrimaryControllerOutput mPrimaryControllerOutput;
  SecondaryControllerOutput mSecondaryControllerOutput;
  ButtonOutput mButtonOutput;
};

enum OpenMode : std::int32_t {
  OPEN_READ = 1,
  OPEN_WRITE = 2,
};

// The library's only way to memory, files and diagnostics.
class IPlatform {
 public:
  virtual ~IPlatform() = default;
  // Reports `message` when `condition` is false; the library goes on.
  virtual void PlatformAssert(bool condition, const char* message) = 0;
  virtual void* Alloc(unsigned long size) = 0;
  virtual void Free(void* p) = 0;
  // A handle; negative, or 0 for the game's platform, when the file does not
  // open (sizes and reads on such a handle give nothing).
  virtual int fopen(const char* path, OpenMode mode) = 0;
  virtual unsigned long fsize(int handle) = 0;
  virtual unsigned long fread(int handle, void* buffer, unsigned long size) = 0;
  virtual int fclose(int handle) = 0;
  virtual unsigned long fwrite(int handle, void* buffer, unsigned long size) = 0;
};

// The platform until Initialize installs another: no memory, no files.
class EmptyPlatform : public IPlatform {
 public:
  void PlatformAssert(bool, const char*) override {}
  void* Alloc(unsigned long) override { return nullptr; }
  void Free(void*) override {}
  int fopen(const char*, OpenMode) override { return -1; }
  unsigned long fsize(int) override { return 0; }
  unsigned long fread(int, void*, unsigned long) override { return 0; }
  int fclose(int) override { return 0; }
  unsigned long fwrite(int, void*, unsigned long) override { return 0; }
};

// A registered callback: the channel's newest record (null when the channel
// has none) and the user data given at registration.
using CallbackFn = void (*)(const TarvoOutput* output, void* userData);

// The number of channels (0 to 16) the library keeps.
inline constexpr int kNumChannels = 17;

// The current platform.
IPlatform* Platform();

// Installs the platform (null installs the empty one), then makes and resets
// the factory table, the history, the callback registry, the definition
// managers and the 17 machines. 1 when they all exist, 0 when the platform
// could not supply their storage.
int Initialize(IPlatform* platform);
// Loads the gesture definitions from one file; 1 on success.
int LoadFromFiles(const char* path);
// Selects the machine definition of a channel by name; an unknown name
// leaves the channel without one. 1, or 0 for a channel outside 0 to 16.
int SetActiveConfig(int channel, const char* machineDefinitionName);
// Feeds one sample of a channel: stamps its sample number into input.tick,
// records it and runs the channel's machine (callbacks run in here). A
// channel outside 0 to 16 gets tick 0, records nothing and returns 0.
int Update(int channel, Input& input);

}  // namespace KZ::Tarvo
