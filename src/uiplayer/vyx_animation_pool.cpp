/*
 * Carries a movie through its frames: timeline controls run init actions, place or remove objects
 * and hand frame streams to a ring queue, which runActions later plays through the shared
 * interpreter. Inputs follow the same path: queued words go to the input set first and then to the
 * listeners, whose handlers join that queue as function calls, while interval timers call their
 * functions directly. What is queued, listed or placed in a set holds a reference until it is
 * taken out, and most code that calls into script takes another, because the script may remove the
 * very thing being worked on. An init action counts as done once its stored sprite id has been
 * negated inside the movie image, so that mark lasts as long as the image bytes do.
 */
#include "uiplayer/vyx_animation_pool.h"

#include <cstring>

#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_script_function.h"

namespace TULM::Vyx {

using namespace VyxLayout;

// queueFrameActions does nothing while this is null.
VyxAnimationPoolData* gpPool = nullptr;
// Once true, later background colour controls are ignored, so the first one met decides the
// colour.
bool gbBackgroundColorSet = false;

namespace {

// Ids lie in the image as unsigned words, and a negated id marks finished work: writing -5 stores
// 0xFFFFFFFB, which this turns back into -5 for the sign tests below.
std::int32_t Signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// Returns zero-filled memory without running constructors, so T has to be valid as all zero bytes.
// Null means either that nothing was asked for (count of 0 or less) or that the allocation failed;
// callers must tell the two apart by the count.
template <class T>
T* AllocArray(int count) {
  if (count <= 0) return nullptr;
  void* block = VyxNonGCAllocSaveSize(sizeof(T) * static_cast<unsigned long>(count));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(T) * static_cast<std::size_t>(count));
  return static_cast<T*>(block);
}

// The cast to VyxCIH is made only after the vtable index has shown the type. A level instance
// without data has nothing left to run actions on.
bool IsEmptyLevel(const VyxValue* v) {
  return v->getVtblIndex() == VyxVFT_CharacterLevelInst && static_cast<const VyxCIH*>(v)->GetData() == nullptr;
}

}  // namespace

// Runs one stream at once on target. The added reference keeps the target alive if its own script
// removes it, and the token ties the cleanup to its matching preparation, so nested runs unwind in
// order.
void VyxRunStream(const unsigned char* stream, VyxCIH* target) {
  if (stream == nullptr || target == nullptr || gVyxActionInterpreter.mbShutDown) return;
  target->AddRef();
  const int token = gVyxActionInterpreter.PrepareForExecution();
  gVyxActionInterpreter.runStream(stream, target, -1, target->GetRoot());
  gVyxActionInterpreter.CleanupAfterExecution(token);
  target->Release();
}

// ---------------------------------------------------------------------------
// Value sets.

template <class T>
bool VyxValueSet<T>::Allocate(int capacity) {
  // Old members are released before the new array is made. A capacity of 0 or less succeeds
  // without an array, and add then refuses every item.
  Free();
  if (capacity <= 0) return true;
  // The capacity is kept in 16 bits, so a larger request is cut down instead of wrapping to a
  // small number.
  if (capacity > 0xFFFF) capacity = 0xFFFF;
  maElements = AllocArray<T*>(capacity);
  if (maElements == nullptr) return false;
  mnMaxElements = static_cast<std::uint16_t>(capacity);
  return true;
}

template <class T>
void VyxValueSet<T>::Free() {
  // Members must be released while the array and its capacity still stand, since clear finds them
  // by walking the slots.
  clear();
  VyxNonGCFreeSavedSize(maElements);
  maElements = nullptr;
  mnMaxElements = 0;
}

// Takes a reference and stores the item in a free slot. Slot 0 is not used and a capacity of N
// holds at most N - 1 members, so the probe below always meets an empty slot. With capacity 4 and
// only slot 2 taken, the count becomes 2, slot 2 is busy and the item goes to slot 3. Duplicates
// are not looked for: an item added twice has two slots and two references.
template <class T>
bool VyxValueSet<T>::add(T* item) {
  // Members stay below the capacity: a full set refuses the add.
  if (item == nullptr || mnElements + 1 >= mnMaxElements) return false;
  ++mnElements;
  // Probe from the slot of the new count upward, wrapping to slot 1.
  int slot = mnElements;
  while (maElements[slot] != nullptr) slot = slot + 1 < mnMaxElements ? slot + 1 : 1;
  maElements[slot] = item;
  item->AddRef();
  return true;
}

// Takes out one entry and leaves a hole, so the other members keep their slots and a walk over the
// set has to skip nulls. The slot is emptied before Release, so code set off by the release no
// longer finds the item here.
template <class T>
void VyxValueSet<T>::remove(T* item) {
  if (mnElements == 0 || item == nullptr) return;
  for (int i = 0; i < mnMaxElements; ++i) {
    if (maElements[i] != item) continue;
    --mnElements;
    maElements[i] = nullptr;
    item->Release();
    return;
  }
}

// Walks the full capacity, not the member count, because members do not lie side by side after a
// removal.
template <class T>
bool VyxValueSet<T>::has(const T* item) const {
  for (int i = 0; i < mnMaxElements; ++i) {
    if (maElements[i] == item) return true;
  }
  return false;
}

// Each slot is emptied and the count lowered before the release, so the set is consistent if a
// release leads back into it. The walk stops early once no member is left.
template <class T>
void VyxValueSet<T>::clear() {
  for (int i = 0; i < mnMaxElements && mnElements > 0; ++i) {
    T* item = maElements[i];
    if (item == nullptr) continue;
    maElements[i] = nullptr;
    --mnElements;
    item->Release();
  }
  mnElements = 0;
}

// The member bodies are defined in this source file, so other files can link only against these
// two instantiations; a set of another type needs its own line here.
template class VyxValueSet<VyxValue>;
template class VyxValueSet<VyxCIH>;

// ---------------------------------------------------------------------------
// The action queue.

bool VyxActionQueueC::Allocate(int size) {
  Free();
  // Equal start and end mean an empty ring, so one slot has to stay free and size 2 is the
  // smallest that can hold an entry.
  if (size < 2) return false;
  m_aActionPool = AllocArray<VyxActionPool>(size);
  if (m_aActionPool == nullptr) return false;
  m_iActionPoolSize = size;
  m_iStart = m_iEnd = 0;
  return true;
}

// The queued entries give up their references before the memory goes.
void VyxActionQueueC::Free() {
  if (m_aActionPool == nullptr) return;
  ClearActions();
  VyxNonGCFreeSavedSize(m_aActionPool);
  m_aActionPool = nullptr;
  m_iActionPoolSize = 0;
}

// Gives back the references of an entry and resets the slot to its default state. The add methods
// rely on that: they leave fields they do not need, such as pFuncDef of a stream entry, as they
// find them.
void VyxActionQueueC::ReleaseEntry(VyxActionPool& entry) {
  if (entry.pCIH != nullptr) entry.pCIH->Release();
  if (entry.pFuncDef != nullptr) entry.pFuncDef->Release();
  entry = VyxActionPool();
}

// Queues a stream for target and holds a reference to it. The sprite's nGotoAnded is copied now
// and judged in runActions: a value of -5 lets the stream run only if the target is on frame 5 by
// then, while 0 or more sets no condition. Returns false, with no reference taken, when the ring
// is full.
bool VyxActionQueueC::AddActionBack(const unsigned char* block, VyxCIH* target, std::uint32_t input) {
  if (m_aActionPool == nullptr || target == nullptr || Full()) return false;
  VyxActionPool& e = m_aActionPool[m_iEnd];
  e.eActionType = AAT_ACTION;
  e.input = input;
  e.nFrame = target->Sprite() != nullptr ? target->Sprite()->nGotoAnded : 0;
  e.pBlock = block;
  e.pCIH = target;
  target->AddRef();
  m_iEnd = (m_iEnd + 1) % m_iActionPoolSize;
  return true;
}

bool VyxActionQueueC::AddActionFront(const unsigned char* block, VyxCIH* target, std::uint32_t input) {
  if (m_aActionPool == nullptr || target == nullptr || Full()) return false;
  // Adding the size before the modulo keeps the index from going negative: from start 0 in a ring
  // of 8 the new start is 7.
  m_iStart = (m_iStart + m_iActionPoolSize - 1) % m_iActionPoolSize;
  VyxActionPool& e = m_aActionPool[m_iStart];
  e.eActionType = AAT_ACTION;
  e.input = input;
  e.nFrame = target->Sprite() != nullptr ? target->Sprite()->nGotoAnded : 0;
  e.pBlock = block;
  e.pCIH = target;
  target->AddRef();
  return true;
}

// Queues a call with references to both context and function. Only the number of parameters is
// stored, not their values; runActions pushes that many undefined values. The frame condition of
// stream entries does not apply to calls.
bool VyxActionQueueC::AddFunctionBack(VyxValue* context, VyxValue* function, int nParams, std::uint32_t input) {
  if (m_aActionPool == nullptr || context == nullptr || function == nullptr || Full()) return false;
  VyxActionPool& e = m_aActionPool[m_iEnd];
  e.eActionType = AAT_FUNCTION;
  e.input = input;
  e.pCIH = context;
  e.pFuncDef = function;
  e.nParams = nParams;
  context->AddRef();
  function->AddRef();
  m_iEnd = (m_iEnd + 1) % m_iActionPoolSize;
  return true;
}

// Same entry as AddFunctionBack, but written into the slot before the start, which becomes the new
// start.
bool VyxActionQueueC::AddFunctionFront(VyxValue* context, VyxValue* function, int nParams, std::uint32_t input) {
  if (m_aActionPool == nullptr || context == nullptr || function == nullptr || Full()) return false;
  m_iStart = (m_iStart + m_iActionPoolSize - 1) % m_iActionPoolSize;
  VyxActionPool& e = m_aActionPool[m_iStart];
  e.eActionType = AAT_FUNCTION;
  e.input = input;
  e.pCIH = context;
  e.pFuncDef = function;
  e.nParams = nParams;
  context->AddRef();
  function->AddRef();
  return true;
}

// Removes the first queued stream of target and then returns, so further streams of the same
// target stay. Function entries are left alone, and so is the entry that runActions is on at the
// moment.
void VyxActionQueueC::RemoveActionFor(VyxCIH* target) {
  const int n = GetDequeSize();
  for (int i = 0; i < n; ++i) {
    const int at = (m_iStart + i) % m_iActionPoolSize;
    VyxActionPool& e = m_aActionPool[at];
    if (e.eActionType != AAT_ACTION || e.pCIH != target || at == m_iCur) continue;
    ReleaseEntry(e);
    // Close the gap by moving the later entries back one slot.
    for (int k = i; k + 1 < n; ++k) {
      const int to = (m_iStart + k) % m_iActionPoolSize;
      const int from = (m_iStart + k + 1) % m_iActionPoolSize;
      m_aActionPool[to] = m_aActionPool[from];
      // The running entry may lie behind the gap and move too; the cursor has to follow it, or
      // runActions would skip the entry after it.
      if (from == m_iCur) m_iCur = to;
    }
    m_iEnd = (m_iEnd + m_iActionPoolSize - 1) % m_iActionPoolSize;
    // The last entry was copied one slot back together with its references, so its old slot is
    // blanked without releasing them. With five entries from slot 0 and slot 1 removed, slots 2 to
    // 4 move to 1 to 3, the end goes from 5 to 4 and slot 4 is blanked.
    m_aActionPool[m_iEnd] = VyxActionPool();
    return;
  }
}

void VyxActionQueueC::ClearActions() {
  if (m_aActionPool == nullptr) return;
  while (m_iStart != m_iEnd) {
    VyxActionPool& e = m_aActionPool[m_iStart];
    // The start moves on before the release, so code set off by the release no longer counts this
    // entry as queued.
    m_iStart = (m_iStart + 1) % m_iActionPoolSize;
    ReleaseEntry(e);
  }
  m_iStart = m_iEnd = 0;
  // No slot has index -1, so outside runActions RemoveActionFor treats no entry as running.
  m_iCur = -1;
}

// Adding the size covers a wrapped ring: start 6 and end 2 in a ring of 8 give (2 - 6 + 8) % 8 = 4
// entries. The size test avoids a modulo by zero before allocation.
int VyxActionQueueC::GetDequeSize() const {
  if (m_iActionPoolSize == 0) return 0;
  return (m_iEnd - m_iStart + m_iActionPoolSize) % m_iActionPoolSize;
}

// Index 0 is the entry at the start. There is no check against the number of entries, so callers
// keep i below GetDequeSize.
VyxActionPool* VyxActionQueueC::GetDequeLocation(int i) const {
  if (m_iActionPoolSize == 0) return nullptr;
  return &m_aActionPool[(m_iStart + i) % m_iActionPoolSize];
}

// Marks what the queue refers to for the collector. Entries that the current runActions pass has
// already played are included, because they stay in the ring until ClearActions.
void VyxActionQueueC::RegisterReferences() const {
  const int n = GetDequeSize();
  for (int i = 0; i < n; ++i) {
    const VyxActionPool* e = GetDequeLocation(i);
    VyxGC::Mark(e->pCIH);
    VyxGC::Mark(e->pFuncDef);
  }
}

// ---------------------------------------------------------------------------
// The pool.

VyxAnimationPoolData::VyxAnimationPoolData(const VyxInitParmsT& parms)
    : m_iMaxNewMovieClips(parms.iMaxNewMovieClipsPerFrame), m_iMaxQueuedInputs(parms.iMaxQueuedInputs) {
  pOnPress = VyxGetUndefined();
  pOnRollOver = VyxGetUndefined();
  apNewInsts = AllocArray<VyxCIH*>(m_iMaxNewMovieClips);
  aQueuedInputs = AllocArray<std::uint32_t>(m_iMaxQueuedInputs);
  // A null array is acceptable only where its size asked for none. The chain stops at the first
  // failure, so the parts after it stay unallocated and mbValid is false.
  mbValid = (apNewInsts != nullptr || m_iMaxNewMovieClips <= 0) &&
            (aQueuedInputs != nullptr || m_iMaxQueuedInputs <= 0) && listenerSet.Allocate(parms.iListenerSetSize) &&
            inputSet.Allocate(parms.iInputSetSize) && m_pVyxActionPool.Allocate(parms.iActionPoolSize);
}

VyxAnimationPoolData::~VyxAnimationPoolData() {
  // References are given back first, while the arrays, sets and queue that list them still exist;
  // only then does their memory go.
  PreDestroy();
  m_pVyxActionPool.Free();
  VyxNonGCFreeSavedSize(apNewInsts);
  VyxNonGCFreeSavedSize(aQueuedInputs);
  inputSet.Free();
  listenerSet.Free();
}

// Ends every valid interval timer and releases what the pool refers to, but keeps the arrays.
// Timers, sets, queue and the list of new instances are left empty, so the repeat from the
// destructor finds nothing in them to release twice.
void VyxAnimationPoolData::PreDestroy() {
  for (int i = 0; gaIntervalTimers != nullptr && i < gnIntervalTimerSlots; ++i) {
    VyxIntervalTimer& t = gaIntervalTimers[i];
    if (!t.bValid) continue;
    t.bValid = false;
    if (t.pFunction != nullptr) t.pFunction->Release();
    if (t.pContext != nullptr) t.pContext->Release();
    for (int k = 0; k < t.nParams; ++k) t.pParams[k]->Release();
    t.pFunction = t.pContext = nullptr;
    t.nParams = 0;
    --gnIntervalTimers;
  }
  listenerSet.clear();
  inputSet.clear();
  m_pVyxActionPool.ClearActions();
  for (int i = 0; i < nNewInsts; ++i) apNewInsts[i]->Release();
  nNewInsts = 0;
  displayList.clear(true);
}

namespace {

// Invalidates the slot before any release, so code reached through a release sees the timer as
// gone. Function and context are taken out of the slot first and released last, after the live
// count has gone down.
void DropTimer(VyxIntervalTimer& t) {
  t.bValid = false;
  VyxValue* function = t.pFunction;
  VyxValue* context = t.pContext;
  t.pFunction = t.pContext = nullptr;
  for (int k = 0; k < t.nParams; ++k) t.pParams[k]->Release();
  t.nParams = 0;
  --gnIntervalTimers;
  if (function != nullptr) function->Release();
  if (context != nullptr) context->Release();
}

// The home instance of a script function, or null for natives.
VyxValue* HomeOf(VyxValue* function) {
  return function->isScriptFunction() ? static_cast<VyxScriptFunctionBase*>(function)->GetOwner() : nullptr;
}

}  // namespace

// Counts the timers down by ms and calls those that have fallen below zero, at most once each per
// tick. With 10 left, an interval of 100 and a tick of 16, the timer reaches -6, fires and goes on
// from 94, so the overshoot is not lost. After a tick of 250 it is still at -140 and fires again
// on the next tick.
void VyxAnimationPoolData::tickIntervalTimers(int ms) {
  int seen = 0;
  for (int i = 0; gaIntervalTimers != nullptr && i < gnIntervalTimerSlots && seen < gnIntervalTimers; ++i) {
    VyxIntervalTimer& t = gaIntervalTimers[i];
    if (!t.bValid) continue;
    ++seen;
    t.fCurTime -= static_cast<float>(ms);
    if (!(t.fCurTime < 0.0f)) continue;
    VyxValue* function = t.pFunction;
    if (function == nullptr || (!function->isScriptFunction() && !function->isNativeFunction())) {
      DropTimer(t);
      // DropTimer lowered the live count that bounds this loop, so the timer must not count as
      // seen either. Otherwise, with three timers and the first one dropped, the walk would end
      // one timer early.
      --seen;
      continue;
    }
    VyxValue* home = HomeOf(function);
    // A script function needs a defined home instance that is not an emptied level; without one
    // the timer is dropped instead of called. Native functions have no home and skip this test.
    if (function->isScriptFunction() && (home == nullptr || !home->getIsDefined() || IsEmptyLevel(home))) {
      DropTimer(t);
      --seen;
      continue;
    }
    // The call context is the timer's own one while it is defined, then the function's home, and
    // undefined when neither exists.
    VyxValue* self = t.pContext != nullptr && t.pContext->getIsDefined() ? t.pContext : home;
    if (self == nullptr) self = VyxGetUndefined();
    // The callback may clear its own timer, which releases the slot's references; these two keep
    // function and context alive until the call is over.
    function->AddRef();
    self->AddRef();
    const int token = gVyxActionInterpreter.PrepareForExecution();
    // Pushed from last to first, so the first parameter ends up on top of the stack.
    for (int k = t.nParams - 1; k >= 0; --k) gVyxActionInterpreter.stackPush(t.pParams[k]);
    gVyxActionInterpreter.callFunction(self, function, t.nParams);
    gVyxActionInterpreter.CleanupAfterExecution(token);
    gVyxActionInterpreter.stackPop();
    self->Release();
    function->Release();
    // The call may have cleared the timer.
    if (t.bValid) t.fCurTime += t.fInterval;
  }
}

// Lists an instance for its first tick and holds a reference to it. A full list returns false and
// takes none.
bool VyxAnimationPoolData::addNewInst(VyxCIH* instance) {
  if (apNewInsts == nullptr || nNewInsts >= m_iMaxNewMovieClips) return false;
  instance->AddRef();
  apNewInsts[nNewInsts++] = instance;
  return true;
}

// Drops each entry of the instance and closes the gaps in place, keeping the order: A, B, A, C
// without A becomes B, C.
void VyxAnimationPoolData::removeNewInsts(VyxCIH* instance) {
  int kept = 0;
  for (int i = 0; i < nNewInsts; ++i) {
    if (apNewInsts[i] == instance) {
      instance->Release();
    } else {
      apNewInsts[kept++] = apNewInsts[i];
    }
  }
  nNewInsts = kept;
}

void VyxAnimationPoolData::_tickNewInsts() {
  // Ticks may place more instances: take them in order until none is left.
  for (int i = 0; i < nNewInsts; ++i) {
    VyxCIH* instance = apNewInsts[i];
    VyxCharacterSpriteInstBase* sprite = instance->Sprite();
    // Only sprites still at frame -1 need this first tick; an instance that has reached a frame by
    // another way is left alone.
    if (!instance->IsSprite() || sprite == nullptr || sprite->nFrame != -1) continue;
    // The tick may remove the instance (and its entry here).
    instance->AddRef();
    instance->tick();
    instance->Release();
  }
  const int n = nNewInsts;
  // The count goes to zero before the releases, so removeNewInsts called from one of them finds no
  // entry to release a second time.
  nNewInsts = 0;
  for (int i = 0; i < n; ++i) apNewInsts[i]->Release();
}

// Plays the queue from start to end, then empties it. Entries keep their slots during the pass and
// are released together by ClearActions at the end.
void VyxAnimationPoolData::runActions() {
  VyxActionQueueC& queue = m_pVyxActionPool;
  if (queue.m_aActionPool == nullptr) return;
  // The end is read again after every entry: entries added while running
  // run in the same call; entries added at the front sit before the cursor.
  for (queue.m_iCur = queue.m_iStart; queue.m_iCur != queue.m_iEnd;
       queue.m_iCur = (queue.m_iCur + 1) % queue.m_iActionPoolSize) {
    // Works on a copy, because the code being run can add or remove entries and so move or reuse
    // this slot. The references taken next keep the copied pointers valid.
    const VyxActionPool entry = queue.m_aActionPool[queue.m_iCur];
    if (entry.pCIH == nullptr) continue;
    entry.pCIH->AddRef();
    if (entry.pFuncDef != nullptr) entry.pFuncDef->AddRef();
    gVyxActionInterpreter.input = entry.input;
    if (entry.eActionType == AAT_ACTION) {
      auto* target = static_cast<VyxCIH*>(entry.pCIH);
      const bool live = target->getIsDefined() && !IsEmptyLevel(target);
      // Applies the condition stored when the stream was queued: nFrame -5 passes only while the
      // target is on frame 5. If the target has left that frame, the stream is skipped.
      const bool frameOk =
          entry.nFrame >= 0 || target->GetData() == nullptr || target->GetCurrentFrame() == -entry.nFrame;
      if (live && frameOk) {
        VyxRunStream(entry.pBlock, target);
        // Instances placed by this stream get their first tick before the next entry runs, so
        // later streams find them already started.
        _tickNewInsts();
      }
    } else if (entry.eActionType == AAT_FUNCTION && !gVyxActionInterpreter.mbShutDown) {
      gVyxActionInterpreter.thisStack.Push(entry.pCIH);
      const int token = gVyxActionInterpreter.PrepareForExecution();
      for (int k = 0; k < entry.nParams; ++k) gVyxActionInterpreter.stackPush(VyxGetUndefined());
      gVyxActionInterpreter.callFunction(entry.pCIH, entry.pFuncDef, entry.nParams);
      gVyxActionInterpreter.CleanupAfterExecution(token);
      gVyxActionInterpreter.thisStack.Pop();
      gVyxActionInterpreter.stackPop();
    }
    if (gVyxActionInterpreter.stack.GetCount() != 0) gVyxActionInterpreter.stackPop();
    entry.pCIH->Release();
    if (entry.pFuncDef != nullptr) entry.pFuncDef->Release();
  }
  // Picks up instances that function entries placed, since those entries do not tick them on their
  // own.
  _tickNewInsts();
  queue.ClearActions();
}

// Queues an input word unless it equals the word queued just before it: A, A, B, A is kept as A,
// B, A. When the array is full, the word is dropped without notice.
void VyxAnimationPoolData::addInput(std::uint32_t word) {
  if (aQueuedInputs == nullptr || nQueuedInputs >= m_iMaxQueuedInputs) return;
  if (nQueuedInputs > 0 && aQueuedInputs[nQueuedInputs - 1] == word) return;
  aQueuedInputs[nQueuedInputs++] = word;
}

// The stick's position is kept in a global per side, while the queued word carries only side,
// state and controller. Several moves between two passes therefore shrink to one word, and
// handlers see the latest position.
void VyxAnimationPoolData::addAnalogInput(const VyxAnalogStickInfo& info) {
  if (info.nSide == VyxInputType_LeftAnalogStick) {
    gAStickLeft = info;
  } else if (info.nSide == VyxInputType_RightAnalogStick) {
    gAStickRight = info;
  }
  addInput(VyxMakeInputWord(info.nSide, VyxInputState_Pressed, info.nController));
}

// Handlers run later from the action queue, so the words are worked off here in arrival order and
// the list is emptied afterwards.
void VyxAnimationPoolData::ProcessInputs() {
  for (int i = 0; i < nQueuedInputs; ++i) ProcessVyxInput(aQueuedInputs[i], i == 0);
  nQueuedInputs = 0;
}

void VyxAnimationPoolData::ProcessVyxInput(std::uint32_t word, bool isFirst) {
  const int type = VyxInputWordType(word);
  const int state = VyxInputWordState(word);
  const int controller = VyxInputWordController(word);
  ProcessInputSet(type, state, word, controller, isFirst);
  ProcessListenerEvents(type, state, word, controller);
}

// Offers a press or release to the members of the input set that lie under the input mask. Members
// are handled in batches of 64, each held by a reference: 100 members make one batch of 64 and one
// of 36.
void VyxAnimationPoolData::ProcessInputSet(int type, int state, std::uint32_t word, int, bool) {
  if (state != VyxInputState_Pressed && state != VyxInputState_Released) return;
  const int capacity = inputSet.Capacity();
  // Members are taken first: handlers may change the set.
  VyxCIH* members[64];
  int n = 0;
  bool keyPressTaken = false;
  for (int i = 0, seen = 0; i < capacity && seen < inputSet.Count(); ++i) {
    VyxCIH* member = inputSet.At(i);
    if (member == nullptr) continue;
    ++seen;
    members[n++] = member;
    member->AddRef();
    // A batch is worked off when the buffer is full, when the last member has been collected or
    // when the last slot is reached, so no collected member keeps its extra reference.
    if (n == 64 || seen == inputSet.Count() || i + 1 == capacity) {
      for (int k = 0; k < n; ++k) {
        VyxCIH* m = members[k];
        if (!isInputMasked(m)) {
          if (state == VyxInputState_Released) {
            m->queueClipEvents(VyxClipEvent::KeyUp, word, false);
          } else if (type == VyxInputType_LeftAnalogStick || type == VyxInputType_RightAnalogStick) {
            m->queueClipEvents(VyxClipEvent::KeyDown, word, false);
          } else {
            m->queueClipEvents(VyxClipEvent::KeyDown, word, false);
            // KeyDown goes to each unmasked member, but KeyPress is offered only until one member
            // takes it. Analog sticks send no KeyPress at all.
            if (!keyPressTaken && m->queueClipEvents(VyxClipEvent::KeyPress, word, true)) keyPressTaken = true;
          }
        }
        m->Release();
      }
      n = 0;
    }
  }
}

// Turns the state into the matching event bit and queues the handlers of the listeners. Unlike the
// input set, listeners are not tested against the input mask.
void VyxAnimationPoolData::ProcessListenerEvents(int, int state, std::uint32_t word, int) {
  if (state != VyxInputState_Pressed && state != VyxInputState_Released) return;
  const std::uint32_t mask = state == VyxInputState_Pressed ? VyxClipEvent::KeyDown : VyxClipEvent::KeyUp;
  for (int i = 0, seen = 0; i < listenerSet.Capacity() && seen < listenerSet.Count(); ++i) {
    VyxValue* listener = listenerSet.At(i);
    if (listener == nullptr) continue;
    ++seen;
    AddListenerToQueue(listener, mask, word);
  }
}

// Queues the listener's handlers for the events in mask. The event bits are compared first, so the
// search by name is made only for listeners that have registered such a handler.
void VyxAnimationPoolData::AddListenerToQueue(VyxValue* listener, std::uint32_t mask, std::uint32_t word) {
  if (listener->isCIH(false)) {
    if (!static_cast<VyxCIH*>(listener)->HasEvent(mask)) return;
  } else {
    VyxNativeHash* hash = listener->GetNativeHashVirtual();
    if (hash == nullptr) return;
    // A handler may sit on the object itself or on its prototype, so the bits of both are joined.
    // Prototypes further up are not asked.
    std::uint32_t events = hash->GetEventHandlers();
    VyxValue* proto = hash->Get__Proto__();
    if (proto != nullptr && proto->GetNativeHashVirtual() != nullptr) events |= proto->GetNativeHashVirtual()->GetEventHandlers();
    if ((events & mask) == 0) return;
  }
  static const struct {
    std::uint32_t mask;
    const char* name;
  } kEvents[] = {{0x80, "onKeyUp"},       {0x40, "onKeyDown"},   {0x10, "onMouseDown"},
                 {0x20, "onMouseUp"},     {0x8, "onMouseMove"},  {0x80000, "onMouseWheel"}};
  for (const auto& event : kEvents) {
    if ((event.mask & mask) == 0) continue;
    const KZStringC name(event.name);
    VyxValue* function = listener->findChild(&name, listener);
    if (function == nullptr || !function->isScriptFunction()) continue;
    // Listener objects are called with themselves as context.
    m_pVyxActionPool.AddFunctionBack(listener, function, 0, word);
  }
}

// Drops the timers whose script function lives in this instance, in a movie that has it as root,
// or in an instance that has already lost its data. Timers on native functions are kept.
void VyxAnimationPoolData::removeTimerFunctions(VyxCIH* instance) {
  for (int i = 0; gaIntervalTimers != nullptr && i < gnIntervalTimerSlots; ++i) {
    VyxIntervalTimer& t = gaIntervalTimers[i];
    if (!t.bValid || t.pFunction == nullptr || !t.pFunction->isScriptFunction()) continue;
    VyxValue* home = HomeOf(t.pFunction);
    VyxCIH* owner = home != nullptr && home->isCIH(true) ? static_cast<VyxCIH*>(home) : nullptr;
    if (owner == nullptr) continue;
    if (owner->GetData() == nullptr || owner->GetRoot() == instance || owner == instance) DropTimer(t);
  }
}

// With a mask set, only the mask instance and its descendants receive input: a child of the mask
// finds it on the way up and is let through, while the mask's parent is not.
bool VyxAnimationPoolData::isInputMasked(VyxCIH* instance) const {
  if (pInputMask == nullptr) return false;
  for (VyxCIH* at = instance; at != nullptr; at = at->GetParent()) {
    if (at == pInputMask) return false;
  }
  return true;
}

void VyxAnimationPoolData::RegisterReferences() {
  VyxGC::Mark(pInputMask);
  for (int i = 0; i < nNewInsts; ++i) VyxGC::Mark(apNewInsts[i]);
  for (int i = 0; i < listenerSet.Capacity(); ++i) VyxGC::Mark(listenerSet.At(i));
  for (int i = 0; i < inputSet.Capacity(); ++i) VyxGC::Mark(inputSet.At(i));
  displayList.RegisterReferences();
  m_pVyxActionPool.RegisterReferences();
}

// ---------------------------------------------------------------------------
// Timelines.

namespace {

VyxMovieImage* RootImage(VyxCIH* owner) {
  VyxCIH* root = owner->GetRoot();
  VyxCharacterSpriteInstBase* sprite = root != nullptr ? root->Sprite() : nullptr;
  return sprite != nullptr ? sprite->pImage : nullptr;
}

// Init actions of frame 0 of an image's main timeline.
VyxMovieView MainMovie(VyxMovieImage* image) {
  VyxMovieView view;
  view.movie = image != nullptr && image->IsResolved() ? image->GetMainCharacter() + kMovieBody : nullptr;
  return view;
}

// Runs the init action of each export whose name contains the package prefix, so classes are
// defined before code that uses them. Export 12 gets id -12, and the frame 0 control for sprite 12
// is changed to -12 just before its stream runs.
void ExportClassDefinitionAssets(VyxMovieImage* image, VyxCIH* target) {
  unsigned char* main = image->GetMainCharacter();
  const int nExports = Signed(VyxRead32(main + kAnimExportCount));
  unsigned char* exports = VyxRef(main + kAnimExports);
  const VyxMovieView movie = MainMovie(image);
  for (int e = 0; e < nExports; ++e) {
    unsigned char* ex = exports + e * kExportSize;
    const std::int32_t id = Signed(VyxRead32(ex + 4));
    // A negative id belongs to an export handled earlier; the walk ends there.
    if (id < 0) break;
    const char* name = VyxRefText(ex);
    if (name == nullptr || std::strstr(name, "__Packages.") == nullptr) continue;
    // The mark is written before the stream runs, so a call that comes back here from that stream
    // does not start the same export again.
    VyxWrite32(ex + 4, static_cast<std::uint32_t>(-id));
    for (int i = 0; i < movie.ControlCount(0); ++i) {
      unsigned char* control = movie.Control(0, i);
      if (Signed(VyxRead32(control + kCtlType)) != VyxControlType_DoInitAction) continue;
      if (Signed(VyxRead32(control + kInitSprite)) != id) continue;
      VyxWrite32(control + kInitSprite, static_cast<std::uint32_t>(-id));
      VyxRunStream(VyxRef(control + kInitStream), target);
      break;
    }
  }
}

// Runs the init action of one character if frame 0 still has an unmarked control for it, with the
// class packages of the image going first. Ids of 0 or less are turned away, since negation could
// not mark 0 and negative ids are the marks themselves.
void ExecuteInitAction(VyxMovieImage* image, VyxCIH* target, int id) {
  if (id <= 0) return;
  const VyxMovieView movie = MainMovie(image);
  for (int i = 0; i < movie.ControlCount(0); ++i) {
    unsigned char* control = movie.Control(0, i);
    if (Signed(VyxRead32(control + kCtlType)) != VyxControlType_DoInitAction) continue;
    if (Signed(VyxRead32(control + kInitSprite)) != id) continue;
    ExportClassDefinitionAssets(image, target);
    VyxWrite32(control + kInitSprite, static_cast<std::uint32_t>(-id));
    VyxRunStream(VyxRef(control + kInitStream), target);
    return;
  }
}

}  // namespace

// Prepares a character for being placed: its init action runs, preceded by those of the characters
// that a sprite places on its own first frame. It looks one level deep only.
void ExecuteInitActions(VyxCIH* target, int characterId) {
  VyxMovieImage* image = RootImage(target);
  if (image == nullptr || !image->IsResolved()) return;
  unsigned char* character = image->GetCharacter(characterId);
  const int import = image->IsImport(characterId);
  // For an imported character, image, id and record must change together to those of the exporting
  // file, because ids count per image. If that file is not loaded or does not have the export, the
  // values of the root's image stay in use.
  if (import >= 0 && gpLoader != nullptr) {
    VyxSharedPtr<VyxFile> from = gpLoader->IsLoaded(KZStringC(image->ImportFile(import)));
    if (from) {
      unsigned char* exported = from->FindExport(image->ImportName(import));
      const int id = from->GetImage().UnmapCharacter(exported);
      if (id >= 0) {
        image = &from->GetImage();
        characterId = id;
        character = exported;
      }
    }
  }
  if (character == nullptr) return;
  const int kind = Signed(VyxRead32(character + kCharType));
  if (kind == VyxCharacterType_Sprite) {
    VyxMovieView body;
    body.movie = character + kMovieBody;
    for (int i = 0; i < body.ControlCount(0); ++i) {
      const unsigned char* control = body.Control(0, i);
      if (Signed(VyxRead32(control + kCtlType)) != VyxControlType_PlaceObject2) continue;
      if ((VyxRead32(control + kPlaceFlags) & VyxPlaceObjectFlag_Character) == 0) continue;
      ExecuteInitAction(image, target, Signed(VyxRead32(control + kPlaceCharacter)));
    }
  }
  ExecuteInitAction(image, target, characterId);
}

// Carries out the controls of one frame in two passes: pending init actions first, then the rest
// in stored order. That way, classes exist before any object of the frame is placed.
void doFrameControls(VyxDisplayList* list, VyxCIH* owner, int frame) {
  VyxCharacterSpriteInstBase* sprite = owner->Sprite();
  if (sprite == nullptr) return;
  const VyxMovieView movie = sprite->Movie();
  const int n = movie.ControlCount(frame);
  VyxCIH* root = owner->GetRoot();
  for (int i = 0; i < n; ++i) {
    unsigned char* control = movie.Control(frame, i);
    if (Signed(VyxRead32(control + kCtlType)) != VyxControlType_DoInitAction) continue;
    const std::int32_t id = Signed(VyxRead32(control + kInitSprite));
    // Negative means that this init action has already run, for instance when the timeline comes
    // round to the frame again.
    if (id < 0) continue;
    VyxWrite32(control + kInitSprite, static_cast<std::uint32_t>(-id));
    VyxRunStream(VyxRef(control + kInitStream), owner);
    // The stream may have removed the owner's sprite, and the controls belong to that sprite.
    if (owner->Sprite() == nullptr) return;
  }
  // The sprite is compared on each round, since placing an object can run script that removes or
  // replaces it.
  for (int i = 0; i < n && owner->Sprite() == sprite; ++i) {
    const unsigned char* control = movie.Control(frame, i);
    switch (Signed(VyxRead32(control + kCtlType))) {
      case VyxControlType_BackgroundColour:
        if (!gbBackgroundColorSet) {
          gbBackgroundColorSet = true;
          if (gVyxFuncs.pfnSetBackgroundColour != nullptr) {
            gVyxFuncs.pfnSetBackgroundColour(VyxRead32(control + kBackgroundColour));
          }
        }
        break;
      case VyxControlType_PlaceObject2:
        if ((VyxRead32(control + kPlaceFlags) & VyxPlaceObjectFlag_Character) != 0 && root != nullptr) {
          // Init actions run before the placement, so the new object finds its class; the sprite
          // is then tested again because they are scripts too.
          ExecuteInitActions(root, Signed(VyxRead32(control + kPlaceCharacter)));
        }
        if (owner->Sprite() == sprite) list->placeObject(control, owner);
        break;
      case VyxControlType_RemoveObject2: list->removeObject(control); break;
      case VyxControlType_StartSound: {
        VyxMovieImage* image = nullptr;
        unsigned char* sound = sprite->Character(Signed(VyxRead32(control + kSoundControlID)), &image);
        if (sound != nullptr && Signed(VyxRead32(sound + kCharType)) == VyxCharacterType_Sound &&
            gVyxFuncs.pfnStartSound != nullptr) {
          // The sound record holds a slot number, which is exchanged for the host's handle here.
          gVyxFuncs.pfnStartSound(gVyxHandleSlots.Get(VyxRead32(sound + kSoundID)), nullptr);
        }
        break;
      }
      default: break;
    }
  }
}

// Runs the frame's action streams at once, in stored order, past the queue and its frame
// condition.
void runFrameActions(VyxCIH* target, int frame) {
  const VyxMovieView movie = target->GetMovie();
  for (int i = 0; i < movie.ControlCount(frame); ++i) {
    const unsigned char* control = movie.Control(frame, i);
    if (Signed(VyxRead32(control + kCtlType)) == VyxControlType_DoAction) {
      VyxRunStream(VyxRef(control + kDoActionStream), target);
    }
  }
}

// Puts the same streams at the back of the queue instead, to be played by runActions, where a
// target that has gone by then is skipped.
void queueFrameActions(VyxCIH* target, int frame) {
  if (gpPool == nullptr) return;
  const VyxMovieView movie = target->GetMovie();
  for (int i = 0; i < movie.ControlCount(frame); ++i) {
    const unsigned char* control = movie.Control(frame, i);
    if (Signed(VyxRead32(control + kCtlType)) == VyxControlType_DoAction) {
      gpPool->m_pVyxActionPool.AddActionBack(VyxRef(control + kDoActionStream), target, 0);
    }
  }
}

}  // namespace TULM::Vyx
