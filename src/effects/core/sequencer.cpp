// Effect sequences: the patch of a loaded image, and the running instances
// (spawn, per-step simulation of the events, visibility and level of detail
// per camera, submission and control).
#include "effects/core/sequencer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "effects/core/effect_type.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "effects/gx/render_glue.h"
#include "engine/core/camera.h"
#include "framework/core/entity.h"
#include "platform/allocator/allocator.h"
#include "effects/core/vfx_report.h"

namespace TULM::Fulgor {

// Shared by all instances: Simulate resets it before and after its event loop and stores the index
// of the event being worked on.
TFXScratch sc{{0.0f, 0.0f, 0.0f, 1.0f}, 0};
// Head of the list of running instances, linked through pNext. Spawn appends, and SimulateAll and
// KillAllDead unlink the killed ones.
TFXSequencer* TFXSequencer::pList = nullptr;

namespace {

using namespace VFXSequenceFormat;

// The six top bits of an event's flags hold run state. InitEvents clears them, so a new instance
// does not inherit them from the image's record.
constexpr std::uint32_t kEvRuntimeMask = 0xFC000000u;

void SetError(char* error, int size, const char* text) {
  if (error != nullptr && size > 0) std::snprintf(error, static_cast<std::size_t>(size), "%s", text);
}

// Reads the instance's own bit, not the image's kSeqPersistent: SeqStop clears it and
// RestorePersistency may set it again.
bool Persistent(const TFXSequencer* s) { return (s->bFlags & kSeqIsPersistent) != 0; }

}  // namespace

// ---- patch ----

TSFXSequencerInit* TFXSequencer::PatchInit(void* data, std::uint32_t size, char* error, int errorSize) {
  // Works in two passes: the first checks and converts each event, the second links events with
  // one another. A bad event is only disabled, while a bad header or table, or lack of memory,
  // refuses the image.
  if (data == nullptr || size < kHeaderSize) {
    SetError(error, errorSize, "the image is shorter than its 48-byte header");
    return nullptr;
  }
  // Header, records and effect heads are read in place through casts, and the offset checks below
  // build on this alignment.
  if (reinterpret_cast<std::uintptr_t>(data) % 4 != 0) {
    SetError(error, errorSize, "the image does not start on a 4-byte boundary");
    return nullptr;
  }
  auto* image = static_cast<Header*>(data);
  const int n = image->iNumEvents;
  const std::size_t tableEnd = kHeaderSize + static_cast<std::size_t>(n) * kEventSize;
  if (tableEnd > size) {
    char text[96];
    std::snprintf(text, sizeof text, "its %d event records leave the image of %u bytes", n, size);
    SetError(error, errorSize, text);
    return nullptr;
  }
  // The side table is one block, the init followed by one patch per event; FreeInit computes the
  // same size from iNumEvents.
  const std::size_t bytes = sizeof(TSFXSequencerInit) + static_cast<std::size_t>(n) * sizeof(TSFXEventPatch);
  void* memory = VFXManager_MemAlloc(bytes, 8);
  if (memory == nullptr) {
    SetError(error, errorSize, "no memory for the sequence's side table");
    return nullptr;
  }
  auto* init = new (memory) TSFXSequencerInit{};
  // The init points into the image rather than copying it, so the image must stay in memory as
  // long as the init does.
  init->pImage = image;
  init->size = size;
  init->pGuid = nullptr;
  std::memcpy(init->nameID.m_bytes, image->nameID, sizeof(image->nameID));
  init->iNumEvents = n;
  init->pEvents = reinterpret_cast<TSFXEventPatch*>(init + 1);
  auto* bytesAt = static_cast<std::uint8_t*>(data);

  // The stored persistent flag is dropped and worked out again below from the effect heads, the
  // lifetime and the looping flag.
  std::uint32_t seqFlags = image->bFlags & ~kSeqPersistent;
  bool needsPersistence = false;
  bool masterSeen = false;
  for (int i = 0; i < n; ++i) {
    TSFXEventPatch& p = init->pEvents[i];
    // The pointers start null, so an event skipped by one of the checks below stays disabled:
    // Simulate, FreeInit and the second pass all test for null.
    p = TSFXEventPatch{reinterpret_cast<Event*>(bytesAt + kHeaderSize + static_cast<std::size_t>(i) * kEventSize),
                       nullptr, nullptr, nullptr, 0};
    const std::uint32_t offset = p.pRecord->pEffectInit;
    // The numbers are unsigned, so offset > size must be tested before the subtraction: with size
    // 100 and offset 104, size - offset would wrap to a huge value and pass.
    if (offset < tableEnd || offset % 4 != 0 || offset > size || size - offset < kEffectHeadSize) {
      VFXReportChannel().Print("VFX: sequence event %d disabled: its effect head at 0x%X lies outside the image\n", i,
                            offset);
      continue;
    }
    auto* head = reinterpret_cast<EffectHead*>(bytesAt + offset);
    TEffectType* type = TEffectType::GetType(head->type);
    if (type == nullptr || type->version != head->version) {
      VFXReportChannel().Print("VFX: sequence event %d disabled: type 0x%08X version %u is not registered\n", i,
                            static_cast<std::uint32_t>(head->type), static_cast<std::uint32_t>(head->version));
      continue;
    }
    const std::uint32_t paramBytes = type->GetParamSize();
    if (size - offset - kEffectHeadSize < paramBytes) {
      VFXReportChannel().Print("VFX: sequence event %d disabled: its %u-byte parameter block leaves the image\n", i,
                            paramBytes);
      continue;
    }
    void* converted = type->PatchInit(bytesAt + offset + kEffectHeadSize, size - offset - kEffectHeadSize);
    if (converted == nullptr) {
      VFXReportChannel().Print("VFX: sequence event %d disabled: the %s type refused its parameter block\n", i,
                            type->name);
      continue;
    }
    p.pHead = head;
    p.pType = type;
    p.pEffectInit = converted;
    p.paramBytes = paramBytes;
    const std::uint32_t evFlags = p.pRecord->flags;
    const std::uint32_t headFlags = head->flags;
    // A burst slave that follows some master does not make the sequence persistent by itself.
    // masterSeen is set after this test, so an event does not count as its own master.
    if ((headFlags & kHeadNeedsPersistence) != 0 && !(masterSeen && (evFlags & kEvBurstSlave) != 0))
      needsPersistence = true;
    if ((evFlags & kEvBurstMaster) != 0) masterSeen = true;
    if ((headFlags & kHeadNeedsEmitterTree) != 0) seqFlags |= kSeqEmitterTree;
    // One such head keeps the whole sequence active, but only its own event is marked to survive
    // being hidden.
    if ((headFlags & kHeadAlwaysActive) != 0) {
      seqFlags |= kSeqAlwaysActive;
      p.pRecord->flags = evFlags | kEvKeptWhileHidden;
    }
  }
  // A positive lifetime outweighs an effect's need for persistence, but looping makes the sequence
  // persistent in either case.
  if ((needsPersistence && image->fLifetime <= 0.0f) || (seqFlags & kSeqLooping) != 0) seqFlags |= kSeqPersistent;
  image->bFlags = seqFlags;
  float minLOD = 1.0f;
  // Needs all events converted, because GetGlobalWriteRef searches the whole table for the event
  // that writes a name. minLOD becomes the smallest lod_end of the enabled events, and starts at
  // 1.0.
  for (int i = 0; i < n; ++i) {
    TSFXEventPatch& p = init->pEvents[i];
    if (p.pHead == nullptr) continue;
    const float end = p.pRecord->lod_end;
    if (end < minLOD) minLOD = end;
    p.pType->LinkGlobalReadRefs(init, p.pEffectInit);
  }
  image->minLOD = minLOD;
  return init;
}

// Instances still using the init must be cut off first through OnInitUnload. Converted blocks go
// back to their types before the init and its block are freed.
void TFXSequencer::FreeInit(TSFXSequencerInit* init) {
  if (init == nullptr) return;
  for (int i = 0; i < init->iNumEvents; ++i) {
    TSFXEventPatch& p = init->pEvents[i];
    if (p.pType != nullptr && p.pEffectInit != nullptr) p.pType->UnpatchInit(p.pEffectInit);
  }
  // Copied out because the init's memory is gone by the time the block is freed.
  void* block = init->pBlock;
  KZ::Allocator::IAllocator* blockAllocator = init->pBlockAllocator;
  const std::size_t bytes = sizeof(TSFXSequencerInit) + static_cast<std::size_t>(init->iNumEvents) * sizeof(TSFXEventPatch);
  init->~TSFXSequencerInit();
  VFXManager_MemFree(init, bytes);
  if (block != nullptr && blockAllocator != nullptr) {
    // The block goes back first, since the release may give up the last reference to its
    // allocator.
    blockAllocator->Free(block, 0);
    blockAllocator->Release();
  }
}

// Answers the index of the first event that writes the name, or -1 when none does or the init is
// null.
int TFXSequencer::GetGlobalWriteRef(TSFXSequencerInit* init, const VFXName_& name) {
  if (init == nullptr) return -1;
  for (int i = 0; i < init->iNumEvents; ++i) {
    const TSFXEventPatch& p = init->pEvents[i];
    if (p.pType != nullptr && p.pType->GetGlobalWriteRef(name, p.pEffectInit) != 0) return i;
  }
  return -1;
}

// ---- life of an instance ----

TFXSequencer::TFXSequencer(TSFXSequencerInit* init) : pInit(init) {
  const std::uint32_t f = init->Flags();
  if ((f & kSeqInstanceFlag) != 0) bFlags |= kSeqFromInit200;
  if ((f & kSeqPersistent) != 0) bFlags |= kSeqIsPersistent;
  rad = init->MaxRadius();
  fDesiredLifeTime = init->Lifetime();
  if (fDesiredLifeTime > 0.0f) {
    // The flags hold a percentage of the lifetime to add at random: 20 with a lifetime of 2.0
    // gives 2.0 plus 0.4 times the random number.
    const float p = static_cast<float>((f & kSeqLifetimeRandomMask) >> kSeqLifetimeRandomShift);
    fDesiredLifeTime += 0.01f * p * init->Lifetime() * SFX_Misc_Rand2f();
  }
  Mat44Identity(matrix);
  Parenting_Switch(VFXParent::TYPE_NONE);
}

TFXSequencer::~TFXSequencer() = default;

// The event slots lie in the same block behind the instance and hold nothing usable until
// InitEvents has run.
TFXSequencer* TFXSequencer::Create(TSFXSequencerInit* init) {
  const std::size_t bytes = sizeof(TFXSequencer) + static_cast<std::size_t>(init->iNumEvents) * sizeof(TFXEvent);
  void* memory = VFXManager_MemAlloc(bytes, 8);
  if (memory == nullptr) return nullptr;
  return new (memory) TFXSequencer(init);
}

// Does not touch pList, so a listed instance must be unlinked before this call. Effects go first
// because they point back at their sequencer.
void TFXSequencer::Destroy(TFXSequencer* seq) {
  if (seq == nullptr) return;
  seq->Parenting_Drop();
  for (int i = 0; i < seq->nevents; ++i) {
    TFXEvent& e = seq->Events()[i];
    if (e.pEffectInstance != nullptr) {
      TEffect::FreeEffect(e.pEffectInstance);
      e.pEffectInstance = nullptr;
    }
  }
  seq->pcontext = nullptr;
  seq->ReleaseHandle();
  const std::size_t bytes = sizeof(TFXSequencer) + static_cast<std::size_t>(seq->nevents) * sizeof(TFXEvent);
  seq->~TFXSequencer();
  VFXManager_MemFree(seq, bytes);
}

void TFXSequencer::InitEvents() {
  nevents = static_cast<std::int16_t>(pInit->iNumEvents);
  for (int i = 0; i < nevents; ++i) {
    const TSFXEventPatch& p = pInit->pEvents[i];
    Events()[i] = TFXEvent{p.pRecord->flags & ~kEvRuntimeMask, nullptr, p.pType, p.pEffectInit, 0};
  }
}

// Clears the pointer so that the handle is released once, even when Kill or SoftKill is followed
// by Destroy.
void TFXSequencer::ReleaseHandle() {
  if (m_pHandle != nullptr) m_pHandle->Release();
  m_pHandle = nullptr;
}

TFXSequencer* TFXSequencer::Spawn(TSFXSequencerInit* init, const float (&m)[4][4], unsigned loc, int flags,
                                  const VFXParent& parent, std::uint64_t ownerId) {
  if (init == nullptr || init->iNumEvents == 0) return nullptr;
  const unsigned seqLocation = init->Location();
  // A location of 0 on either side matches everywhere; 2 against 3 is refused.
  if (seqLocation != 0 && loc != 0 && seqLocation != loc) return nullptr;
  const std::uint32_t f = init->Flags();
  // The instance already running for this owner is handed back instead of a second one. Flag 0x400
  // only looks: without a match the answer is null and nothing is made.
  if ((f & kSeqOnePerOwner) != 0 || (flags & 0x400) != 0) {
    for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
      if (s->pInit == init && s->ownerid == ownerId && (s->bFlags & kSeqKilled) == 0) {
        s->ReleaseHandle();
        return s;
      }
    }
    if ((flags & 0x400) != 0) return nullptr;
  }
  TFXSequencer* s = Create(init);
  if (s == nullptr) return nullptr;
  s->ownerid = ownerId;
  Mat44Copy(s->matrix, m);
  s->location = loc;
  // The parent is resolved and followed once here, because the visibility test below needs the
  // instance's real position.
  s->Parenting_Init(parent);
  (s->*(s->parenting_update))();
  if ((flags & 0x4) != 0) s->bFlags |= kSeqWhilePaused;
  if ((f & kSeqPersistent) != 0) flags |= 0x1;
  // Flag 0x2 starts the instance stopped. Flag 0x1, implied by a persistent sequence, makes it
  // wait to be seen unless it is always active. With neither flag, an instance that is not visible
  // now is not made at all.
  bool visStop = false;
  bool seqStop = false;
  if ((flags & 0x2) != 0) {
    s->bFlags |= kSeqStartStopped;
    seqStop = true;
  } else if ((flags & 0x1) != 0) {
    s->bFlags |= kSeqStartStopped;
    if ((f & kSeqAlwaysActive) == 0) visStop = seqStop = true;
  } else if ((f & kSeqAlwaysActive) == 0 && !s->IsVisible()) {
    s->nevents = 0;
    Destroy(s);
    return nullptr;
  }
  s->InitEvents();
  // Appending at the tail means an instance spawned while SimulateAll walks the list is still
  // reached in that pass.
  TFXSequencer** tail = &pList;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = s;
  if (visStop) s->VisStop();
  if (seqStop) s->SeqStop();
  // SeqStop has just cleared the persistent bit, without which Simulate would take the waiting
  // instance for finished.
  s->RestorePersistency();
  // An instance already in view starts at once rather than waiting for the next Submit.
  if ((s->bFlags & kSeqVisStopped) != 0 && (s->bFlags & kSeqStartStopped) != 0 && s->IsVisible()) s->VisStart();
  if (!Persistent(s)) s->bFlags &= ~kSeqStartStopped;
  // Runs one step now, so events due in the first thirtieth are handled before Spawn returns.
  if (SFX_InIgc()) s->Simulate(1.0f / 30.0f);
  return s;
}

// The slot is emptied before the effect is freed, so the event no longer refers to it; mark
// records why it went.
void TFXSequencer::FreeEventEffect(TFXEvent& e, std::uint32_t mark) {
  e.bFlags |= mark;
  TEffect* effect = e.pEffectInstance;
  e.pEffectInstance = nullptr;
  TEffect::FreeEffect(effect);
}

void TFXSequencer::Simulate(float dt) {
  if ((bFlags & kSeqDisabled) != 0 && (bFlags & kSeqSeqStopped) == 0) {
    SeqStop();
    return;
  }
  const std::uint32_t f = pInit != nullptr ? pInit->Flags() : kSeqAlwaysActive;
  // Submit sets hiddenTicks back to 0 when the instance is seen, so 30 steps without that count as
  // hidden. Instances that started stopped are stopped until seen again, the others are killed.
  if ((f & kSeqAlwaysActive) == 0 && hiddenTicks >= 30) {
    if ((bFlags & kSeqStartStopped) != 0) {
      if ((bFlags & kSeqVisStopped) == 0) VisStop();
    } else {
      bFlags |= kSeqFinished | kSeqKilled;
      return;
    }
    if (Persistent(this) && (bFlags & kSeqSeqStopped) == 0) return;
  }
  if (hiddenTicks < 30) ++hiddenTicks;
  sc.Reset();
  const float newTime = time + dt;
  // The parent is followed before the event loop, so effects made or simulated in this step use
  // the new matrix.
  if ((bFlags & kSeqDisabled) == 0 && parenting.type != VFXParent::TYPE_NONE) (this->*parenting_update)();
  bool anyLive = false;
  if ((bFlags & kSeqFinished) == 0 && pInit != nullptr) {
    for (int i = 0; i < nevents; ++i) {
      sc.event = i;
      TFXEvent& e = Events()[i];
      if (e.pEffectInit == nullptr) {
        e.bFlags |= kEvExpired;
        e.expirationTicks = 0;
        continue;
      }
      const Event* record = pInit->pEvents[i].pRecord;
      const float fTime = record->fTime;
      const float lodEnd = record->lod_end;
      bool due;
      // An event whose effect was freed may come back at any step after its time, either because
      // the sequence refires or because the level of detail has risen above lod_end again.
      if (e.pEffectInstance == nullptr && (e.bFlags & kEvFreed) != 0 &&
          ((f & kSeqRefire) != 0 || ((e.bFlags & kEvFreedByLOD) != 0 && lod > lodEnd))) {
        due = newTime > fTime;
      } else {
        // The half-open window lets an event fire in one step only: going from 0.0 to 0.1, a time
        // of 0.0 is due now and a time of 0.1 in the next step.
        due = time <= fTime && fTime < newTime;
      }
      if (due && (e.bFlags & kEvStopped) == 0) {
        if (e.pEffectInstance == nullptr) {
          if (hiddenTicks >= 30 && (e.bFlags & kEvKeptWhileHidden) == 0) {
            e.bFlags |= kEvSkippedHidden | kEvFreed;
          } else if (lod > lodEnd) {
            e.pEffectInstance = TEffect::MakeEffect(this, &e, i);
            if (e.pEffectInstance != nullptr) {
              e.bFlags &= ~(kEvSkippedHidden | kEvFreed | kEvFreedByLOD);
              // ScaleAlpha on the instance reaches just the effects that exist at that moment, so
              // a new one is given the current value here.
              e.pEffectInstance->ScaleAlpha(alpha);
            }
          } else {
            // Marked as freed by level of detail although nothing was made, so that the refill
            // test above can make it later.
            e.bFlags |= kEvSkippedHidden | kEvFreed | kEvFreedByLOD;
          }
        } else {
          // An effect that is still alive when its time comes round again is reused.
          e.pEffectInstance->Reset();
        }
        e.bFlags &= ~kEvExpired;
        e.expirationTicks = 0;
      } else if (e.pEffectInstance != nullptr) {
        if (hiddenTicks >= 30 && (e.bFlags & kEvKeptWhileHidden) == 0) {
          FreeEventEffect(e, kEvExpired | kEvSkippedHidden | kEvFreed);
        } else if ((e.pEffectInstance->effectFlags & TEffect::kDone) != 0 &&
                   (!Persistent(this) || (e.bFlags & kEvExpireWhenDone) != 0)) {
          // A finished effect lingers for a few steps: the first sets the counter to 3, the next
          // two bring it to 1, and the fourth frees it.
          if (e.expirationTicks == 0) {
            e.expirationTicks = 3;
          } else if (--e.expirationTicks == 0) {
            FreeEventEffect(e, kEvExpired);
          }
        }
      }
      if (e.pEffectInstance != nullptr) {
        e.pEffectInstance->SimulateEffect(dt);
        anyLive = true;
      }
    }
  }
  if (!anyLive) {
    bool done = !Persistent(this);
    // An empty sequence is not finished while its first event is still to come: at 0.5 with a
    // first event at 1.0 it goes on. Only event 0 is looked at.
    if (nevents > 0 && pInit != nullptr && newTime <= pInit->pEvents[0].pRecord->fTime) done = false;
    if (done) {
      bFlags |= kSeqFinished;
      const float life = pInit != nullptr ? pInit->Lifetime() : 0.0f;
      // A sequence with a lifetime is not killed here but by the lifetime test below. One that
      // started stopped also needs a requested stop, as it may be started again.
      if (((bFlags & kSeqStartStopped) == 0 || (bFlags & kSeqStoppedByRequest) != 0) && life <= 0.0f)
        bFlags |= kSeqKilled;
    }
  }
  // Stored only now because the firing window above needs the old time, and before SeqReset below,
  // which puts it back to 0.
  time = newTime;
  // Past its lifetime a looping sequence starts over and a finished one is killed. Otherwise it is
  // stopped, and a later step kills it once its effects have run out.
  if (pInit != nullptr && pInit->Lifetime() > 0.0f && newTime > fDesiredLifeTime) {
    if ((f & kSeqLooping) != 0 && (bFlags & kSeqSeqStopped) == 0) {
      SeqReset();
    } else if ((bFlags & kSeqFinished) != 0) {
      bFlags |= kSeqKilled;
    } else {
      SeqStop();
    }
  }
  sc.Reset();
}

void TFXSequencer::SimulateAll(float dt, bool paused) {
  // Holding the address of the link allows removal without tracking the previous instance. Killed
  // instances are destroyed here even while paused; one killed during its own step goes in the
  // next pass.
  TFXSequencer** link = &pList;
  while (*link != nullptr) {
    TFXSequencer* s = *link;
    if ((s->bFlags & kSeqKilled) != 0) {
      *link = s->pNext;
      Destroy(s);
      continue;
    }
    if (!paused || (s->bFlags & kSeqWhilePaused) != 0) s->Simulate(dt);
    link = &s->pNext;
  }
}

// ---- control ----

void TFXSequencer::SeqStop() {
  if ((bFlags & kSeqSeqStopped) != 0) return;
  // Without the persistent bit, effects that report kDone expire in Simulate. They are told to
  // stop rather than freed, so they can run out.
  bFlags &= ~kSeqIsPersistent;
  bFlags |= kSeqSeqStopped;
  for (int i = 0; i < nevents; ++i) {
    TFXEvent& e = Events()[i];
    if (e.pEffectInstance != nullptr) e.pEffectInstance->Stop();
    if (e.pEffectInstance == nullptr || pInit == nullptr) e.bFlags |= kEvExpired;
    // A stopped event makes no effect until SeqReset clears this bit.
    e.bFlags |= kEvStopped;
  }
}

// Does nothing unless the sequence is stopped; otherwise it begins again from time 0 instead of
// resuming.
void TFXSequencer::SeqStart() {
  if ((bFlags & kSeqSeqStopped) == 0) return;
  bFlags &= ~kSeqSeqStopped;
  RestorePersistency();
  SeqReset();
}

// Frees running effects at once, unlike SeqStop, and makes events due again from time 0.
void TFXSequencer::SeqReset() {
  time = 0.0f;
  hiddenTicks = 0;
  bFlags &= ~(kSeqSeqStopped | kSeqFinished);
  for (int i = 0; i < nevents; ++i) {
    TFXEvent& e = Events()[i];
    if (e.pEffectInstance != nullptr) FreeEventEffect(e, kEvFreed);
    e.bFlags &= ~(kEvStopped | kEvExpired);
  }
}

// The extra bit tells Submit that this stop may be undone when the instance comes into view.
void TFXSequencer::VisStop() {
  bFlags |= kSeqVisStopped;
  SeqStop();
}

void TFXSequencer::VisStart() {
  bFlags &= ~kSeqVisStopped;
  SeqStart();
}

// The request bit lets Simulate kill even an instance that started stopped once its effects are
// gone.
void TFXSequencer::Stop() {
  bFlags |= kSeqStoppedByRequest;
  SeqStop();
}

void TFXSequencer::Start() {
  bFlags &= ~kSeqStoppedByRequest;
  SeqStart();
}

void TFXSequencer::Reset() {
  bFlags &= ~kSeqStoppedByRequest;
  SeqReset();
}

// Only instances that started stopped get persistence back, and only if the image asks for it.
void TFXSequencer::RestorePersistency() {
  if ((bFlags & kSeqStartStopped) != 0 && pInit != nullptr && (pInit->Flags() & kSeqPersistent) != 0)
    bFlags |= kSeqIsPersistent;
}

// Only marks the instance; its memory stays until the next SimulateAll or KillAllDead.
void TFXSequencer::Kill() {
  bFlags |= kSeqKilled;
  Parenting_Drop();
  ReleaseHandle();
}

// Lets the effects run out before the instance dies. Clearing kSeqStartStopped keeps
// RestorePersistency and Submit from bringing it back.
void TFXSequencer::SoftKill() {
  bFlags &= ~(kSeqIsPersistent | kSeqStartStopped);
  Stop();
  ReleaseHandle();
}

void TFXSequencer::HandleLostSkeleton() {
  for (int i = 0; i < nevents; ++i) {
    TEffect* e = Events()[i].pEffectInstance;
    if (e == nullptr) continue;
    // Set before the call, so the effect's handler already sees the flag.
    e->effectFlags |= TEffect::kLostSkeleton;
    e->HandleLostSkeleton();
  }
}

void TFXSequencer::HandleLostEmitter() {
  for (int i = 0; i < nevents; ++i) {
    TEffect* e = Events()[i].pEffectInstance;
    if (e == nullptr) continue;
    e->effectFlags |= TEffect::kLostEmitter;
    e->HandleLostEmitter();
  }
}

int TFXSequencer::Burst(TSFXBurstMessageParams& params) {
  for (int i = 0; i < nevents; ++i) {
    TEffect* e = Events()[i].pEffectInstance;
    if (e == nullptr) continue;
    // The first nonzero answer ends the search, so events behind it do not get the message.
    if (const int r = e->Burst(params); r != 0) return r;
  }
  return 0;
}

void TFXSequencer::Enable(bool on) {
  for (int i = 0; i < nevents; ++i)
    if (TEffect* e = Events()[i].pEffectInstance) e->Enable(on);
}

void TFXSequencer::ScaleAlpha(float a) {
  // Kept for effects that Simulate makes later.
  alpha = a;
  for (int i = 0; i < nevents; ++i)
    if (TEffect* e = Events()[i].pEffectInstance) e->ScaleAlpha(a);
}

const float (*TFXSequencer::GetEffectTransform(const VFXName_& name))[4] {
  for (int i = 0; i < nevents; ++i) {
    TEffect* e = Events()[i].pEffectInstance;
    if (e == nullptr) continue;
    const float (*m)[4] = e->GetEffectTransform(name);
    if (m != nullptr) return m;
  }
  return nullptr;
}

void TFXSequencer::GetValue(int event, float* in, float& out) {
  out = 0.0f;
  if (event < 0 || event >= nevents) return;
  if (TEffect* e = Events()[event].pEffectInstance) e->GetValue(in, out);
}

// A master's slaves are the unbroken run of slave events right behind it. In the order master,
// slave, slave, plain, slave, the master at 0 reaches events 1 and 2 but not 4.
int TFXSequencer::ProcessMasterBurst(int master, TSFXBurstMessageParams& params) {
  for (int i = master + 1; i < nevents; ++i) {
    TFXEvent& e = Events()[i];
    if ((e.bFlags & kEvBurstSlave) == 0) break;
    if (e.pEffectInstance == nullptr) continue;
    if (const int r = e.pEffectInstance->Burst(params); r != 0) return r;
  }
  return 0;
}

// ---- list-wide ----

void TFXSequencer::StopAll(TSFXSequencerInit* init, const VFXParent& parent) {
  const std::uint64_t id = CreateOwnerID(parent);
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext)
    if ((init == nullptr || s->pInit == init) && s->ownerid == id) s->Stop();
}

void TFXSequencer::RemoveOwner(const VFXParent& parent) {
  const std::uint64_t id = CreateOwnerID(parent);
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
    if (s->ownerid != id) continue;
    if (s->pInit != nullptr && (s->pInit->Flags() & kSeqKeepOnRemoveOwner) != 0) continue;
    s->Stop();
  }
}

namespace {

// A null entity selects all instances.
bool OwnedBy(const TFXSequencer* s, TULM::Framework::Entity* entity) {
  return entity == nullptr || s->parenting.pActor.Get() == entity;
}

}  // namespace

// Stops drawing only: Submit still resets hiddenTicks for an instance in view, so a hidden one
// keeps simulating and does not age out.
void TFXSequencer::HideAll(TULM::Framework::Entity* entity) {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext)
    if (OwnedBy(s, entity)) s->bFlags |= kSeqHidden;
}

void TFXSequencer::ShowAll(TULM::Framework::Entity* entity) {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext)
    if (OwnedBy(s, entity)) s->bFlags &= ~kSeqHidden;
}

void TFXSequencer::DisableAll(TULM::Framework::Entity* entity) {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
    if (!OwnedBy(s, entity)) continue;
    // While this bit is set, Simulate no longer follows the parent and Submit returns at once.
    s->bFlags |= kSeqDisabled;
    s->SeqStop();
  }
}

void TFXSequencer::EnableAll(TULM::Framework::Entity* entity) {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
    if (!OwnedBy(s, entity)) continue;
    s->bFlags &= ~kSeqDisabled;
    s->SeqStart();
  }
}

void TFXSequencer::OnInitUnload(TSFXSequencerInit* init) {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
    if (s->pInit != init) continue;
    // Effects still hold pool counts in the image: free them while it exists.
    for (int i = 0; i < s->nevents; ++i) {
      TFXEvent& e = s->Events()[i];
      if (e.pEffectInstance != nullptr) s->FreeEventEffect(e, kEvExpired);
    }
    s->bFlags |= kSeqDisabled | kSeqKilled;
    // The image may vanish after this call. With a null pInit the instance is not drawn, and the
    // killed bit has it destroyed at the next pass.
    s->pInit = nullptr;
    s->ReleaseHandle();
  }
}

void TFXSequencer::KillAll() {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
    s->SeqStop();
    // Frees the effects right away, so KillAllDead finds instances with empty event slots.
    s->SeqReset();
    s->Kill();
  }
  KillAllDead();
}

void TFXSequencer::KillAllDead() {
  TFXSequencer** link = &pList;
  while (*link != nullptr) {
    TFXSequencer* s = *link;
    if ((s->bFlags & kSeqKilled) != 0) {
      *link = s->pNext;
      Destroy(s);
    } else {
      link = &s->pNext;
    }
  }
}

int TFXSequencer::CountInstances() {
  int n = 0;
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) ++n;
  return n;
}

// ---- visibility, level of detail, submission ----

bool TFXSequencer::IsVisible(const RenderCtx& ctx, VisibleSide* out) {
  float p[4];
  const bool cameraLocked = pInit != nullptr && (pInit->Flags() & kSeqCameraLocked) != 0;
  // A camera-locked sequence is tested at a point one step along row 2 of the view matrix,
  // whatever its own position.
  if (cameraLocked) {
    for (int c = 0; c < 3; ++c) p[c] = ctx.v2w[3][c] + ctx.v2w[2][c];
    p[3] = 1.0f;
  } else {
    GetPosition(p);
  }
  const float d[3] = {p[0] - ctx.v2w[3][0], p[1] - ctx.v2w[3][1], p[2] - ctx.v2w[3][2]};
  const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float depth = d[0] * ctx.v2w[2][0] + d[1] * ctx.v2w[2][1] + d[2] * ctx.v2w[2][2];
  float l = 1.0f;
  const float nearPlane = ctx.pCamera != nullptr ? ctx.pCamera->nearPlane : 0.0f;
  const float window = ctx.pCamera != nullptr ? ctx.pCamera->viewWindow.x : 1.0f;
  if (dist > nearPlane) {
    // The level is the radius over the distance scaled by the view window. With a window of 1 and
    // a distance of 10, a radius of 1 gives 0.1, while 0.2 gives 0.02 and is cut to 0. The tiny
    // addend keeps a zero window from dividing by zero.
    l = rad / (dist * window + 1.1754944e-38f);
    if (l < 0.025f) l = 0.0f;
    if (l > 1.0f) l = 1.0f;
  }
  if (pInit != nullptr && (pInit->Flags() & kSeqProximityFade) != 0) {
    const float prox = pInit->Proximity();
    // Testing dist >= prox first also keeps a proximity of 0 from being divided by.
    l = dist >= prox ? 0.0f : l * sfx_func_smoff(dist / prox);
  }
  const float sphere[4] = {p[0], p[1], p[2], rad};
  const bool inside = ctx.pCamera == nullptr || SFX_RenderCtx_TestBoundingSphere(ctx.pCamera, sphere) != -1;
  const float minLOD = pInit != nullptr ? pInit->MinLOD() : 1.0f;
  // Filled in even when the answer is false, because Submit also takes the level from contexts
  // that do not see the instance.
  if (out != nullptr) *out = VisibleSide{depth, l, dist};
  return inside && l > minLOD;
}

// The player test applies only to instances with a context; a location of 0 on either side passes.
bool TFXSequencer::PassesContextTests(const RenderCtx& ctx) const {
  if (pInit != nullptr && (pInit->Flags() & kSeqPlayerContext) != 0 && pcontext &&
      !pcontext->IsValidPlayerID(ctx.playerID))
    return false;
  const unsigned seqLocation = pInit != nullptr ? pInit->Location() : 0;
  return seqLocation == 0 || ctx.location == 0 || seqLocation == ctx.location;
}

bool TFXSequencer::IsVisible() {
  for (int i = 0; i < render_contexts.nctx; ++i) {
    const RenderCtx& ctx = render_contexts.ctx[i];
    if (PassesContextTests(ctx) && IsVisible(ctx, nullptr)) return true;
  }
  return false;
}

void TFXSequencer::Submit() {
  if ((bFlags & (kSeqDisabled | kSeqKilled)) != 0 || pInit == nullptr) return;
  float best = 0.0f;
  bool submitted = false;
  for (int i = 0; i < render_contexts.nctx; ++i) {
    const RenderCtx& ctx = render_contexts.ctx[i];
    if (!PassesContextTests(ctx)) continue;
    VisibleSide side;
    if (IsVisible(ctx, &side)) {
      SFX_SetCurrentDisplayList(ctx.pDisplayList);
      SubmitEffects(side.depth);
      submitted = true;
    }
    // The best level over all matching contexts counts, so a view far away does not take effects
    // from a near one.
    if (side.lod > best) best = side.lod;
  }
  SFX_SetCurrentDisplayList(nullptr);
  SetLOD(best);
  if (submitted) {
    // Being seen in one context is enough to restart the hidden count and to wake an instance that
    // was waiting for visibility.
    hiddenTicks = 0;
    if ((bFlags & kSeqVisStopped) != 0 && (bFlags & kSeqStartStopped) != 0) VisStart();
  }
}

// Layer -1 stands for instances without a context.
void TFXSequencer::SubmitAll(int uiLayer) {
  for (TFXSequencer* s = pList; s != nullptr; s = s->pNext) {
    if (s->pcontext) {
      if (s->pcontext->GetUILayer() == uiLayer) s->Submit();
    } else if (uiLayer == -1) {
      s->Submit();
    }
  }
}

void TFXSequencer::SetLOD(float x) {
  if ((bFlags & kSeqFinished) != 0) return;
  // Effects are checked only after a clear change, so a level that wavers does not keep freeing
  // them: from 0.5, values between 0.475 and 0.55 leave them alone. lod itself follows at each
  // call, since Simulate decides by it.
  if (x > currLOD + 0.05f || x < 0.95f * currLOD) {
    for (int i = 0; i < nevents && pInit != nullptr; ++i) {
      TFXEvent& e = Events()[i];
      if (e.pEffectInstance != nullptr && x < static_cast<float>(pInit->pEvents[i].pRecord->lod_end))
        FreeEventEffect(e, kEvExpired | kEvSkippedHidden | kEvFreed | kEvFreedByLOD);
    }
    currLOD = x;
  }
  lod = x;
}

void TFXSequencer::SubmitEffects(float depth) {
  if ((bFlags & (kSeqHidden | kSeqDisabled | kSeqKilled)) != 0 || pInit == nullptr) return;
  const float bias = -0.33f * pInit->MaxRadius();
  for (int i = 0; i < nevents; ++i) {
    TFXEvent& e = Events()[i];
    TEffect* effect = e.pEffectInstance;
    if (effect == nullptr || (e.bFlags & kEvFreed) != 0 || (effect->effectFlags & TEffect::kNotDrawn) != 0) continue;
    if ((e.pEffectType->flags & TEffectType::kNotSubmitted) != 0) continue;
    // Bits 10 to 12 of the event flags move to bits 8 to 10 of the key, and bit 13 to bit 12.
    // Layer 5 with flags 0x2400 gives 0x1105.
    const std::uint32_t key =
        (static_cast<std::uint32_t>(effect->dlayer) + ((e.bFlags >> 2) & 0x700u)) | ((e.bFlags >> 1) & 0x1000u);
    SFX_DisplayList_SubmitCallback(&RenderEffectCB, &e, key, bias,
                                   depth + static_cast<float>(pInit->pEvents[i].pRecord->ZOffset), i);
  }
}

int TFXSequencer::RenderEffectCB(void* data) {
  auto* e = static_cast<TFXEvent*>(data);
  TEffect* effect = e->pEffectInstance;
  // The callback is given the event and not the effect because the effect may be freed between
  // submission and drawing, as SetLOD can do at the end of Submit.
  if (effect == nullptr) return 1;
  TFXSequencer* s = effect->pSeq;
  const bool fogOff = (e->bFlags & kEvFogOff) != 0;
  if (fogOff) TurnOffHardwareFog();
  if (s != nullptr && (s->bFlags & (kSeqHidden | kSeqDisabled | kSeqKilled)) == 0) {
    // The simulated matrix is built without a camera. These sequences depend on the view, so it is
    // rebuilt for the camera being drawn, which may differ between contexts.
    if (s->pInit != nullptr && (s->pInit->Flags() & (kSeqCameraLocked | kSeqFaceCamera)) != 0)
      effect->ComputeCombinedMatrix(SFX_GetCurrentCamera());
    effect->Render();
  }
  // Uses the value read before drawing, so turning fog off and restoring it stay paired.
  if (fogOff) RestoreHardwareFog();
  return 1;
}

}  // namespace TULM::Fulgor
