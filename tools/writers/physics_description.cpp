/*
 * Turns the text of a physics description into a filled PhysicsResourceDesc in one forward pass,
 * writing into the caller's struct as it goes. Each line arrives as tokens and is routed by what
 * is open at that moment: a shape block, a body, or nothing. Opened shapes are kept as a stack of
 * pointers into the body's shape tree, so a nested line lands directly in its final place.
 * Materials have to precede the bodies and triangles that name them, because labels are resolved
 * to indices at once. The first failed check ends the parse with a message.
 */
#include "writers/physics_description.h"

#include <cmath>
#include <utility>

#include "foundation/hash.h"
#include "physkit/shape.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

using Token = DescriptionToken;
using Shape = PhysicsShapeDesc;

// Bounds that keep a mistyped description from asking for gigabytes.
constexpr std::size_t kMaxVertices = 1u << 20;
constexpr std::size_t kMaxShapeDepth = 16;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// BodyLine stores the number in the body's motionType and later tests 6 (keyframed) and 7 (fixed)
// as literals, so a renumbering here has to be carried over there.
struct MotionName {
  const char* name;
  int type;
};
// The kit's motion types.
constexpr MotionName kMotions[] = {
    {"dynamic", 1},     {"sphere_inertia", 2},         {"stabilized_sphere_inertia", 3},
    {"box_inertia", 4}, {"stabilized_box_inertia", 5}, {"keyframed", 6},
    {"fixed", 7},       {"thin_box_inertia", 8},
};

// Holds the parse state between lines. There are three levels: top (m_body null), inside a body
// (m_body set, m_shapes empty) and inside a shape block (m_shapes not empty). An open shape block
// implies an open body. The object serves one description, since nothing resets its state.
class Parser {
 public:
  explicit Parser(PhysicsResourceDesc* out) : m_out(out) {}

  // Writes through `error` without a null test on the failure paths below, so the caller passes a
  // real string. Checks that need the end of the text, such as open blocks, come after the last
  // line has been handled.
  bool Run(std::string_view text, std::string* error) {
    const auto statement = [this](const std::vector<Token>& t, std::string* m) { return Statement(t, m); };
    if (!ForEachDescriptionLine(text, &m_line, statement, error)) return false;
    // Testing the body alone is enough, because shape blocks exist only inside one. The message
    // names the innermost open shape and the line that opened it, or the body and its line when no
    // shape block is open.
    if (m_body != nullptr) {
      *error = "line " + std::to_string(m_shapes.empty() ? m_bodyLine : m_shapeLines.back()) + ": the " +
               (m_shapes.empty() ? std::string("body") : KindName(m_shapes.back()->kind)) +
               " block is not closed with 'end'";
      return false;
    }
    // TopStatement refuses any other keyword before the type, so this is reached only when the
    // text yielded no statement at all.
    if (!m_hasType) {
      *error = "the description has no 'type' line";
      return false;
    }
    // Handed over only on success. The list ends at the last body that gave a binding, so it can
    // be shorter than the body list, or empty.
    m_out->boneBindings = std::move(m_bindings);
    return true;
  }

 private:
  // Returns false every time, so a check can store its message and leave in a single return
  // statement.
  static bool Fail(std::string* m, std::string text) {
    *m = std::move(text);
    return false;
  }

  // The words are the keywords ShapeLine accepts, so messages quote what the description itself
  // says. The return after the switch covers a value outside the enumerators.
  static std::string KindName(Shape::Kind kind) {
    switch (kind) {
      case Shape::Kind::Box:
        return "box";
      case Shape::Kind::Sphere:
        return "sphere";
      case Shape::Kind::Capsule:
        return "capsule";
      case Shape::Kind::ConvexVertices:
        return "convex";
      case Shape::Kind::Mesh:
        return "mesh";
      case Shape::Kind::List:
        return "list";
      case Shape::Kind::Transform:
        return "transform";
    }
    return "shape";
  }

  // Reads n numbers from t[first] on. When too few tokens are left, the message blames the token
  // just before them, which is the option's keyword: "mass" as the last word of a body line gives
  // "'mass' needs 1 number". Tokens past the n numbers are left for the caller to judge.
  bool Floats(const std::vector<Token>& t, std::size_t first, std::size_t n, float* out, std::string* m) {
    if (first + n > t.size()) {
      const std::string& word = first > 0 ? t[first - 1].text : t[0].text;
      return Fail(m, "'" + word + "' needs " + std::to_string(n) + (n == 1 ? " number" : " numbers"));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!ParseDescriptionFloat(t[first + i].text, &out[i]))
        return Fail(m, "\"" + t[first + i].text + "\" is not a number");
    }
    return true;
  }

  // AX AY AZ DEGREES at t[first..]: a unit quaternion.
  bool Rotation(const std::vector<Token>& t, std::size_t first, std::array<float, 4>* q, std::string* m) {
    // Example: axis 0 2 0 with 90 degrees has length 2 and a half angle of 45 degrees, so s is
    // 0.7071 / 2 = 0.3536 and the result is about (0, 0.7071, 0, 0.7071). Dividing by the length
    // lets the axis be given at any scale.
    float v[4];
    if (!Floats(t, first, 4, v, m)) return false;
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A turn of zero degrees is the identity whatever the axis, so this comes before the axis
    // check and "0 0 0 0" is accepted.
    if (v[3] == 0.0f) {
      *q = {0.0f, 0.0f, 0.0f, 1.0f};
      return true;
    }
    if (!(length > 1e-6f)) return Fail(m, "a rotation needs an axis that is not zero");
    const float half = 0.5f * v[3] * kDegreesToRadians;
    const float s = std::sin(half) / length;
    *q = {v[0] * s, v[1] * s, v[2] * s, std::cos(half)};
    return true;
  }

  // A material label at t[i]: its index.
  bool MaterialIndex(const Token& t, int* index, std::string* m) {
    // MaterialLine appends to m_labels and to the materials together, so the position found here
    // is valid in both lists.
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
      if (m_labels[i] == t.text) {
        *index = static_cast<int>(i);
        return true;
      }
    }
    return Fail(m, "no material \"" + t.text + "\" (materials are given before they are used)");
  }

  // The order of these tests matters. "end" is taken before any block sees it, and an open shape
  // block is asked before the body that contains it. A quoted first word is refused up front, so a
  // quoted "end" cannot close a block.
  bool Statement(const std::vector<Token>& t, std::string* m) {
    if (t[0].quoted) return Fail(m, "a line must begin with a keyword, not quoted text");
    if (t[0].text == "end") return End(t, m);
    if (!m_shapes.empty()) return BlockStatement(t, m);
    if (m_body != nullptr) return BodyStatement(t, m);
    return TopStatement(t, m);
  }

  bool TopStatement(const std::vector<Token>& t, std::string* m) {
    const std::string& k = t[0].text;
    // Makes the type the first statement of the description. The name, in contrast, is optional
    // and may stand anywhere between blocks.
    if (!m_hasType && k != "type")
      return Fail(m, "the description begins with 'type HKO|HKT|HKA', not '" + k + "'");
    if (k == "type") {
      if (m_hasType) return Fail(m, "the type is given twice");
      if (t.size() != 2) return Fail(m, "usage: type HKO|HKT|HKA");
      const std::string& v = t[1].text;
      if (v == "HKO") {
        m_out->type = PhysicsResourceType::Ordinary;
      } else if (v == "HKT") {
        m_out->type = PhysicsResourceType::Terrain;
      } else if (v == "HKA") {
        m_out->type = PhysicsResourceType::AddToWorld;
      } else {
        return Fail(m, "the type is HKO, HKT or HKA, not \"" + v + "\"");
      }
      m_hasType = true;
      return true;
    }
    if (k == "name") {
      if (t.size() != 2 || t[1].text.empty()) return Fail(m, "usage: name \"NAME\"");
      if (m_hasName) return Fail(m, "the system is named twice");
      m_hasName = true;
      m_out->name = t[1].text;
      return true;
    }
    if (k == "material") return MaterialLine(t, m);
    if (k == "body") return BodyLine(t, m);
    return Fail(m, "unknown keyword '" + k + "' (expected type, name, material or body)");
  }

  bool MaterialLine(const std::vector<Token>& t, std::string* m) {
    const char* usage = "usage: material \"LABEL\" type N flags N friction F restitution F [filter N]";
    // Ten tokens is the shortest full line: the keyword, the label and four required pairs. The
    // pairs may come in any order, and the check on `seen` after the loop finds a missing one.
    if (t.size() < 10 || t[1].text.empty()) return Fail(m, usage);
    PhysicsMaterialDesc mat;
    for (const std::string& other : m_labels) {
      if (other == t[1].text) return Fail(m, "material \"" + other + "\" is given twice");
    }
    // Slots are 0 type, 1 flags, 2 friction, 3 restitution and 4 filter. Slot 4 is used only to
    // catch a repeat, since the filter may be left out.
    bool seen[5] = {};
    for (std::size_t i = 2; i < t.size(); i += 2) {
      // An odd token count leaves a last key with no value. This has to come before t[i + 1] is
      // read.
      if (i + 1 >= t.size()) return Fail(m, "'" + t[i].text + "' needs a value");
      const std::string& k = t[i].text;
      const std::string& v = t[i + 1].text;
      int which = -1;
      std::uint32_t word = 0;
      if (k == "type" || k == "flags" || k == "filter") {
        which = k == "type" ? 0 : k == "flags" ? 1 : 4;
        if (!ParseDescriptionU32(v, &word))
          return Fail(m, "a material's " + k + " is a number, not \"" + v + "\"");
        if (which == 0) mat.materialType = static_cast<std::int32_t>(word);
        if (which == 1) mat.materialFlags = static_cast<std::int32_t>(word);
        if (which == 4) mat.collisionFilterInfo = word;
      } else if (k == "friction" || k == "restitution") {
        which = k == "friction" ? 2 : 3;
        float f = 0.0f;
        if (!ParseDescriptionFloat(v, &f) || f < 0.0f)
          return Fail(m, "a material's " + k + " is a number 0 or above, not \"" + v + "\"");
        (which == 2 ? mat.friction : mat.restitution) = f;
      } else {
        return Fail(m, usage);
      }
      if (seen[which]) return Fail(m, "the material's " + k + " is given twice");
      seen[which] = true;
    }
    if (!seen[0] || !seen[1] || !seen[2] || !seen[3]) return Fail(m, usage);
    // Both lists grow only here, after every check has passed, which keeps label i and material i
    // paired.
    m_out->materials.push_back(mat);
    m_labels.push_back(t[1].text);
    return true;
  }

  bool BodyLine(const std::vector<Token>& t, std::string* m) {
    if (t.size() < 3 || t[1].text.empty())
      return Fail(m,
                  "usage: body \"NAME\" MOTION [mass M] [position X Y Z] [rotation AX AY AZ DEGREES] "
                  "[material \"LABEL\"] [bone \"BONE\"] [culling] [binding N] [filter N]");
    for (const PhysicsBodyDesc& other : m_out->bodies) {
      if (other.name == t[1].text)
        return Fail(m, "body \"" + t[1].text + "\" is given twice (bodies are found by their name)");
    }
    PhysicsBodyDesc body;
    body.name = t[1].text;
    bool hasBinding = false;
    std::uint32_t binding = 0;
    bool known = false;
    for (const MotionName& motion : kMotions) {
      if (t[2].text == motion.name) {
        body.motionType = static_cast<std::uint32_t>(motion.type);
        known = true;
      }
    }
    if (!known) return Fail(m, "unknown motion type '" + t[2].text + "'");
    bool hasMass = false;
    // The loop has no step of its own. Each branch moves i past its keyword and values, for
    // example 4 for position (the word and three numbers) and 1 for culling, which has no value. A
    // new option has to advance i too, or the loop would not end.
    for (std::size_t i = 3; i < t.size();) {
      const std::string& k = t[i].text;
      if (k == "mass") {
        if (!Floats(t, i + 1, 1, &body.mass, m)) return false;
        hasMass = true;
        i += 2;
      } else if (k == "position") {
        if (!Floats(t, i + 1, 3, body.position.data(), m)) return false;
        i += 4;
      } else if (k == "rotation") {
        if (!Rotation(t, i + 1, &body.rotation, m)) return false;
        i += 5;
      } else if (k == "material") {
        int index = 0;
        if (i + 1 >= t.size()) return Fail(m, "'material' needs a label");
        if (!MaterialIndex(t[i + 1], &index, m)) return false;
        // The body stores the material's index and also copies its friction and restitution, so
        // those two values come from the material line and have no words of their own here.
        body.properties.push_back({kDescMaterialIndexProperty, static_cast<std::uint32_t>(index)});
        body.friction = m_out->materials[index].friction;
        body.restitution = m_out->materials[index].restitution;
        i += 2;
      } else if (k == "bone") {
        if (i + 1 >= t.size() || t[i + 1].text.empty()) return Fail(m, "'bone' needs a bone's name");
        body.properties.push_back(
            {kDescBoneHashProperty, TULM::Common::HashString_SDBM(t[i + 1].text.c_str())});
        i += 2;
      } else if (k == "culling") {
        body.properties.push_back({kDescCullingVolumeProperty, 1});
        i += 1;
      } else if (k == "binding") {
        if (i + 1 >= t.size() || !ParseDescriptionU32(t[i + 1].text, &binding))
          return Fail(m, "'binding' needs a number");
        hasBinding = true;
        i += 2;
      } else if (k == "filter") {
        if (i + 1 >= t.size() || !ParseDescriptionU32(t[i + 1].text, &body.collisionFilterInfo))
          return Fail(m, "'filter' needs a number");
        i += 2;
      } else {
        return Fail(m, "unknown word '" + k + "' in a body line");
      }
    }
    // Keyframed and fixed bodies may omit the mass or give 0. The other motion types must state
    // one, because the test needs hasMass and does not accept the struct's default value.
    const bool moved = body.motionType != 6 && body.motionType != 7;
    if (moved && !(hasMass && body.mass > 0.0f))
      return Fail(m, "a " + t[2].text + " body needs a mass above 0");
    if (hasMass && body.mass < 0.0f) return Fail(m, "a mass is 0 or above");
    // Compares the keys set by this line's words pair by pair, so "material" or "bone" written
    // twice is refused. Keys from later property lines are checked in BodyStatement.
    for (std::size_t i = 0; i < body.properties.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (body.properties[i].key == body.properties[j].key)
          return Fail(m, "a body property is given twice");
      }
    }
    // Runs before the body is appended, so size() + 1 is the count including this one. If the
    // third body is the first with a binding, say 7, the list becomes 0, 0, 7.
    if (hasBinding) {
      m_bindings.resize(m_out->bodies.size() + 1, 0);
      m_bindings.back() = binding;
    }
    m_out->bodies.push_back(std::move(body));
    // The address is taken after push_back, which may move the bodies to new storage. It stays
    // valid until End clears it, because a body line is not recognised while a body is open.
    m_body = &m_out->bodies.back();
    m_bodyLine = m_line;
    m_bodyHasShape = false;
    return true;
  }

  // Anything that is not a property is treated as the body's shape, so an unknown word here is
  // reported by ShapeLine. Properties may stand before or after the shape.
  bool BodyStatement(const std::vector<Token>& t, std::string* m) {
    if (t[0].text == "property") {
      std::uint32_t key = 0, value = 0;
      if (t.size() != 3 || !ParseDescriptionU32(t[1].text, &key) || !ParseDescriptionU32(t[2].text, &value))
        return Fail(m, "usage: property KEY VALUE");
      // The list already holds the keys set by the body line, so "property 2048 1" after "culling"
      // is refused, 2048 being 0x800.
      for (const PhysicsPropertyDesc& p : m_body->properties) {
        if (p.key == key) return Fail(m, "property " + t[1].text + " is given twice");
      }
      m_body->properties.push_back({key, value});
      return true;
    }
    if (m_bodyHasShape)
      return Fail(m, "a body has one shape ('" + t[0].text + "' after it; use a list for more)");
    m_bodyHasShape = true;
    return ShapeLine(t, &m_body->shape, m);
  }

  // Lines inside a convex, mesh, list or transform block.
  bool BlockStatement(const std::vector<Token>& t, std::string* m) {
    Shape& open = *m_shapes.back();
    const std::string& k = t[0].text;
    if (open.kind == Shape::Kind::ConvexVertices || open.kind == Shape::Kind::Mesh) {
      if (k == "vertex") {
        std::array<float, 3> v{};
        if (t.size() != 4) return Fail(m, "usage: vertex X Y Z");
        if (!Floats(t, 1, 3, v.data(), m)) return false;
        // Vertices and triangles of all shapes draw on this one counter. For example, 600,000
        // vertices and 500,000 triangles together pass the limit of 1,048,576, even when spread
        // over several bodies.
        if (++m_vertices > kMaxVertices)
          return Fail(m, "more than " + std::to_string(kMaxVertices) + " vertices");
        open.vertices.push_back(v);
        return true;
      }
      if (k == "triangle" && open.kind == Shape::Kind::Mesh) {
        const bool hasMaterial = t.size() == 6 && t[4].text == "material";
        if (t.size() != 4 && !hasMaterial) return Fail(m, "usage: triangle A B C [material \"LABEL\"]");
        std::array<std::uint32_t, 3> tri{};
        for (int i = 0; i < 3; ++i) {
          if (!ParseDescriptionU32(t[1 + i].text, &tri[i]))
            return Fail(m, "\"" + t[1 + i].text + "\" is not a vertex number");
          if (tri[i] >= open.vertices.size())
            return Fail(m, "vertex " + t[1 + i].text + " is not given (the mesh has " +
                               std::to_string(open.vertices.size()) + " so far)");
        }
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
          return Fail(m, "a triangle names three different vertices");
        // -1 marks a triangle without a material. An entry is stored for every triangle, so
        // triangleMaterials stays parallel to triangles.
        int material = -1;
        if (hasMaterial && !MaterialIndex(t[5], &material, m)) return false;
        if (++m_vertices > kMaxVertices)
          return Fail(m, "more than " + std::to_string(kMaxVertices) + " triangles");
        open.triangles.push_back(tri);
        open.triangleMaterials.push_back(material);
        return true;
      }
      return Fail(m, "unknown keyword '" + k + "' in a " + KindName(open.kind) + " (expected vertex" +
                         (open.kind == Shape::Kind::Mesh ? ", triangle" : "") + " or end)");
    }
    if (open.kind == Shape::Kind::Transform && !open.children.empty())
      return Fail(m, "a transform holds one shape ('" + k + "' after it; use a list for more)");
    // The child is created first and filled in place, since ShapeLine may keep its address on the
    // stack. Growing this vector can move earlier siblings, but those are already closed and no
    // stack entry points at them.
    open.children.emplace_back();
    return ShapeLine(t, &open.children.back(), m);
  }

  // A shape's line: simple shapes are complete, the others open a block.
  bool ShapeLine(const std::vector<Token>& t, Shape* s, std::string* m) {
    const std::string& k = t[0].text;
    // `at` is the index where the optional part begins. For a box it is 4: "box 1 1 1" has 4
    // tokens and keeps the default radius, while "box 1 1 1 radius 0.1" has 6 and reads token 5.
    const auto radiusOption = [&](std::size_t at) {
      if (t.size() == at) return true;
      if (t.size() != at + 2 || t[at].text != "radius") return Fail(m, "unknown words after '" + k + "'");
      if (!Floats(t, at + 1, 1, &s->radius, m)) return false;
      if (s->radius < 0.0f) return Fail(m, "a radius is 0 or above");
      return true;
    };
    if (k == "box") {
      s->kind = Shape::Kind::Box;
      s->radius = hkConvexShapeDefaultRadius;
      if (t.size() < 4) return Fail(m, "usage: box HX HY HZ [radius R]");
      if (!Floats(t, 1, 3, s->halfExtents.data(), m)) return false;
      for (float h : s->halfExtents) {
        // Written as a negated comparison so that a NaN would be refused along with zero and
        // negative values.
        if (!(h > 0.0f)) return Fail(m, "a box's half extents are above 0");
      }
      return radiusOption(4);
    }
    if (k == "sphere") {
      s->kind = Shape::Kind::Sphere;
      if (t.size() != 2 || !Floats(t, 1, 1, &s->radius, m)) return Fail(m, "usage: sphere R");
      if (!(s->radius > 0.0f)) return Fail(m, "a sphere's radius is above 0");
      return true;
    }
    if (k == "capsule") {
      s->kind = Shape::Kind::Capsule;
      if (t.size() != 8) return Fail(m, "usage: capsule X0 Y0 Z0 X1 Y1 Z1 R");
      if (!Floats(t, 1, 3, s->vertexA.data(), m) || !Floats(t, 4, 3, s->vertexB.data(), m) ||
          !Floats(t, 7, 1, &s->radius, m))
        return false;
      if (!(s->radius > 0.0f)) return Fail(m, "a capsule's radius is above 0");
      if (s->vertexA == s->vertexB) return Fail(m, "a capsule's two ends are different points");
      return true;
    }
    // Placed after the simple shapes, which open no block and add no depth. A box inside 16 nested
    // blocks is accepted, while a 17th block is not.
    if (m_shapes.size() >= kMaxShapeDepth)
      return Fail(m, "shapes nest more than " + std::to_string(kMaxShapeDepth) + " deep");
    if (k == "convex") {
      s->kind = Shape::Kind::ConvexVertices;
      s->radius = hkConvexShapeDefaultRadius;
      if (!radiusOption(1)) return false;
    } else if (k == "mesh") {
      s->kind = Shape::Kind::Mesh;
      s->radius = hkConvexShapeDefaultRadius;
      for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i].text == "plain") {
          s->mopp = false;
        } else if (t[i].text == "radius" && i + 1 < t.size()) {
          // The increment steps from the word to its number, and the loop's own increment then
          // steps past it, so "radius" and "plain" can come in either order.
          if (!Floats(t, ++i, 1, &s->radius, m)) return false;
          if (s->radius < 0.0f) return Fail(m, "a radius is 0 or above");
        } else {
          return Fail(m, "usage: mesh [radius R] [plain]");
        }
      }
    } else if (k == "list") {
      s->kind = Shape::Kind::List;
      if (t.size() != 1) return Fail(m, "usage: list");
    } else if (k == "transform") {
      s->kind = Shape::Kind::Transform;
      // Nine tokens are the keyword, three offsets, "rotation" at index 4, then axis and angle
      // from index 5.
      const bool rotated = t.size() == 9 && t[4].text == "rotation";
      if (t.size() != 4 && !rotated) return Fail(m, "usage: transform X Y Z [rotation AX AY AZ DEGREES]");
      if (!Floats(t, 1, 3, s->translation.data(), m)) return false;
      if (rotated && !Rotation(t, 5, &s->rotation, m)) return false;
    } else {
      return Fail(
          m, "unknown shape '" + k + "' (expected box, sphere, capsule, convex, mesh, list or transform)");
    }
    // Reached only by the four kinds that open a block. The pointer refers to a shape inside the
    // body's tree and is not owned. It stays good because only the innermost open shape gains
    // children, which leaves its ancestors where they are.
    m_shapes.push_back(s);
    m_shapeLines.push_back(m_line);
    return true;
  }

  // Closes the innermost block: a shape if one is open, otherwise the body. Minimum contents are
  // checked here because they are not known until the block's last line.
  bool End(const std::vector<Token>& t, std::string* m) {
    if (t.size() != 1) return Fail(m, "'end' takes no words");
    if (!m_shapes.empty()) {
      const Shape& s = *m_shapes.back();
      switch (s.kind) {
        case Shape::Kind::ConvexVertices:
          if (s.vertices.size() < 4) return Fail(m, "a convex shape needs at least 4 vertices");
          break;
        case Shape::Kind::Mesh:
          if (s.triangles.empty()) return Fail(m, "a mesh needs at least one triangle");
          break;
        case Shape::Kind::List:
          if (s.children.empty()) return Fail(m, "a list needs at least one shape");
          break;
        case Shape::Kind::Transform:
          if (s.children.empty()) return Fail(m, "a transform needs its shape");
          break;
        // Boxes, spheres and capsules are complete on their own line and are not put on the stack,
        // so they do not arrive here.
        default:
          break;
      }
      m_shapes.pop_back();
      m_shapeLines.pop_back();
      return true;
    }
    if (m_body != nullptr) {
      if (!m_bodyHasShape) return Fail(m, "body \"" + m_body->name + "\" has no shape");
      m_body = nullptr;
      return true;
    }
    return Fail(m, "'end' without an open block");
  }

  // Not owned, and written during the parse, so it has to outlive the parser.
  PhysicsResourceDesc* m_out;
  std::vector<std::string> m_labels;  // the materials' labels, by index
  // Indexed like the bodies, with 0 filled in for earlier bodies that gave no binding.
  std::vector<std::uint32_t> m_bindings;
  // Its address goes to ForEachDescriptionLine. BodyLine and ShapeLine copy it to remember where a
  // block was opened.
  int m_line = 0;
  bool m_hasType = false;
  bool m_hasName = false;
  PhysicsBodyDesc* m_body = nullptr;  // the open body (bodies do not grow while it is open)
  int m_bodyLine = 0;
  bool m_bodyHasShape = false;
  std::vector<Shape*> m_shapes;  // the open shape blocks, innermost last
  // Pushed and popped together with m_shapes, so the last entry is the opening line of the
  // innermost block.
  std::vector<int> m_shapeLines;
  std::size_t m_vertices = 0;  // vertices and triangles of the whole description
};

}  // namespace

// Clears `out` before reading, so nothing from an earlier use remains. On failure it keeps
// whatever was read up to the fault, so its contents count only when the result is true. `error`
// may be null: the message is built in a local string and copied only when there is a place for
// it.
bool ParsePhysicsDescription(std::string_view text, PhysicsResourceDesc* out, std::string* error) {
  *out = PhysicsResourceDesc{};
  Parser parser(out);
  std::string message;
  if (!parser.Run(text, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
