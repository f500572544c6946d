#pragma once
// The gesture recognition library (KZ::Tarvo) and the game's gesture entry
// points. The library takes all memory and file access from the platform
// object the game installs; its calls return 1 for success and 0 for
// failure. For now it records the platform and reads nothing: no gesture is
// ever recognised, and the definition file is only looked for.
#include <cstdint>

namespace KZ::Tarvo {

namespace Math {
template <typename T>
struct Coordinate2T {
  T x;
  T y;
};
using Coordinate2 = Coordinate2T<float>;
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

// One controller sample of a channel.
struct Input {
  std::uint8_t digital[MAX_BUTTONS];
  // 0-1 nunchuk stick x, y; 2-4 remote acceleration; 5-7 nunchuk acceleration.
  std::int16_t analog[8];
  std::int32_t numSensorPoints;
  Math::Coordinate2T<std::int32_t> sensorPoints[4];
  // Overwritten by Update with the channel's sample number.
  std::int32_t tick;
};

enum OpenMode : std::int32_t {
  OPEN_READ = 1,
  OPEN_WRITE = 2,
};

// The library's only way to memory, files and diagnostics.
class IPlatform {
 public:
  virtual ~IPlatform() = default;
  virtual void PlatformAssert(bool condition, const char* message) = 0;
  virtual void* Alloc(unsigned long size) = 0;
  virtual void Free(void* p) = 0;
  // A handle, negative when the file does not open.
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

// The current platform.
IPlatform* Platform();

// Installs the platform (null keeps the empty one). Returns 1.
int Initialize(IPlatform* platform);
// Loads the gesture definitions from one file; 0 when it does not open or
// holds no definitions this library can read (the reader arrives with the
// gesture library).
int LoadFromFiles(const char* path);
// Selects the machine definition of a channel (0 to 16); 0 for another channel.
int SetActiveConfig(int channel, const char* machineDefinitionName);
// Feeds one sample of a channel (0 to 16): stamps its sample number; 0 and
// tick 0 for another channel.
int Update(int channel, Input& input);

// Game side: registers the gesture callbacks and installs the gesture test
// (none yet), and runs the per-frame gesture update (nothing yet).
void LocalInit();
void GestureUpdate();

}  // namespace KZ::Tarvo
