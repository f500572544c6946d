/*
 * Turns a text description of folders and zones into a world index image, and gives the stream
 * records and stream file description that go with it. Parsing replaces names with positions in
 * the folder and zone lists, and BuildWorldIndex turns those positions into byte offsets within
 * one buffer: header, folder records, zone records, then a shared pointer table.
 * WorldIndexTocRecords uses the same positions as record indices. The order of the lists must
 * therefore stay fixed between parsing and either kind of output.
 */
#include "writers/world_index_writer.h"

#include <bit>
#include <fstream>
#include <iterator>

#include "foundation/endian.h"
#include "modules/worldgraph/world_index.h"
#include "writers/description_words.h"
#include "writers/stream_description.h"

namespace quillmoor::writers {

namespace WI = TULM::Modules::WorldIndexFormat;

namespace {

// Stores big-endian and does not test `at`; BuildWorldIndex sizes the buffer for its tables before
// the first write.
void Put32(StreamBytes& out, std::size_t at, std::uint32_t v) { KZ::Endian::big_put(out.data() + at, v, 4); }
void PutFloat(StreamBytes& out, std::size_t at, float v) { Put32(out, at, std::bit_cast<std::uint32_t>(v)); }

}  // namespace

// The id comes from the whole path: root "a" and name "b" are joined by one backslash, while an
// empty root leaves the name alone.
std::uint32_t WorldIndexStreamId(const std::string& root, const std::string& name) {
  return StreamIdFromName(root.empty() ? name : root + "\\" + name);
}

StreamBytes BuildWorldIndex(const WorldIndexDesc& desc) {
  const std::size_t nFolders = desc.folders.size(), nZones = desc.zones.size();
  const std::size_t folderArr = WI::kHeaderSize;
  const std::size_t zoneArr = folderArr + nFolders * WI::kFolderRecordSize;
  const std::size_t ptrArr = zoneArr + nZones * WI::kZoneRecordSize;
  // The pointers are counted before anything is written, because the buffer gets its final size
  // once and offsets are computed against it.
  std::size_t nPtrs = 0;
  for (const auto& f : desc.folders) nPtrs += f.deps.size();
  for (const auto& z : desc.zones) nPtrs += z.deps.size();
  StreamBytes out(ptrArr + nPtrs * WI::kPointerSize, 0);
  Put32(out, 0, desc.magic.value_or(WI::kMagic));
  Put32(out, 4, desc.version.value_or(WI::kVersion));
  // An empty table gets offset 0; its computed place would be the start of whatever follows it.
  Put32(out, 8, nFolders > 0 ? static_cast<std::uint32_t>(folderArr) : 0);
  Put32(out, 12, static_cast<std::uint32_t>(nFolders));
  Put32(out, 16, nZones > 0 ? static_cast<std::uint32_t>(zoneArr) : 0);
  Put32(out, 20, static_cast<std::uint32_t>(nZones));
  Put32(out, 24, nPtrs > 0 ? static_cast<std::uint32_t>(ptrArr) : 0);
  Put32(out, 28, static_cast<std::uint32_t>(nPtrs));
  // Next free slot in the pointer table, shared by all calls of deps below. Each list is therefore
  // contiguous, with the folders' lists ahead of the zones'.
  std::size_t ptr = 0;
  // Writes the dependencies into the pointer table; the offset of the first.
  auto deps = [&](const std::vector<std::uint32_t>& list) -> std::uint32_t {
    // An empty list takes no slot and is stored as offset 0.
    if (list.empty()) return 0;
    const std::size_t first = ptrArr + ptr * WI::kPointerSize;
    for (std::uint32_t d : list) {
      // A position past the folder list becomes 0 rather than an offset into the zone records.
      const std::uint32_t target = d < nFolders ? static_cast<std::uint32_t>(folderArr + d * WI::kFolderRecordSize) : 0;
      Put32(out, ptrArr + ptr++ * WI::kPointerSize, target);
    }
    return static_cast<std::uint32_t>(first);
  };
  // If folder 0 has two dependencies and folder 1 has one, their lists start at slots 0 and 2 of
  // the pointer table.
  for (std::size_t i = 0; i < nFolders; ++i) {
    const WorldIndexFolderDesc& f = desc.folders[i];
    const std::size_t at = folderArr + i * WI::kFolderRecordSize;
    for (int w = 0; w < 4; ++w) Put32(out, at + 4 * static_cast<std::size_t>(w), f.guid[w]);
    Put32(out, at + 16, static_cast<std::uint32_t>(f.deps.size()));
    Put32(out, at + 20, deps(f.deps));
  }
  for (std::size_t i = 0; i < nZones; ++i) {
    const WorldIndexZoneDesc& z = desc.zones[i];
    const std::size_t at = zoneArr + i * WI::kZoneRecordSize;
    Put32(out, at, z.guid32);
    for (int k = 0; k < 4; ++k) PutFloat(out, at + 4 + 4 * static_cast<std::size_t>(k), z.sphere[k]);
    out[at + 20] = z.kind;
    out[at + 21] = z.flags;
    // The count has only 16 bits here, against 32 in a folder record; the parser refuses longer
    // lists for that reason.
    KZ::Endian::big_put(out.data() + at + 22, static_cast<std::uint32_t>(z.deps.size()), 2);
    PutFloat(out, at + 24, z.radiusBias);
    Put32(out, at + 28, deps(z.deps));
    // A zone in no ring is its own next sibling, so following the link leads back to it instead of
    // ending at 0.
    const std::size_t next = z.nextSibling.value_or(static_cast<std::uint32_t>(i));
    Put32(out, at + 32, next < nZones ? static_cast<std::uint32_t>(zoneArr + next * WI::kZoneRecordSize) : 0);
  }
  return out;
}

// Zone i gets record index folders.size() + i, and a folder keeps its own index. That is why
// dependencies can be copied as parents unchanged.
std::vector<StreamRecordDesc> WorldIndexTocRecords(const WorldIndexDesc& desc, std::uint8_t policyIndex) {
  std::vector<StreamRecordDesc> out;
  for (const WorldIndexFolderDesc& f : desc.folders) {
    StreamRecordDesc r;
    r.guid = f.Guid32();
    r.fileName = f.name;
    r.parents = f.deps;
    r.sections.emplace_back(f.contentSize, policyIndex);
    out.push_back(std::move(r));
  }
  for (const WorldIndexZoneDesc& z : desc.zones) {
    StreamRecordDesc r;
    r.guid = z.guid32;
    r.fileName = z.name;
    r.parents = z.deps;  // folders come first, so folder index = record index
    r.sections.emplace_back(z.contentSize, policyIndex);
    out.push_back(std::move(r));
  }
  return out;
}

StreamFileDesc WorldIndexStreamFile(std::uint32_t contentSize, std::uint32_t memPolicyID) {
  StreamFileDesc d;
  StreamSectionDesc s = StoredSection(VersionChunk(), memPolicyID);
  // Rounds up to a multiple of 32: 100 + 31 = 131, and clearing the low five bits gives 128.
  const std::uint32_t rounded = (contentSize + 31u) & ~31u;
  // The allocation is only raised above the stored bytes; otherwise the value StoredSection set
  // stays.
  if (rounded > s.data.size()) s.allocSize = rounded;
  d.sections.push_back(std::move(s));
  return d;
}

// Reads statements in order, each seeing only the names given before it. *out is cleared first and
// filled as lines are accepted, so after a failure it holds the part read up to then.
bool ParseWorldIndexDescription(std::string_view text, WorldIndexDesc* out, std::string* error) {
  *out = WorldIndexDesc{};
  std::vector<std::string> folderNames, zoneNames;
  // A name's position here equals its index in out->folders or out->zones, because the name and
  // the entry are appended together.
  auto find = [](const std::vector<std::string>& names, const std::string& name) -> long {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<long>(i);
    }
    return -1;
  };
  auto fail = [](std::string* m, const std::string& text) {
    *m = text;
    return false;
  };
  std::vector<std::vector<std::uint32_t>> rings;
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* m) -> bool {
    const std::string& k = t[0].text;
    if (k == "root") {
      if (t.size() != 2) return fail(m, "usage: root \"FOLDER\"");
      // The root enters the id of each stream that gives none itself, so changing it later would
      // leave earlier ids made from another path.
      if (!folderNames.empty() || !zoneNames.empty()) return fail(m, "the root comes before the streams");
      out->root = t[1].text;
      return true;
    }
    if (k == "folder" || k == "zone") {
      const bool zone = k == "zone";
      if (t.size() < 2 || t[1].text.empty()) return fail(m, "usage: " + k + " \"NAME\" ...");
      // Folders and zones share one set of names.
      if (find(folderNames, t[1].text) >= 0 || find(zoneNames, t[1].text) >= 0)
        return fail(m, "\"" + t[1].text + "\" is named twice");
      WorldIndexFolderDesc f;
      WorldIndexZoneDesc z;
      // A folder has no sphere, so `sphered` starts true for it and one test after the loop serves
      // both kinds.
      bool sized = false, sphered = !zone, id = false, idWord = false, words = false;
      std::uint32_t guid32 = 0;
      std::vector<std::uint32_t> deps;
      for (std::size_t i = 2; i < t.size(); ++i) {
        const std::string& o = t[i].text;
        // True if n more words follow the option, which keeps the t[++i] reads in range. An option
        // cut short matches no branch and ends in the last else.
        auto value = [&](std::size_t n) { return i + n < t.size(); };
        if (o == "size" && value(1)) {
          std::uint32_t v = 0;
          if (!ParseDescriptionU32(t[++i].text, &v)) return fail(m, "size \"" + t[i].text + "\" is not a number");
          (zone ? z.contentSize : f.contentSize) = v;
          sized = true;
        } else if (o == "id" && value(1)) {
          if (!ParseDescriptionU32(t[++i].text, &guid32)) return fail(m, "id \"" + t[i].text + "\" is not a number");
          id = idWord = true;
        } else if (o == "dep" && value(1)) {
          // Only folders already listed are found, and a folder's own name is added after its
          // options are read. Dependencies thus point backwards and cannot form a cycle.
          const long d = find(folderNames, t[++i].text);
          if (d < 0) return fail(m, "\"" + t[i].text + "\" names no folder given before");
          deps.push_back(static_cast<std::uint32_t>(d));
        } else if (!zone && o == "guid" && value(4)) {
          for (int w = 0; w < 4; ++w) {
            if (!ParseDescriptionU32(t[++i].text, &f.guid[w])) return fail(m, "\"" + t[i].text + "\" is not a number");
          }
          id = words = true;
          guid32 = f.Guid32();
        } else if (zone && o == "sphere" && value(4)) {
          for (float& v : z.sphere) {
            if (!ParseDescriptionFloat(t[++i].text, &v)) return fail(m, "\"" + t[i].text + "\" is not a number");
          }
          // Written as a negated >= so that a NaN radius is refused as well.
          if (!(z.sphere[3] >= 0.0f)) return fail(m, "a sphere's radius is not negative");
          sphered = true;
        } else if (zone && o == "kind" && value(1)) {
          std::uint32_t v = 0;
          if (!ParseDescriptionU32(t[++i].text, &v) || v > 0xFF) return fail(m, "kind \"" + t[i].text + "\" is not 0-255");
          z.kind = static_cast<std::uint8_t>(v);
        } else if (zone && o == "bias" && value(1)) {
          if (!ParseDescriptionFloat(t[++i].text, &z.radiusBias)) return fail(m, "\"" + t[i].text + "\" is not a number");
        } else if (zone && o == "bonus") {
          z.flags |= WI::kZoneFlagVenueBonus;
        } else {
          return fail(m, "unknown or incomplete " + k + " option '" + o + "'");
        }
      }
      if (!sized || !sphered) return fail(m, zone ? "a zone needs a sphere and a size" : "a folder needs a size");
      if (words && idWord) return fail(m, "a folder takes an id or a guid, not both");
      if (!id) guid32 = WorldIndexStreamId(out->root, t[1].text);
      // What the reader refuses is refused here: ids given twice, more
      // dependencies than a zone's 16-bit count holds.
      if (zone) {
        // Ids are compared within one kind only, so a zone and a folder may have the same one.
        for (const auto& other : out->zones) {
          if (other.guid32 == guid32) return fail(m, "zone \"" + other.name + "\" has the same id");
        }
        if (deps.size() > 0xFFFF) return fail(m, "a zone depends on at most 65535 folders");
      } else {
        for (const auto& other : out->folders) {
          if (other.Guid32() == guid32) return fail(m, "folder \"" + other.name + "\" has the same id");
        }
      }
      if (zone) {
        z.name = t[1].text;
        z.guid32 = guid32;
        z.deps = std::move(deps);
        out->zones.push_back(std::move(z));
        zoneNames.push_back(t[1].text);
      } else {
        f.name = t[1].text;
        // Without guid words the 32-bit id goes into the first word and the other three stay 0.
        if (f.guid[0] == 0 && f.guid[1] == 0 && f.guid[2] == 0 && f.guid[3] == 0) f.guid[0] = guid32;
        f.deps = std::move(deps);
        out->folders.push_back(std::move(f));
        folderNames.push_back(t[1].text);
      }
      return true;
    }
    // Links the named zones in a circle. A zone can be in one ring at most, and a set nextSibling
    // marks it as taken.
    if (k == "ring") {
      if (t.size() < 2) return fail(m, "usage: ring \"ZONE\"...");
      std::vector<std::uint32_t> ring;
      for (std::size_t i = 1; i < t.size(); ++i) {
        const long z = find(zoneNames, t[i].text);
        if (z < 0) return fail(m, "\"" + t[i].text + "\" names no zone given before");
        // Since the mark is set as soon as a zone is read, this also refuses a zone named twice in
        // the same ring.
        if (out->zones[static_cast<std::size_t>(z)].nextSibling)
          return fail(m, "zone \"" + t[i].text + "\" is in two rings");
        ring.push_back(static_cast<std::uint32_t>(z));
        out->zones[static_cast<std::size_t>(z)].nextSibling = 0;  // taken; linked below
      }
      // The modulo closes the circle: zones 2, 5 and 7 become 2 to 5, 5 to 7 and 7 to 2. A ring of
      // one zone points to itself.
      for (std::size_t i = 0; i < ring.size(); ++i) out->zones[ring[i]].nextSibling = ring[(i + 1) % ring.size()];
      return true;
    }
    return fail(m, "unknown keyword '" + k + "' (expected root, folder, zone or ring)");
  };
  int line = 0;
  return ForEachDescriptionLine(text, &line, statement, error);
}

bool ReadWorldIndexDescriptionFile(const std::string& path, WorldIndexDesc* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  // The extra parentheses keep this from being read as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseWorldIndexDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

}  // namespace quillmoor::writers
