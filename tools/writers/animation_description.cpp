#include "writers/animation_description.h"

#include <algorithm>
#include <map>
#include <utility>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

using Token = DescriptionToken;

// The character-control library's bones of a skeleton, and the frames a
// Tricky channel counts in 12 bits (which also keeps a mistyped frame count
// from asking for gigabytes).
constexpr std::size_t kMaxSkeletonBones = 130;
constexpr std::uint32_t kMaxFrames = 4095;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

struct Encoding {
  const char* name;
  int kind;  // 0 SKA, 1 SKA packed, 2 Tricky, 3 Tricky without scale, 4 uncompressed
};
constexpr Encoding kEncodings[] = {
    {"ska", 0}, {"ska_packed", 1}, {"tricky", 2}, {"tricky_noscale", 3}, {"uncompressed", 4},
};

struct Key {
  std::int32_t frame = 0;
  MotionKey pose;
};

struct PendingMotion {
  MotionContents contents;
  int encoding = 0;
  std::map<std::size_t, std::vector<Key>> keys;  // by bone
  int line = 0;
};

class Parser {
 public:
  explicit Parser(AnimationDescription* out) : m_out(out) {}

  bool Run(std::string_view text, std::string* error) {
    const auto statement = [this](const std::vector<Token>& t, std::string* m) { return Statement(t, m); };
    if (!ForEachDescriptionLine(text, &m_line, statement, error)) return false;
    if (m_inSkeleton || m_motion != nullptr) {
      *error = "line " + std::to_string(m_blockLine) + ": the " + (m_inSkeleton ? "skeleton" : "motion") +
               " block is not closed with 'end'";
      return false;
    }
    if (!m_hasCharacter) {
      *error = "the description has no 'character' line";
      return false;
    }
    if (m_out->character.skeletons.empty()) {
      *error = "the description has no skeleton";
      return false;
    }
    for (PendingMotion& motion : m_motions) Encode(motion);
    return true;
  }

 private:
  static bool Fail(std::string* m, std::string text) {
    *m = std::move(text);
    return false;
  }

  bool Floats(const std::vector<Token>& t, std::size_t first, std::size_t n, float* out, std::string* m) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!ParseDescriptionFloat(t[first + i].text, &out[i]))
        return Fail(m, "\"" + t[first + i].text + "\" is not a number");
    }
    return true;
  }

  // A bone of the skeleton by name.
  bool Bone(const Token& t, std::size_t* index, std::string* m) {
    const auto it = m_boneIndex.find(t.text);
    if (it == m_boneIndex.end())
      return Fail(m, "no bone \"" + t.text + "\" (bones are given before they are used)");
    *index = it->second;
    return true;
  }

  bool Statement(const std::vector<Token>& t, std::string* m) {
    if (t[0].quoted) return Fail(m, "a line must begin with a keyword, not quoted text");
    const std::string& k = t[0].text;
    if (k == "end") {
      if (t.size() != 1) return Fail(m, "usage: end");
      if (m_inSkeleton) {
        if (m_out->character.skeletons.back().bones.empty())
          return Fail(m, "a skeleton needs at least one bone");
        m_inSkeleton = false;
        return true;
      }
      if (m_motion != nullptr) {
        m_motion = nullptr;
        return true;
      }
      return Fail(m, "'end' closes no block");
    }
    if (m_inSkeleton) return SkeletonStatement(t, m);
    if (m_motion != nullptr) return MotionStatement(t, m);
    if (!m_hasCharacter && k != "character")
      return Fail(m, "the description begins with 'character GUID', not '" + k + "'");
    if (k == "character") {
      if (m_hasCharacter) return Fail(m, "a second 'character' line");
      if (t.size() != 2 || t[1].text.size() != 38 || !TULM::Common::guidstr_t::IsGUID(t[1].text.c_str()))
        return Fail(m, "usage: character {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
      const TULM::Common::guid128_t id{TULM::Common::guidstr_t(t[1].text.c_str())};
      m_out->character.nameID = id;
      m_out->bank.chrInfoNameID = id;
      m_hasCharacter = true;
      return true;
    }
    if (k == "scale") {
      float s = 0.0f;
      if (t.size() != 2 || !ParseDescriptionFloat(t[1].text, &s) || !(s > 0.0f))
        return Fail(m, "usage: scale S (above 0)");
      m_out->character.baseScale = s;
      return true;
    }
    if (k == "skeleton") {
      if (t.size() != 2 || t[1].text.empty()) return Fail(m, "usage: skeleton \"NAME\"");
      if (!m_out->character.skeletons.empty()) return Fail(m, "a character has one skeleton here");
      SkeletonContents skeleton;
      skeleton.name = t[1].text;
      m_out->character.skeletons.push_back(std::move(skeleton));
      m_inSkeleton = true;
      m_blockLine = m_line;
      return true;
    }
    if (k == "filter") return FilterStatement(t, m);
    if (k == "state") {
      if (t.size() != 2 || t[1].text.empty()) return Fail(m, "usage: state \"NAME\"");
      for (const StateContents& s : m_out->bank.states)
        if (s.name == t[1].text) return Fail(m, "a second state \"" + t[1].text + "\"");
      m_out->bank.states.push_back({t[1].text, {}});
      return true;
    }
    if (k == "motion") return MotionHeader(t, m);
    return Fail(m, "unknown keyword '" + k + "'");
  }

  bool SkeletonStatement(const std::vector<Token>& t, std::string* m) {
    if (t[0].text != "bone") return Fail(m, "a skeleton holds 'bone' lines, not '" + t[0].text + "'");
    if (t.size() < 2 || t[1].text.empty())
      return Fail(m, "usage: bone \"NAME\" [parent \"NAME\"] [at X Y Z]");
    SkeletonContents& skeleton = m_out->character.skeletons.back();
    if (skeleton.bones.size() >= kMaxSkeletonBones)
      return Fail(m, "a skeleton holds at most " + std::to_string(kMaxSkeletonBones) + " bones");
    if (m_boneIndex.count(t[1].text) != 0) return Fail(m, "a second bone \"" + t[1].text + "\"");
    BoneContents bone;
    bone.name = t[1].text;
    bone.bindTableIdx = static_cast<std::int32_t>(skeleton.bones.size());
    bone.bindSourceIdx = bone.bindTableIdx;
    std::array<float, 3> rest{0.0f, 0.0f, 0.0f};
    for (std::size_t i = 2; i < t.size(); ++i) {
      if (t[i].text == "parent" && i + 1 < t.size()) {
        std::size_t parent = 0;
        if (!Bone(t[++i], &parent, m)) return false;
        bone.parent = static_cast<std::int32_t>(parent);
      } else if (t[i].text == "at" && i + 3 < t.size()) {
        if (!Floats(t, i + 1, 3, rest.data(), m)) return false;
        i += 3;
      } else {
        return Fail(m, "usage: bone \"NAME\" [parent \"NAME\"] [at X Y Z]");
      }
    }
    m_boneIndex[bone.name] = skeleton.bones.size();
    skeleton.bones.push_back(std::move(bone));
    m_rest.push_back(rest);
    return true;
  }

  bool FilterStatement(const std::vector<Token>& t, std::string* m) {
    std::uint32_t id = 0;
    if (t.size() < 3 || !ParseDescriptionU32(t[1].text, &id) || id > 0x7FFFFFFFu)
      return Fail(m, "usage: filter ID \"BONE\"...");
    if (m_out->character.skeletons.empty()) return Fail(m, "a filter comes after the skeleton");
    for (const SkeletonFilterContents& f : m_out->character.filters)
      if (f.id == static_cast<std::int32_t>(id)) return Fail(m, "a second filter " + std::to_string(id));
    const std::vector<BoneContents>& bones = m_out->character.skeletons.back().bones;
    std::vector<bool> set(bones.size(), false);
    for (std::size_t i = 2; i < t.size(); ++i) {
      std::size_t b = 0;
      if (!Bone(t[i], &b, m)) return false;
      set[b] = true;
    }
    // Parents come before their children, so one pass takes whole subtrees.
    for (std::size_t b = 0; b < bones.size(); ++b)
      if (bones[b].parent >= 0 && set[static_cast<std::size_t>(bones[b].parent)]) set[b] = true;
    SkeletonFilterContents filter;
    filter.id = static_cast<std::int32_t>(id);
    filter.boneCount = static_cast<std::int32_t>(bones.size());
    for (std::size_t b = 0; b < bones.size(); ++b)
      if (set[b]) filter.connected.push_back(static_cast<int>(b));
    m_out->character.filters.push_back(std::move(filter));
    return true;
  }

  bool MotionHeader(const std::vector<Token>& t, std::string* m) {
    if (t.size() < 4 || t[1].text.empty())
      return Fail(m,
                  "usage: motion \"NAME\" FRAMES uncompressed|ska|ska_packed|tricky|tricky_noscale filter ID "
                  "[loop]");
    if (m_out->character.skeletons.empty() || m_inSkeleton)
      return Fail(m, "a motion comes after the skeleton");
    const std::uint32_t id = TULM::Common::HashString_SDBM(t[1].text.c_str());
    for (std::size_t i = 0; i < m_motions.size(); ++i)
      if (m_motions[i].contents.id == id)
        return Fail(m, m_out->motionNames[i] == t[1].text
                           ? "a second motion \"" + t[1].text + "\""
                           : "motion \"" + t[1].text + "\" has the id of \"" + m_out->motionNames[i] + "\"");
    std::uint32_t frames = 0;
    if (!ParseDescriptionU32(t[2].text, &frames) || frames < 1 || frames > kMaxFrames)
      return Fail(m,
                  "a motion has 1 to " + std::to_string(kMaxFrames) + " frames, not \"" + t[2].text + "\"");
    PendingMotion motion;
    motion.line = m_line;
    const auto* encoding = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                        [&](const Encoding& e) { return t[3].text == e.name; });
    if (encoding == std::end(kEncodings)) return Fail(m, "unknown encoding '" + t[3].text + "'");
    motion.encoding = encoding->kind;
    motion.contents.id = id;
    motion.contents.numFrames = static_cast<std::int32_t>(frames);
    bool hasFilter = false;
    for (std::size_t i = 4; i < t.size(); ++i) {
      if (t[i].text == "loop") {
        motion.contents.isLooping = 1;
      } else if (t[i].text == "filter" && i + 1 < t.size()) {
        std::uint32_t id = 0;
        if (!ParseDescriptionU32(t[++i].text, &id))
          return Fail(m, "\"" + t[i].text + "\" is not a filter id");
        const bool known = std::any_of(
            m_out->character.filters.begin(), m_out->character.filters.end(),
            [&](const SkeletonFilterContents& f) { return f.id == static_cast<std::int32_t>(id); });
        if (!known) return Fail(m, "no filter " + t[i].text + " (filters are given before they are used)");
        motion.contents.skeletonFilterId = static_cast<std::int32_t>(id);
        hasFilter = true;
      } else {
        return Fail(m, "unknown motion option '" + t[i].text + "'");
      }
    }
    if (!hasFilter) return Fail(m, "a motion names the skeleton filter it animates ('filter ID')");
    // Uncompressed frames are read by skeleton index and unpacked by filter
    // position: the two agree only for a filter of the first bones.
    if (motion.encoding == 4) {
      const std::vector<int>& bones = Filter(motion.contents.skeletonFilterId).connected;
      for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i] != static_cast<int>(i))
          return Fail(m, "an uncompressed motion needs a filter of the skeleton's first bones, not filter " +
                             std::to_string(motion.contents.skeletonFilterId));
    }
    m_out->motionNames.push_back(t[1].text);
    m_motions.push_back(std::move(motion));
    m_motion = &m_motions.back();
    m_blockLine = m_line;
    return true;
  }

  bool MotionStatement(const std::vector<Token>& t, std::string* m) {
    if (t[0].text != "key") return Fail(m, "a motion holds 'key' lines, not '" + t[0].text + "'");
    if (t.size() != 6 && t.size() != 9) return Fail(m, "usage: key \"BONE\" FRAME PITCH YAW ROLL [X Y Z]");
    std::size_t bone = 0;
    if (!Bone(t[1], &bone, m)) return false;
    const SkeletonFilterContents& filter = Filter(m_motion->contents.skeletonFilterId);
    if (std::find(filter.connected.begin(), filter.connected.end(), static_cast<int>(bone)) ==
        filter.connected.end())
      return Fail(m, "bone \"" + t[1].text + "\" is not in the motion's filter " + std::to_string(filter.id));
    std::uint32_t frame = 0;
    if (!ParseDescriptionU32(t[2].text, &frame) ||
        frame >= static_cast<std::uint32_t>(m_motion->contents.numFrames))
      return Fail(m, "a key's frame is 0 to " + std::to_string(m_motion->contents.numFrames - 1) +
                         ", not \"" + t[2].text + "\"");
    float v[6] = {0.0f, 0.0f, 0.0f, m_rest[bone][0], m_rest[bone][1], m_rest[bone][2]};
    if (!Floats(t, 3, t.size() - 3, v, m)) return false;
    std::vector<Key>& keys = m_motion->keys[bone];
    Key key;
    key.frame = static_cast<std::int32_t>(frame);
    key.pose.pitch = v[0] * kDegreesToRadians;
    key.pose.yaw = v[1] * kDegreesToRadians;
    key.pose.roll = v[2] * kDegreesToRadians;
    key.pose.translation = {v[3], v[4], v[5]};
    if (!keys.empty() && keys.back().frame >= key.frame)
      return Fail(m, "a bone's keys go in ascending frames");
    keys.push_back(key);
    return true;
  }

  static MotionKey Lerp(const MotionKey& a, const MotionKey& b, float s) {
    MotionKey k;
    k.pitch = a.pitch + (b.pitch - a.pitch) * s;
    k.yaw = a.yaw + (b.yaw - a.yaw) * s;
    k.roll = a.roll + (b.roll - a.roll) * s;
    for (int i = 0; i < 3; ++i)
      k.translation[i] = a.translation[i] + (b.translation[i] - a.translation[i]) * s;
    return k;
  }

  const SkeletonFilterContents& Filter(std::int32_t id) const {
    return *std::find_if(m_out->character.filters.begin(), m_out->character.filters.end(),
                         [&](const SkeletonFilterContents& f) { return f.id == id; });
  }

  // Tracks for the bones of the motion's filter, in skeleton order.
  void Encode(PendingMotion& motion) {
    MotionTracks tracks;
    tracks.numFrames = motion.contents.numFrames;
    const std::vector<int>& bones = Filter(motion.contents.skeletonFilterId).connected;
    tracks.bones.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
      const std::size_t b = static_cast<std::size_t>(bones[i]);
      std::vector<MotionKey>& track = tracks.bones[i];
      const auto it = motion.keys.find(b);
      if (it == motion.keys.end()) {
        MotionKey rest;
        rest.translation = m_rest[b];
        track.push_back(rest);
        continue;
      }
      const std::vector<Key>& keys = it->second;
      std::size_t next = 0;
      for (std::int32_t f = 0; f < tracks.numFrames; ++f) {
        while (next < keys.size() && keys[next].frame <= f) ++next;
        if (next == 0) {
          track.push_back(keys.front().pose);
        } else if (next == keys.size()) {
          track.push_back(keys.back().pose);
        } else {
          const Key& a = keys[next - 1];
          const Key& c = keys[next];
          const float s = static_cast<float>(f - a.frame) / static_cast<float>(c.frame - a.frame);
          track.push_back(Lerp(a.pose, c.pose, s));
        }
      }
    }
    EncodedMotion encoded;
    switch (motion.encoding) {
      case 0:
        encoded = EncodeSkaMotion(tracks);
        break;
      case 1: {
        SkaOptions options;
        options.packed = true;
        encoded = EncodeSkaMotion(tracks, options);
        break;
      }
      case 2:
        encoded = EncodeTrickyMotion(tracks);
        break;
      case 3: {
        TrickyOptions options;
        options.scale = false;
        encoded = EncodeTrickyMotion(tracks, options);
        break;
      }
      default:
        encoded = EncodeUncompressedTracks(tracks);
        break;
    }
    SetEncodedMotion(motion.contents, encoded);
    m_out->bank.motions.push_back(std::move(motion.contents));
  }

  AnimationDescription* m_out;
  int m_line = 0;
  int m_blockLine = 0;
  bool m_hasCharacter = false;
  bool m_inSkeleton = false;
  std::map<std::string, std::size_t> m_boneIndex;
  std::vector<std::array<float, 3>> m_rest;
  std::vector<PendingMotion> m_motions;
  PendingMotion* m_motion = nullptr;
};

}  // namespace

bool ParseAnimationDescription(std::string_view text, AnimationDescription* out, std::string* error) {
  *out = AnimationDescription{};
  Parser parser(out);
  return parser.Run(text, error);
}

}  // namespace quillmoor::writers
