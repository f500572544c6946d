/*
 * Turns a text description of an effect sequence into a record, and lays such a record out as a
 * binary image. The parser hands the words of a line to one statement handler, which sets sequence
 * fields or edits the event opened last. The writer reserves the header and the event table first,
 * appends the effect heads behind them and then fills the table, since a head's offset is known
 * only once the head is placed. Both halves share the big-endian append helpers.
 */
#include "vfx_sequence_writer.h"

#include <cstring>

#include "description_words.h"
#include "particle_block_writer.h"
#include "effects/core/vfx_name.h"
#include "effects/core/vfx_sequence_format.h"
#include "foundation/hash.h"
#include "light_block_writer.h"
#include "world_block_writer.h"

namespace quillmoor::writers {

namespace F = TULM::Fulgor::VFXSequenceFormat;

void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The shift count is signed so that the loop can end below zero. 0x01020304 goes out as 01 02 03
  // 04.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void AppendBEFloat(std::vector<std::uint8_t>& out, float v) {
  std::uint32_t bits;
  // Copies the bit pattern, not the numeric value: 1.0f goes out as 3F 80 00 00.
  std::memcpy(&bits, &v, sizeof bits);
  AppendBE32(out, bits);
}

std::uint32_t VFXTypeCode(std::string_view code) {
  std::uint32_t v = 0;
  // ".tst" gives 0x2E747374. A shorter code is filled with zero bytes at the low end, and
  // characters after the fourth are ignored. The unsigned cast keeps a character above 0x7F from
  // sign-extending over the bytes already shifted in.
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (i < code.size() ? static_cast<unsigned char>(code[i]) : 0u);
  return v;
}

std::vector<std::uint8_t> WriteVFXSequence(const VFXSequenceDesc& desc) {
  // The event count is stored in one byte, so events past the 255th are left out of the image.
  const std::size_t n = desc.events.size() > 255 ? 255 : desc.events.size();
  std::vector<std::uint8_t> out(F::kHeaderSize + n * F::kEventSize, 0);
  // Points into the vector's storage, so the header must be complete before the first append
  // below, which may reallocate.
  auto* header = reinterpret_cast<F::Header*>(out.data());
  TULM::Fulgor::VFXName_ name;
  name.Pack(desc.name.empty() ? nullptr : desc.name.c_str());
  std::memcpy(header->nameID, name.m_bytes, 16);
  header->version = 1;
  header->bFlags = desc.flags;
  header->fLifetime = desc.lifetime;
  header->iNumEvents = static_cast<std::uint8_t>(n);
  header->location = desc.location;
  header->layer = desc.layer;
  header->maxRadius = desc.maxRadius;
  header->proximity = desc.proximity;
  header->minLOD = 1.0f;
  header->boneNameHash = desc.boneName.empty() ? 0u : TULM::Common::HashString_SDBM(desc.boneName.c_str());
  std::vector<std::uint32_t> offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    const VFXEventDesc& e = desc.events[i];
    // Taken before the head's first byte is appended, and counted from the start of the image.
    offsets[i] = static_cast<std::uint32_t>(out.size());
    AppendBE32(out, e.typeCode);
    AppendBE32(out, e.version);
    AppendBE32(out, e.headFlags);
    // The zeros after the block keep the next head on a multiple of 4. A 5-byte block makes a
    // 17-byte head, which gets three of them.
    out.insert(out.end(), e.params.begin(), e.params.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const VFXEventDesc& e = desc.events[i];
    // The address is computed afresh because the appends above may have moved the storage. No
    // bytes are added in this loop.
    auto* rec = reinterpret_cast<F::Event*>(out.data() + F::kHeaderSize + i * F::kEventSize);
    // An explicit offset changes only this pointer; the event's head has still been appended
    // above.
    rec->pEffectInit = e.headOffset >= 0 ? static_cast<std::uint32_t>(e.headOffset) : offsets[i];
    rec->fTime = e.time;
    rec->flags = e.flags;
    rec->pool = e.pool;
    rec->pool_pop = 0;
    rec->ZOffset = e.zOffset;
    rec->lod_fade = e.lodFade;
    rec->lod_end = e.lodEnd;
  }
  return out;
}

// Starts from a default record, so nothing survives from an earlier parse. On failure the record
// keeps whatever was set before the bad statement.
bool ParseVFXSequenceDescription(std::string_view text, VFXSequenceDesc* out, std::string* error) {
  *out = VFXSequenceDesc{};
  int line = 0;
  bool named = false;
  auto statement = [&](const std::vector<DescriptionToken>& w, std::string* err) -> bool {
    const std::string& key = w[0].text;
    // The count includes the keyword, so need(2) asks for one value. It has to run before u32 or
    // f32, which index the words without a check of their own.
    auto need = [&](std::size_t count) {
      if (w.size() >= count) return true;
      *err = "\"" + key + "\" needs " + std::to_string(count - 1) + " value(s)";
      return false;
    };
    auto u32 = [&](std::size_t i, std::uint32_t* v) {
      if (ParseDescriptionU32(w[i].text, v)) return true;
      *err = "\"" + w[i].text + "\" is not a number";
      return false;
    };
    auto f32 = [&](std::size_t i, float* v) {
      if (ParseDescriptionFloat(w[i].text, v)) return true;
      *err = "\"" + w[i].text + "\" is not a number";
      return false;
    };
    std::uint32_t u = 0;
    if (key == "sequence") {
      if (!need(2)) return false;
      out->name = w[1].text;
      named = true;
      return true;
    }
    // Until a name is given, every other keyword is refused here.
    if (!named) {
      *err = "the description starts with \"sequence NAME\"";
      return false;
    }
    // Looked up again for each statement, because adding an event can move the list's storage.
    VFXEventDesc* e = out->events.empty() ? nullptr : &out->events.back();
    if (key == "flags") return need(2) && u32(1, &out->flags);
    if (key == "lifetime") return need(2) && f32(1, &out->lifetime);
    if (key == "radius") return need(2) && f32(1, &out->maxRadius);
    if (key == "proximity") return need(2) && f32(1, &out->proximity);
    if (key == "bone") return need(2) && (out->boneName = w[1].text, true);
    if (key == "location") {
      if (!need(2) || !u32(1, &u)) return false;
      if (u > 255) return *err = "a location is 0 to 255", false;
      out->location = static_cast<std::uint8_t>(u);
      return true;
    }
    if (key == "layer") {
      if (!need(2) || !u32(1, &u)) return false;
      // Keeps the low 15 bits, so the stored layer is never negative: 40000 becomes 7232.
      out->layer = static_cast<std::int16_t>(u & 0x7FFF);
      return true;
    }
    if (key == "event") {
      if (!need(2)) return false;
      if (out->events.size() == 255) return *err = "a sequence holds at most 255 events", false;
      VFXEventDesc ev;
      // The time is parsed before the event is added, so a bad number leaves no half-made event
      // behind.
      if (!f32(1, &ev.time)) return false;
      out->events.push_back(ev);
      return true;
    }
    // From here on the keywords need an open event. An unknown keyword before the first event also
    // ends here, not at the last message.
    if (e == nullptr) {
      *err = "\"" + key + "\" belongs to an event";
      return false;
    }
    if (key == "prt") {
      std::vector<std::string> words;
      // The keyword stays in the list as its first word. The helper receives only the parameter
      // block, so the event's type code still has to come from a "type" statement.
      for (const DescriptionToken& t : w) words.push_back(t.text);
      return ApplyParticleStatement(e->params, words, err);
    }
    if (key == "eflags") return need(2) && u32(1, &e->flags);
    if (key == "zoffset") return need(2) && f32(1, &e->zOffset);
    if (key == "lod_fade") return need(2) && f32(1, &e->lodFade);
    if (key == "lod_end") return need(2) && f32(1, &e->lodEnd);
    if (LightBlockCode(key) != 0) {
      std::vector<std::string> words;
      for (const DescriptionToken& t : w) words.push_back(t.text);
      return ApplyLightStatement(e->params, words, err);
    }
    if (WorldBlockCode(key) != 0) {
      std::vector<std::string> words;
      for (const DescriptionToken& t : w) words.push_back(t.text);
      return ApplyWorldStatement(e->params, words, err);
    }
    if (key == "pool") {
      if (!need(2) || !u32(1, &u)) return false;
      if (u > 0x7FFF) return *err = "a pool is 0 to 32767", false;
      e->pool = static_cast<std::int16_t>(u);
      return true;
    }
    if (key == "offset") {
      if (!need(2) || !u32(1, &u)) return false;
      // The field is 64 bits wide, so any 32-bit offset stays distinct from the -1 that means none
      // was given.
      e->headOffset = u;
      return true;
    }
    if (key == "type") {
      if (!need(3)) return false;
      if (w[1].text.size() != 4) return *err = "a type code has four characters", false;
      e->typeCode = VFXTypeCode(w[1].text);
      if (!u32(2, &e->version)) return false;
      // The head flags may be omitted; they then keep their earlier value.
      return w.size() < 4 || u32(3, &e->headFlags);
    }
    if (key == "word" || key == "float") {
      if (!need(2)) return false;
      // Values are appended one at a time, so those ahead of a bad one remain in the block.
      for (std::size_t i = 1; i < w.size(); ++i) {
        if (key == "word") {
          if (!u32(i, &u)) return false;
          AppendBE32(e->params, u);
        } else {
          float f = 0.0f;
          if (!f32(i, &f)) return false;
          AppendBEFloat(e->params, f);
        }
      }
      return true;
    }
    if (key == "name" || key == "text") {
      if (!need(2)) return false;
      // Both forms add exactly 16 bytes; a text shorter than that is filled up with zeros.
      std::uint8_t bytes[16] = {};
      if (key == "name") {
        TULM::Fulgor::VFXName_ packed;
        packed.Pack(w[1].text.c_str());
        std::memcpy(bytes, packed.m_bytes, 16);
      } else {
        // A short text stored byte for byte (variable texts such as " 2.5").
        if (w[1].text.size() > 16) return *err = "a text holds at most 16 characters", false;
        std::memcpy(bytes, w[1].text.data(), w[1].text.size());
      }
      e->params.insert(e->params.end(), bytes, bytes + 16);
      return true;
    }
    *err = "unknown statement \"" + key + "\"";
    return false;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  // Reached without a name when the text contains no statements at all.
  if (!named) {
    *error = "the description has no \"sequence NAME\" line";
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
