#pragma once
// The six interfaces through which the game answers the UI movie player.
// The movie-player service only stores them; the game's screens implement
// them.
#include "foundation/string.h"

namespace TULM::Vyx {

struct VyxAllocateStringParameters;

// What a custom control inside a movie asks to render or update.
struct CustomControlParms_s;

class ICustomHandler {
 public:
  virtual ~ICustomHandler() = default;
  virtual void RegisterEntityTable(const void* data, unsigned int size) = 0;
  virtual void DeRegisterEntityTable() = 0;
  virtual void CustomControlRender(const char* name, CustomControlParms_s& parms) = 0;
  // 1 when the control's parameters must be sent again.
  virtual int CustomControlUpdate(CustomControlParms_s& parms) = 0;
};

class IInputHandler {
 public:
  virtual void Update() = 0;
  virtual void EnableInput() = 0;
  virtual void DisableInput() = 0;
  virtual void EnableAllButtons() = 0;
  virtual void DisableAllButtons() = 0;
  virtual void EnableSingleButton(int button) = 0;
  virtual void DisableSingleButton(int button) = 0;
  virtual void EnableAllAnalogSticks() = 0;
  virtual void DisableAllAnalogSticks() = 0;
  virtual void EnableSingleAnalogStick(int stick) = 0;
  virtual void DisableSingleAnalogStick(int stick) = 0;
  virtual ~IInputHandler() = default;
};

class ISoundHandler {
 public:
  // True when the named interface sound started.
  virtual bool PlaySound(const char* name) const = 0;
  // The stream handle, 0 when nothing started.
  virtual unsigned int PlaySoundStream(const char* name, bool loop, float volume) const = 0;
  virtual ~ISoundHandler() = default;
};

class ILocaleHandler {
 public:
  virtual ~ILocaleHandler() = default;
  // The text a movie's text stands for in the current language into out;
  // true when found.
  virtual bool GetLocalizedText(const char* text, String& out) const = 0;
  virtual void SetCurrentLanguage(int language) = 0;
};

// The movie commands "VideoPlay" (its parameter text) and "VideoEnd".
class IVideoHandler {
 public:
  virtual ~IVideoHandler() = default;
  virtual void VideoPlay(const char* parameters) = 0;
  virtual void VideoEnd() = 0;
};

class ITextHandler {
 public:
  virtual ~ITextHandler() = default;
  // May adjust a text field's record before it is laid out.
  virtual void ModifyTextFormat(VyxAllocateStringParameters& parameters) = 0;
};

}  // namespace TULM::Vyx
