// The game's sound slots and the "StartSoundStream" command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "uiplayer/game/sound_callbacks.h"
#include "uiplayer/game/ui_service.h"

namespace {

using namespace TULM::Vyx;

// Stands in for the game's sound system and notes each request. The interface's play methods are
// const, so the lists they append to have to be mutable.
class RecordingSounds : public ISoundHandler {
 public:
  struct Stream {
    std::string path;
    bool loop;
    float volume;
    // Lets whole lists of streams be compared at once. Volumes compare exactly, which holds for
    // the values used below because each has an exact binary form.
    bool operator==(const Stream&) const = default;
  };
  bool PlaySound(const char* name) const override {
    played.push_back(name);
    return true;
  }
  unsigned int PlaySoundStream(const char* name, bool loop, float volume) const override {
    streams.push_back({name, loop, volume});
    return 1;
  }
  mutable std::vector<std::string> played;
  mutable std::vector<Stream> streams;
};

// Only a dot in the last path part starts an extension: "a.b.c" loses just ".c", while the dot in
// the folder "a.b" is left alone. An empty or null name still gives a real handle, ".emx", that
// must be freed.
TEST(GameSoundCallbacks, HandlesAreTheNameWithTheScriptExtension) {
  struct Case {
    const char* name;
    const char* handle;
  } cases[] = {{"click.wav", "click.emx"}, {"click", "click.emx"}, {"ui\\a.b\\click", "ui\\a.b\\click.emx"},
               {"a.b.c", "a.b.emx"},       {"", ".emx"},           {nullptr, ".emx"}};
  for (const Case& c : cases) {
    void* h = VyxCallbackLoadSound(nullptr, 3, c.name);
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ(c.handle, static_cast<const char*>(h));
    // The counter goes up with each load and down with each free, so a leaked handle would show in
    // the next pass of the loop.
    EXPECT_EQ(1, g_NumActiveSounds);
    VyxCallbackFreeSound(h);
    EXPECT_EQ(0, g_NumActiveSounds);
  }
  // Freeing null must leave the counter alone; a blind decrement would take it to -1.
  VyxCallbackFreeSound(nullptr);
  EXPECT_EQ(0, g_NumActiveSounds);
}

// The handle is loaded before a service exists and stays usable once there is one, since the
// service and its handler are looked up at each start. Of the four starts only the third has a
// service, a handler and a handle, so one name is recorded.
TEST(GameSoundCallbacks, StartingPlaysTheHandleThroughTheSoundHandler) {
  void* h = VyxCallbackLoadSound(nullptr, 1, "menu_move");
  VyxCallbackStartSound(h, "ignored");  // no service: nothing
  VyxManager service(TULM::Common::DefaultIAllocator::GetSingletonPtr(), VyxManagerOptions_s{});
  VyxCallbackStartSound(h, "ignored");  // no handler: nothing
  RecordingSounds sounds;
  service.RegisterSoundHandler(&sounds);
  VyxCallbackStartSound(h, "ignored");
  VyxCallbackStartSound(nullptr, "ignored");
  EXPECT_EQ(std::vector<std::string>{"menu_move.emx"}, sounds.played);
  VyxCallbackFreeSound(h);
}

// A command needs exactly three words: name, loop and volume. Two or four words play nothing. The
// loop word is true in either case of "true" and false for other words such as "yes". A missing
// extension or ".aif" becomes ".exa", while ".wav" is kept.
TEST(GameSoundCallbacks, StreamCommandsPlayUnderAudiostreamsWithTheirExtension) {
  VyxManager service(TULM::Common::DefaultIAllocator::GetSingletonPtr(), VyxManagerOptions_s{});
  RecordingSounds sounds;
  service.RegisterSoundHandler(&sounds);
  struct Case {
    const char* parameters;
    std::vector<RecordingSounds::Stream> played;
  } cases[] = {
      {"theme true 0.5", {{"audiostreams\\theme.exa", true, 0.5f}}},
      {"theme.aif TRUE 1", {{"audiostreams\\theme.exa", true, 1.0f}}},
      {"theme.wav false 2.25", {{"audiostreams\\theme.wav", false, 2.25f}}},
      {"music\\a.b\\song yes 0", {{"audiostreams\\music\\a.b\\song.exa", false, 0.0f}}},
      {"  theme   true  0.5  ", {{"audiostreams\\theme.exa", true, 0.5f}}},
      {"theme true", {}},
      {"theme true 0.5 extra", {}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    // The recorder is shared by all cases, so it is emptied before each one; otherwise earlier
    // streams would be compared again.
    sounds.streams.clear();
    EXPECT_EQ(nullptr, VyxCommandStartSoundStream(c.parameters));
    EXPECT_EQ(c.played, sounds.streams) << (c.parameters ? c.parameters : "null");
  }
  // Registering null detaches the handler, after which even a well-formed command must play
  // nothing.
  service.RegisterSoundHandler(nullptr);
  sounds.streams.clear();
  VyxCommandStartSoundStream("theme true 1");
  EXPECT_TRUE(sounds.streams.empty());
}

}  // namespace
