/*
 * Runs one music stream on the Fennic engine and offers it to callers through a thin facade. Init
 * sets up the engine bindings; InitStream then checks and registers the map, claims the stream
 * slot, reads the event names into a lookup list and creates the track. After that, events,
 * control values and mixer volumes go to that track, with one flag for the system and one for the
 * stream deciding what is accepted. DestroyStream takes the stream down again, and Shutdown the
 * whole system. The facade logs requests that change the music before it asks the singleton, which
 * may be absent.
 */
#include "music/music_manager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/audio_recording.h"
#include "audio/mixer.h"
#include "audio/sound_provider.h"
#include "console/os.h"
#include "foundation/hash.h"
#include "music/fennic.h"
#include "music/fennic_bindings.h"
#include "music/fennic_map.h"

namespace TULM::Audio {

namespace {
// The colon is not listed, so name:number stays one token.
constexpr const char* kDelimiters = "()<>{};,";

bool IsSeparator(char c) {
  // For a zero byte strchr finds the list's own terminator and the answer would be true, so
  // NextToken tests for the end of the text first.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
         std::strchr(kDelimiters, c) != nullptr;
}

// The next token of text[at, size) into token (cut to kMusicTokenLength
// characters); false at the end of the text.
bool NextToken(const char* text, std::size_t size, std::size_t& at, char (&token)[kMusicTokenLength + 1]) {
  while (at < size && text[at] != '\0' && IsSeparator(text[at])) ++at;
  if (at >= size || text[at] == '\0') return false;
  std::size_t n = 0;
  while (at < size && text[at] != '\0' && !IsSeparator(text[at])) {
    // An overlong token is still consumed to its end, otherwise its tail would be read as the next
    // token.
    if (n < kMusicTokenLength) token[n++] = text[at];
    ++at;
  }
  token[n] = '\0';
  return true;
}

// Folds ASCII letters only. It serves the numevents keyword; event names are compared exactly in
// FindEvent.
bool NoCaseEqual(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

AMusicManager* Music() { return AMusicManager::GetSingletonPtr(); }
}  // namespace

// Expects the keyword numevents, a count, then that many name:number tokens. "numevents 2 {
// intro:5, outro:9 }" calls add with intro and 5, then outro and 9, and returns 2. A missing
// header gives -1 and a count below 1 gives 0. Text that ends early gives the smaller number
// handed over, and text after the last counted token is not read.
int ParseMusicNames(const char* text, std::size_t size, void (*add)(const char*, int, void*), void* context) {
  if (text == nullptr || add == nullptr) return -1;
  char token[kMusicTokenLength + 1];
  std::size_t at = 0;
  if (!NextToken(text, size, at, token) || !NoCaseEqual(token, "numevents")) return -1;
  if (!NextToken(text, size, at, token)) return -1;
  long count = std::strtol(token, nullptr, 10);
  if (count < 1) return 0;
  int handed = 0;
  while (count > 0 && NextToken(text, size, at, token)) {
    char name[kMusicNameBlock] = {};
    int number = 0;
    const char* colon = std::strchr(token, ':');
    // A token without a colon still uses up one of the count and is handed on with an empty name
    // and the number 0.
    if (colon != nullptr) {
      std::size_t n = static_cast<std::size_t>(colon - token);
      if (n > kMusicNameBlock - 1) n = kMusicNameBlock - 1;
      std::memcpy(name, token, n);
      number = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
    }
    add(name, number, context);
    ++handed;
    --count;
  }
  return handed;
}

// --- MusicStream ---

void AMusicManager::MusicStream::Reset() {
  m_eState = STREAM_SILENT;
  m_ePrePauseState = STREAM_SILENT;
  m_pMapfile = m_pNamefile = nullptr;
  m_fVolume = -1.0f;
  m_uControlValue = 0;
  m_fAuxAttenuation = 1.0f;
  m_pFennicTrack = nullptr;
  m_nFennicTrackID = kMusicTrackHandle;
  m_musicOpts.SetDefaults();
}

// Keeps the map and names pointers without copying the buffers, and takes its own reference on the
// allocator, which Release gives back. The result of reading the names is not checked: text
// without a valid header leaves the list empty and the claim still succeeds.
bool AMusicManager::MusicStream::Claim(KZ::Allocator::IAllocator* allocator, void* map, void* names,
                                       const MusicOpts& opts, std::size_t namesSize) {
  if (m_bStreamClaimed || allocator == nullptr || map == nullptr || names == nullptr) return false;
  Reset();
  m_pMapfile = map;
  m_pNamefile = names;
  m_musicOpts = opts;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  m_pEventMap = new (std::nothrow) Array<Event>();
  if (m_pEventMap == nullptr) {
    Release();
    return false;
  }
  PopulateEventMap(static_cast<const char*>(names), namesSize);
  m_bStreamClaimed = true;
  return true;
}

void AMusicManager::MusicStream::Release() {
  if (m_pAllocator != nullptr) {
    // The name blocks came from this allocator, so they are freed before its reference is dropped.
    // The null tests let this run on a slot whose claim did not get far.
    if (m_pEventMap != nullptr) {
      for (std::uint32_t i = 0; i < m_pEventMap->Size(); ++i) m_pAllocator->Free((*m_pEventMap)[i].name, kMusicNameBlock);
    }
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  delete m_pEventMap;
  m_pEventMap = nullptr;
  Reset();
  m_bStreamClaimed = false;
}

void AMusicManager::MusicStream::AddEvent(const char* name, int number) {
  // For a repeated name the first entry stays, as long as its number is not negative. The name is
  // copied because the parser's buffer lasts only for the call.
  if (m_pEventMap == nullptr || m_pAllocator == nullptr || FindEvent(name) >= 0) return;
  auto* block = static_cast<char*>(m_pAllocator->Alloc(kMusicNameBlock, KZ::TagValuePair()));
  if (block == nullptr) return;
  std::strncpy(block, name, kMusicNameBlock - 1);
  block[kMusicNameBlock - 1] = '\0';
  m_pEventMap->Add(Event{block, number});
}

bool AMusicManager::MusicStream::PopulateEventMap(const char* names, std::size_t namesSize) {
  const int n = ParseMusicNames(
      names, namesSize,
      [](const char* name, int number, void* self) { static_cast<MusicStream*>(self)->AddEvent(name, number); },
      this);
  return n >= 0;
}

int AMusicManager::MusicStream::FindEvent(const char* name) const {
  if (m_pEventMap == nullptr || name == nullptr) return -1;
  for (std::uint32_t i = 0; i < m_pEventMap->Size(); ++i)
    if (std::strcmp((*m_pEventMap)[i].name, name) == 0) return (*m_pEventMap)[i].number;
  return -1;
}

// --- AMusicManager ---

AMusicManager::~AMusicManager() { Shutdown(); }

bool AMusicManager::Init(KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr || m_bSystemInitialized) return false;
  m_pAllocator = allocator;
  // The reference is taken before the provider is asked and given back if that fails, so Init can
  // be tried again.
  m_pAllocator->AddRef();
  m_pStream[0].Reset();
  m_pStream[0].m_nStreamBufferIndex = 0;
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  if (provider == nullptr || !provider->InitMusicSystem()) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    return false;
  }
  m_bSystemInitialized = true;
  return true;
}

bool AMusicManager::Shutdown() {
  if (!m_bSystemInitialized) return true;
  // The stream goes while the system flag is still set, since StopAll and DestroyStream do their
  // work only then. A second call returns at the top, which lets the destructor follow an explicit
  // Shutdown.
  StopAll();
  DestroyStream(0);
  m_bSystemInitialized = false;
  FENNIC_shutdown();
  // The bindings the provider installed go too, also when the engine never
  // started (no map was registered, so its shutdown had nothing to do).
  FENNIC_setsndimp(nullptr);
  FENNIC_setsarnimp(nullptr);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = nullptr;
  return true;
}

// Drops the stream but leaves the system initialized, so another InitStream can follow without
// Init.
bool AMusicManager::LevelClose() {
  if (!m_bSystemInitialized) return true;
  StopAll();
  return DestroyStream(0);
}

bool AMusicManager::Update() { return m_bSystemInitialized && UpdateVolumes(); }

bool AMusicManager::InitStream(void* map, void* names, const char* musicfile, const MusicOpts& opts, int& index,
                               std::uint32_t mapSize, std::size_t namesSize) {
  index = -1;
  if (!m_bSystemInitialized || map == nullptr || names == nullptr || musicfile == nullptr) return false;
  // The engine reads the map in place without a size: it must fit its bytes.
  char message[160] = {};
  if (FENNIC_validatemap(map, mapSize, message, sizeof message) < 0) {
    OSReport("music: map of %u bytes refused: %s\n", mapSize, message);
    return false;
  }
  index = GetAvailableBufIndex();
  if (index == -1) return false;
  // From here on a failure tears the slot down through DestroyStream. The index keeps the slot
  // number then, so callers must go by the return value.
  auto fail = [&] {
    DestroyStream(index);
    return false;
  };
  if (FENNIC_addmapfile(static_cast<char*>(map)) < 0) return fail();
  FENNIC_addnamfile(static_cast<char*>(map), static_cast<char*>(names));
  MusicStream& s = m_pStream[index];
  if (!s.Claim(m_pAllocator, map, names, opts, namesSize)) return fail();
  if (FENNIC_createstreamtrack(kMusicTrackHandle, const_cast<char*>(musicfile), 1000) < 0) return fail();
  Fennic::IFennicTrack* imp = FENNIC_createstreamimp(kMusicTrackHandle, 4, 6.2f);
  if (imp == nullptr) return fail();
  s.m_pFennicTrack = imp;
  // Both the flag and the state are set before UpdateVolumes, which does nothing without the flag.
  // The first control value goes out only if the mixer supplied a level and it was accepted;
  // InitStream succeeds either way.
  m_bStreamInitialized = true;
  s.m_eState = STREAM_PLAY;
  if (UpdateVolumes()) ControlMessage(index, 0);
  return true;
}

bool AMusicManager::DestroyStream(int index) {
  if (!m_bSystemInitialized || !IsValidStream(index)) return false;
  MusicStream& s = m_pStream[index];
  // The engine track is destroyed before the slot lets go of what it holds. The map and names
  // buffers are not freed here, only forgotten.
  FENNIC_destroy(s.m_nFennicTrackID);
  s.m_pMapfile = s.m_pNamefile = nullptr;
  s.m_eState = STREAM_SILENT;
  s.Release();
  if (m_pStreamCache != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(m_pStreamCache, 0);
  m_pStreamCache = nullptr;
  m_bStreamInitialized = false;
  return true;
}

bool AMusicManager::StopStream(int index) {
  if (!m_bSystemInitialized || !m_bStreamInitialized || !IsValidStream(index)) return false;
  MusicStream& s = m_pStream[index];
  // Resuming must come before m_ePrePauseState is cleared below, because ResumeStream copies that
  // field back into m_eState.
  if (s.m_eState == STREAM_PAUSED) ResumeStream(index);
  ControlMessage(index, 0);
  FENNIC_stop(s.m_nFennicTrackID);
  s.m_ePrePauseState = STREAM_SILENT;
  return true;
}

// A stream that is not paused also counts as success; only a bad index gives false.
bool AMusicManager::ResumeStream(int index) {
  if (!IsValidStream(index)) return false;
  MusicStream& s = m_pStream[index];
  if (m_bSystemInitialized && m_bStreamInitialized && s.m_eState == STREAM_PAUSED) {
    FENNIC_pause(s.m_nFennicTrackID, 0);
    s.m_eState = s.m_ePrePauseState;
  }
  return true;
}

bool AMusicManager::StopAll() {
  return m_bSystemInitialized && m_bStreamInitialized ? StopStream(0) : true;
}

bool AMusicManager::DestroyAll() {
  return m_bSystemInitialized && m_bStreamInitialized && IsActiveStream(0) ? DestroyStream(0) : true;
}

bool AMusicManager::SetVolume(int index, float v) {
  if (!m_bSystemInitialized || !m_bStreamInitialized || !IsValidStream(index)) return false;
  // Written as a negated range test so that NaN is refused along with values outside 0 to 1.
  if (!(v >= 0.0f && v <= 1.0f) || !IsActiveStream(index)) return false;
  MusicStream& s = m_pStream[index];
  if (s.m_eState == STREAM_PAUSED) return false;
  const float x = v * 100.0f * s.m_fAuxAttenuation;
  if (!(x >= 0.0f && x <= 100.0f)) return false;
  // The engine gets whole percentages, so it is called only when the whole part changes: 0.5 with
  // an attenuation of 0.5 gives 25, and a move to 25.6 sends nothing. The exact value is stored
  // either way, so slow fades still add up.
  if (static_cast<int>(x) != static_cast<int>(s.m_fVolume))
    FENNIC_volume(s.m_nFennicTrackID, static_cast<signed char>(static_cast<int>(x)));
  s.m_fVolume = x;
  return true;
}

bool AMusicManager::Event(int index, unsigned id) {
  if (!m_bSystemInitialized || !m_bStreamInitialized) return true;
  if (!IsValidStream(index)) return false;
  // The event is sent first and the volumes are refreshed whether or not it was taken. False can
  // therefore also mean that no mixer level was found.
  const bool sent = FENNIC_event(m_pStream[index].m_nFennicTrackID, id) == 0;
  return UpdateVolumes() && sent;
}

bool AMusicManager::Event(int index, const char* name) {
  if (name == nullptr || !IsValidStream(index)) return false;
  const int id = m_pStream[index].FindEvent(name);
  if (id < 0) return false;
  return Event(index, static_cast<unsigned>(id));
}

bool AMusicManager::GetEvent(int index, const char* name, int& id) const {
  id = IsValidStream(index) ? m_pStream[index].FindEvent(name) : -1;
  return id >= 0;
}

bool AMusicManager::ControlMessage(int index, unsigned value) {
  // Values stop at 127, the highest bound a branch's signed control bytes can hold.
  if (!m_bSystemInitialized || !IsValidStream(index) || value >= 128) return false;
  m_pStream[index].m_uControlValue = static_cast<std::uint8_t>(value);
  FENNIC_control(m_pStream[index].m_nFennicTrackID, value);
  return true;
}

std::uint32_t AMusicManager::GetTimeRemaining() const {
  FENNICSTATUS status{};
  if (FENNIC_status(kMusicTrackHandle, &status) < 0) return 0;
  return status.timeremaining > 0 ? static_cast<std::uint32_t>(status.timeremaining) : 0;
}

bool AMusicManager::SetMixCategory(int index, unsigned category) {
  if (!m_bSystemInitialized || !IsValidStream(index)) return false;
  // Nothing is heard yet; the next UpdateVolumes reads the new category.
  m_pStream[index].m_musicOpts.mixCategory = category;
  return true;
}

int AMusicManager::LookupFennicHandle(int index) const {
  return IsValidStream(index) ? m_pStream[index].m_nFennicTrackID : 0;
}

// Without a mixer or a level for the category the stream is set to full volume, yet the result is
// false. Having no stream at all counts as success.
bool AMusicManager::UpdateVolumes() {
  if (!m_bSystemInitialized || !m_bStreamInitialized) return true;
  float level = 1.0f;
  const AMixer* mixer = AMixer::GetSingletonPtr();
  const bool mixed = mixer != nullptr && mixer->GetMixLevel(m_pStream[0].m_musicOpts.mixCategory, 0, level);
  if (!mixed) level = 1.0f;
  const bool set = SetVolume(0, level);
  return mixed && set;
}

// --- MusicManager ---
// The facade records every request (the ordered audio log); while no music
// manager is open it answers as an absent layer.

bool MusicManager::Prime(void* map, void* names, const char* musicfile, const MusicOpts& options,
                         std::uint32_t mapSize, std::size_t namesSize) {
  AudioRecording::Record(AudioOp::MusicPrime, options.mixCategory, 0, musicfile);
  int index = -1;
  return Music() != nullptr && Music()->InitStream(map, names, musicfile, options, index, mapSize, namesSize);
}

bool MusicManager::Event(const char* name) {
  AudioRecording::Record(AudioOp::MusicEvent, TULM::Common::HashString_SDBM(name), 0, name);
  return Music() != nullptr && Music()->Event(0, name);
}

bool MusicManager::Event(int index) {
  AudioRecording::Record(AudioOp::MusicEvent, 0, static_cast<std::uint32_t>(index));
  return Music() != nullptr && Music()->Event(0, static_cast<unsigned>(index));
}

bool MusicManager::GetEvent(const char* name, int& index) {
  if (name == nullptr) return false;
  if (const AMusicManager* music = Music()) {
    if (music->IsPrimed()) return music->GetEvent(0, name, index);
  }
  const AudioStandIn& s = AudioStandIn::Get();
  for (std::size_t i = 0; i < s.numMusicEvents && i < AudioStandIn::kSlots; ++i) {
    if (s.musicEvents[i] != nullptr && std::strcmp(s.musicEvents[i], name) == 0) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool MusicManager::ControlMessage(int value) {
  AudioRecording::Record(AudioOp::MusicControlMessage, 0, static_cast<std::uint32_t>(value));
  // The request is logged even when it is refused here for a negative value or for want of a
  // manager.
  return Music() != nullptr && value >= 0 && Music()->ControlMessage(0, static_cast<unsigned>(value));
}

bool MusicManager::SetMixCategory(std::uint32_t categoryHash) {
  AudioRecording::Record(AudioOp::MusicSetMixCategory, categoryHash);
  return Music() == nullptr || Music()->SetMixCategory(0, categoryHash);
}

std::uint32_t MusicManager::GetTimeRemaining() { return Music() != nullptr ? Music()->GetTimeRemaining() : 0; }

bool MusicManager::StopAll() {
  AudioRecording::Record(AudioOp::MusicStopAll);
  // This calls DestroyAll, not the manager's StopAll, so an active stream is taken down and must
  // be primed again before more music can play.
  return Music() == nullptr || Music()->DestroyAll();
}

}  // namespace TULM::Audio
