/*
 * Turns a text description of cover nodes into a big-endian table. The parser collects batches and
 * their nodes; when a node closes, SetCoverNodeFrame derives its axes and expose points from the
 * facing, position and type. The writer then appends each field in turn, so the order of its calls
 * is the file layout.
 */
#include "writers/cover_node_table_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/hash.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

// High byte first: 0x01020304 is written as 01 02 03 04. The shift count must be signed, as the
// loop ends when it drops to -8.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Copies the bits of the float rather than converting its value, so it goes through the same byte
// order as the integers.
void PutF(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(out, v);
}
void PutV3(std::vector<std::uint8_t>& out, const float v[3]) {
  for (int i = 0; i < 3; ++i) PutF(out, v[i]);
}
// A vector of almost no length is left as it is, which avoids a division by zero.
void Normalise(float v[3]) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 1e-6f)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}
// `out` must not be the same array as a or b, because it is written while they are still being
// read.
void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

constexpr float kDegToRad = 0.017453292519943295f;

}  // namespace

// Needs the node's position and type to be set already. Facing (0, 0, 1) gives right (1, 0, 0) and
// up (0, 1, 0). The facing must not be vertical, since its cross product with the world's up is
// zero and leaves no right or up axis.
void SetCoverNodeFrame(CoverNodeDesc* node, const float facing[3], float exposeOffset) {
  float at[3] = {facing[0], facing[1], facing[2]};
  Normalise(at);
  const float worldUp[3] = {0, 1, 0};
  float right[3], up[3];
  Cross(worldUp, at, right);
  Normalise(right);
  Cross(at, right, up);
  Normalise(up);
  for (int i = 0; i < 3; ++i) {
    node->at[i] = at[i];
    node->right[i] = right[i];
    node->up[i] = up[i];
  }
  const float* p = node->pos;
  // Types with the lowest bit set expose straight up, 1.3 above the position, and do not use
  // exposeOffset.
  if ((node->type & 1) != 0) {
    for (int i = 0; i < 3; ++i) {
      node->expose[i] = p[i] + (i == 1 ? 1.3f : 0.0f);
      node->rightExpose[i] = p[i];
    }
    return;
  }
  // Type 4 exposes against the right axis, the others along it, and type 8 on both sides. At the
  // origin with the default facing and offset 2.25, type 8 gets expose (2.25, 1.8, 0) and
  // rightExpose (-2.25, 1.8, 0).
  for (int i = 0; i < 3; ++i) {
    const float side = exposeOffset * right[i];
    const float raise = i == 1 ? 1.8f : 0.0f;
    node->expose[i] = (node->type == 4 ? p[i] - side : p[i] + side) + raise;
    if (node->type == 8) node->rightExpose[i] = p[i] - side + raise;
  }
}

// The sizes are fixed: 12 bytes of header, 28 per batch and 136 per node, so one batch of two
// nodes takes 312 bytes. The zero words hold places in the layout, and dropping one would shift
// all that follows.
std::vector<std::uint8_t> WriteCoverNodeTable(const CoverNodeTableDesc& desc) {
  std::vector<std::uint8_t> out;
  PutU32(out, desc.version);
  PutU32(out, 0);
  PutU32(out, static_cast<std::uint32_t>(desc.batches.size()));
  for (const CoverBatchDesc& b : desc.batches) {
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, static_cast<std::uint32_t>(b.nodes.size()));
    PutU32(out, b.targetName);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    for (const CoverNodeDesc& n : b.nodes) {
      for (int i = 0; i < 4; ++i) PutU32(out, 0);
      for (int i = 0; i < 4; ++i) PutU32(out, n.guid.m_data[i]);
      PutV3(out, n.right);
      PutV3(out, n.up);
      PutV3(out, n.at);
      PutV3(out, n.pos);
      PutF(out, n.yawCos);
      PutF(out, n.pitchCos);
      PutF(out, n.minDistSq);
      PutF(out, n.maxDistSq);
      PutU32(out, 0);
      PutU32(out, 0);
      PutV3(out, n.expose);
      PutV3(out, n.rightExpose);
      PutU32(out, n.errorCode);
      out.push_back(n.type);
      out.push_back(n.settings);
      out.push_back(n.status);
      // Fills the three single bytes up to a whole word, so the next record starts at a multiple
      // of 4.
      out.push_back(0);
    }
  }
  return out;
}

bool ParseCoverNodeTableDescription(std::string_view text, CoverNodeTableDesc* out, std::string* error) {
  *out = CoverNodeTableDesc{};
  // Points into the last batch's node list. It must be finished before another node or batch is
  // added, because growing a vector can move its elements.
  CoverNodeDesc* node = nullptr;
  float facing[3] = {0, 0, 1};
  float exposeOffset = 2.25f;
  // The frame waits until the node closes because facing, position, type and expose may come in
  // any order. With no open node this does nothing, so it can be called repeatedly.
  auto finish = [&] {
    if (node != nullptr) SetCoverNodeFrame(node, facing, exposeOffset);
    node = nullptr;
  };
  auto floats = [](const std::vector<DescriptionToken>& w, std::size_t n, float* v, std::string* e) {
    if (w.size() != n + 1) {
      *e = w[0].text + " takes " + std::to_string(n) + " numbers";
      return false;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!ParseDescriptionFloat(w[i + 1].text, &v[i])) {
        *e = "not a number: " + w[i + 1].text;
        return false;
      }
    return true;
  };
  int line = 0;
  const bool ok = ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& w, std::string* e) {
        const std::string& key = w[0].text;
        std::uint32_t u = 0;
        if (key == "version") {
          // The comma expression stores the message and then yields false, which ends the parse.
          if (w.size() != 2 || !ParseDescriptionU32(w[1].text, &out->version)) return (*e = "version N", false);
          return true;
        }
        if (key == "batch") {
          finish();
          out->batches.emplace_back();
          if (w.size() == 2) out->batches.back().targetName = TULM::Common::HashString_SDBM(w[1].text.c_str());
          return w.size() <= 2 || (*e = "batch [TARGETNAME]", false);
        }
        if (key == "node") {
          finish();
          if (out->batches.empty()) return (*e = "a node outside a batch", false);
          out->batches.back().nodes.emplace_back();
          node = &out->batches.back().nodes.back();
          // Facing and offset are shared by all nodes, so they go back to their defaults here;
          // otherwise a node would inherit those of the one before.
          facing[0] = facing[1] = 0.0f;
          facing[2] = 1.0f;
          exposeOffset = 2.25f;
          if (w.size() == 2 && !ParseDescriptionGuid(w[1].text, &node->guid)) return (*e = "node {GUID}", false);
          return w.size() <= 2 || (*e = "node {GUID}", false);
        }
        // Closes the node but not the batch: a following "node" joins the same batch.
        if (key == "end") {
          finish();
          return true;
        }
        if (node == nullptr) return (*e = "unknown statement outside a node: " + key, false);
        if (key == "position") return floats(w, 3, node->pos, e);
        if (key == "facing") return floats(w, 3, facing, e);
        if (key == "expose") return floats(w, 1, &exposeOffset, e);
        float v[2];
        if (key == "yaw" || key == "pitch") {
          // Stores the cosine of half the angle given in degrees: 90 becomes cos 45, about 0.707.
          if (!floats(w, 1, v, e)) return false;
          (key == "yaw" ? node->yawCos : node->pitchCos) = std::cos(v[0] * 0.5f * kDegToRad);
          return true;
        }
        if (key == "range") {
          // Distances are stored squared, so "range 2 10" becomes 4 and 100.
          if (!floats(w, 2, v, e)) return false;
          node->minDistSq = v[0] * v[0];
          node->maxDistSq = v[1] * v[1];
          return true;
        }
        if (key == "type" || key == "settings" || key == "status") {
          if (w.size() != 2 || !ParseDescriptionU32(w[1].text, &u) || u > 255) return (*e = key + " N (0-255)", false);
          (key == "type" ? node->type : key == "settings" ? node->settings : node->status) =
              static_cast<std::uint8_t>(u);
          return true;
        }
        return (*e = "unknown statement: " + key, false);
      },
      error);
  // Closes a last node that has no "end" of its own, which would otherwise keep its default axes.
  finish();
  return ok;
}

bool ReadCoverNodeTableDescriptionFile(const std::string& path, CoverNodeTableDesc* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!ParseCoverNodeTableDescription(text.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
