#pragma once
// The player's scheduling state: the root list of levels, the action queue
// that runs script at defined points of a frame, the interval timers, the
// instances made during an action run, the input queue with the instances
// and listeners that receive it. Every array has its capacity from the
// initialisation parameters and comes from the plain pool at start.
#include <cstdint>

#include "uiplayer/vyx_instance.h"

namespace TULM::Vyx {

struct VyxInitParmsT;

// A set of counted pointers: a full set refuses the add.
template <class T>
class VyxValueSet {
 public:
  bool Allocate(int capacity);
  void Free();
  bool add(T* item);
  void remove(T* item);
  bool has(const T* item) const;
  void clear();
  int Count() const { return mnElements; }
  int Capacity() const { return mnMaxElements; }
  // Slot i (null for a free slot).
  T* At(int i) const { return maElements[i]; }

 private:
  std::uint16_t mnElements = 0;
  std::uint16_t mnMaxElements = 0;
  T** maElements = nullptr;
};

enum VYX_ACTION_TYPE : int { AAT_NONE = 0, AAT_ACTION = 1, AAT_FUNCTION = 2 };

struct VyxActionPool {
  VYX_ACTION_TYPE eActionType = AAT_NONE;
  std::uint32_t input = 0;
  int nFrame = 0;
  const unsigned char* pBlock = nullptr;
  VyxValue* pCIH = nullptr;  // actions: the target instance; functions: the context
  VyxValue* pFuncDef = nullptr;
  int nParams = 0;
};

class VyxActionQueueC {
 public:
  bool Allocate(int size);
  void Free();
  bool AddActionBack(const unsigned char* block, VyxCIH* target, std::uint32_t input);
  bool AddActionFront(const unsigned char* block, VyxCIH* target, std::uint32_t input);
  bool AddFunctionBack(VyxValue* context, VyxValue* function, int nParams, std::uint32_t input);
  bool AddFunctionFront(VyxValue* context, VyxValue* function, int nParams, std::uint32_t input);
  void RemoveActionFor(VyxCIH* target);
  void ClearActions();
  int GetDequeSize() const;
  VyxActionPool* GetDequeLocation(int i) const;
  void RegisterReferences() const;

  VyxActionPool* m_aActionPool = nullptr;
  int m_iStart = 0;
  int m_iEnd = 0;
  int m_iCur = -1;
  int m_iActionPoolSize = 0;

 private:
  bool Full() const { return (m_iEnd + 1) % m_iActionPoolSize == m_iStart; }
  static void ReleaseEntry(VyxActionPool& entry);
};

struct VyxAnalogStickInfo {
  float fXAxisValue = 0.0f;
  float fYAxisValue = 0.0f;
  std::uint8_t nController = 0;
  int nSide = 0;
};

enum VyxInputState : int {
  VyxInputState_Pressed = 0,
  VyxInputState_Released = 1,
  VyxInputState_NumStates = 2,
  VyxInputState_WheelUp = 3,
  VyxInputState_WheelDown = 4,
  VyxInputState_MouseMove = 5,
};
enum VyxInputController : int {
  VyxInputController_Keyboard = 0,
  VyxInputController_Mouse = 1,
  VyxInputController_Gamepad0 = 2,
  VyxInputController_NumControllers = 10,
};
// Input types as stored (a few names; the words carry any number below 503).
enum VyxInputType : int {
  VyxInputType_Left = 1,
  VyxInputType_Right = 2,
  VyxInputType_Enter = 13,
  VyxInputType_Up = 14,
  VyxInputType_Down = 15,
  VyxInputType_PadStart = 301,
  VyxInputType_PadA = 302,
  VyxInputType_PadB = 303,
  VyxInputType_LeftAnalogStick = 501,
  VyxInputType_RightAnalogStick = 502,
  VyxInputType_NumInputs = 503,
};

// The queued input word: bit 0 set, controller in bits 2-9, state in bits
// 10-16, type in bits 17-31.
inline std::uint32_t VyxMakeInputWord(int type, int state, int controller) {
  return 1u | ((static_cast<std::uint32_t>(controller) & 0xFFu) << 2) |
         ((static_cast<std::uint32_t>(state) & 0x7Fu) << 10) | ((static_cast<std::uint32_t>(type) & 0x7FFFu) << 17);
}
inline int VyxInputWordType(std::uint32_t word) { return static_cast<int>(word >> 17); }
inline int VyxInputWordState(std::uint32_t word) { return static_cast<int>((word >> 10) & 0x7Fu); }
inline int VyxInputWordController(std::uint32_t word) { return static_cast<int>((word >> 2) & 0xFFu); }
inline constexpr std::uint32_t gNullInput = 0;

class VyxAnimationPoolData : public VyxNonGCObject {
 public:
  explicit VyxAnimationPoolData(const VyxInitParmsT& parms);
  ~VyxAnimationPoolData();
  VyxAnimationPoolData(const VyxAnimationPoolData&) = delete;
  VyxAnimationPoolData& operator=(const VyxAnimationPoolData&) = delete;
  // False when an array could not be had.
  bool IsValid() const { return mbValid; }

  void PreDestroy();
  void tickIntervalTimers(int ms);
  void _tickNewInsts();
  void runActions();
  bool addNewInst(VyxCIH* instance);
  void removeNewInsts(VyxCIH* instance);
  void addInput(std::uint32_t word);
  void addAnalogInput(const VyxAnalogStickInfo& info);
  void ProcessInputs();
  void ProcessVyxInput(std::uint32_t word, bool isFirst);
  void ProcessInputSet(int type, int state, std::uint32_t word, int controller, bool isFirst);
  void ProcessListenerEvents(int type, int state, std::uint32_t word, int controller);
  void AddListenerToQueue(VyxValue* listener, std::uint32_t mask, std::uint32_t word);
  void removeTimerFunctions(VyxCIH* instance);
  bool isInputMasked(VyxCIH* instance) const;
  void RegisterReferences();

  VyxCIH** apNewInsts = nullptr;
  int nNewInsts = 0;
  VyxValueSet<VyxValue> listenerSet;
  VyxValueSet<VyxCIH> inputSet;
  VyxDisplayList displayList;
  int nQueuedInputs = 0;
  std::uint32_t* aQueuedInputs = nullptr;
  VyxValue* pOnPress = nullptr;
  VyxValue* pOnRollOver = nullptr;
  // The last pointer position (the game drives the UI with controllers only).
  int nXMousePos = 0;
  int nYMousePos = 0;
  VyxAnalogStickInfo gAStickLeft;
  VyxAnalogStickInfo gAStickRight;
  VyxCIH* pInputMask = nullptr;
  VyxActionQueueC m_pVyxActionPool;
  int m_iMaxNewMovieClips = 0;
  int m_iMaxQueuedInputs = 0;

 private:
  bool mbValid = false;
};

extern VyxAnimationPoolData* gpPool;
// Cleared by every VyxLoadAnimation; the first background colour after it counts.
extern bool gbBackgroundColorSet;

// Timeline operations on a movie (frames of a sprite or animation body).
void doFrameControls(VyxDisplayList* list, VyxCIH* owner, int frame);
void DoTemporaryFrameControls(VyxPseudoDisplayList* pseudo, int frame);
void runFrameActions(VyxCIH* target, int frame);
void queueFrameActions(VyxCIH* target, int frame);
void ExecuteInitActions(VyxCIH* target, int characterId);
// Runs a stream on a target with the interpreter's brackets.
void VyxRunStream(const unsigned char* stream, VyxCIH* target);

}  // namespace TULM::Vyx
