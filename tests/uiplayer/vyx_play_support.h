#pragma once
// Tool-made movies on the running player: a fixture over the authoring
// tool's recording platform table, which completes loads at once and logs
// every platform call; the platform's blocks must all be back at the end.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "uimovie/uimovie_play.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_player.h"

namespace vyx_play {

namespace W = quillmoor::writers;
using namespace TULM::Vyx;

class PlayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mPlayer.reset();
    EXPECT_EQ(W::UiMoviePlayer::LiveBlocks(), 0);
  }
  W::UiMoviePlayer& P() {
    if (!mPlayer) mPlayer = std::make_unique<W::UiMoviePlayer>();
    return *mPlayer;
  }
  void Add(const std::string& name, const std::string& description) {
    std::string error;
    ASSERT_TRUE(P().AddDescription(name, description, &error)) << error;
  }
  // Loads "base" into level 0 and attaches it (frame 1 placed, its actions run).
  void Start(const std::string& description) {
    Add("base", description);
    if (HasFatalFailure()) return;
    P().Load("base", "_level0");
    P().Update(0);
  }
  // The log lines of one kind ("trace", "draw", ...) since the last call, without the word.
  std::vector<std::string> Lines(const std::string& kind) {
    std::vector<std::string> out;
    std::istringstream log(P().TakeLog());
    std::string line;
    while (std::getline(log, line)) {
      if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    }
    return out;
  }
  std::vector<std::string> Traces() { return Lines("trace"); }
  static VyxCIH* Level(int n) { return VyxFindLevel(n); }
  // A child of an instance by depth, or null.
  static VyxCIH* AtDepth(VyxCIH* parent, int depth) {
    VyxCharacterSpriteInstBase* sprite = parent != nullptr ? parent->Sprite() : nullptr;
    if (sprite == nullptr) return nullptr;
    for (VyxCIH* at = sprite->displayList.First(); at != nullptr; at = at->pNext) {
      if (at->GetDepth() == depth) return at;
    }
    return nullptr;
  }
  static std::vector<int> Depths(VyxCIH* parent) {
    std::vector<int> out;
    VyxCharacterSpriteInstBase* sprite = parent != nullptr ? parent->Sprite() : nullptr;
    for (VyxCIH* at = sprite != nullptr ? sprite->displayList.First() : nullptr; at != nullptr; at = at->pNext) {
      out.push_back(at->GetDepth());
    }
    return out;
  }

  std::unique_ptr<W::UiMoviePlayer> mPlayer;
};

inline VyxValue* Member(VyxCIH* at, const char* name) {
  const KZStringC text(name);
  return at->objectMemberLookup(at, &text);
}
inline int LabelFrame(VyxCIH* at, const char* label) {
  const KZStringC text(label);
  return at->GetMovie().labelToFrame(&text);
}

// A one-line script call of a method on an object: "obj.method(args)" with
// the result popped. Arguments are given as push literals.
inline std::string CallMethod(const std::string& object, const std::string& method, const std::string& args,
                              int count) {
  std::string s;
  if (count > 0) s += "push " + args + "\n";
  s += "push " + std::to_string(count) + " \"" + object + "\"\ngetvariable\npush \"" + method + "\"\ncallmethod\npop\n";
  return s;
}

}  // namespace vyx_play
