// qmtool physics: `physics build DESCRIPTION OUT` writes the physics resource
// ("HKO", "HKT" or "HKA") a text description gives (see
// writers/physics_description.h); a faulty description is reported with its
// line. `physics dump FILE` reads a resource as the game does and lists its
// system, materials, bodies with their properties and shapes, bone bindings
// and phantoms; a damaged file is refused with the reader's reason.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/kz_storage_mesh_shape.h"
#include "physics/physics_system.h"
#include "physkit/phantom.h"
#include "physkit/shape.h"
#include "platform/debug/debug_channel.h"
#include "qmtool/command.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

// Builds a physics resource from a text description, or loads one and prints what it holds.
// RunPhysics picks the path by the first word and the exact argument count. Build goes from text
// through a parsed description to bytes. Dump hands the bytes to the resource reader while a
// ReaderReports object collects the report channel's messages, then walks the loaded system with
// the printing helpers. PrintShape calls itself for nested shapes and carries the system along, so
// that a triangle's material can be named by its index.
constexpr const char* kCmd = "physics";
namespace W = quillmoor::writers;

int Build(const char* description, const char* out) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, description, &text)) return 1;
  W::PhysicsResourceDesc desc;
  std::string error;
  // The view borrows the bytes of text and has no terminator, so its length is what marks the end;
  // text stays alive until Build returns.
  if (!W::ParsePhysicsDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                  &desc, &error)) {
    if (error.rfind("line ", 0) == 0) return qmtool::Fail(kCmd, "%s:%s", description, error.c_str() + 5);
    return qmtool::Fail(kCmd, "%s: %s", description, error.c_str());
  }
  const std::vector<std::uint8_t> bytes = W::WritePhysicsResource(desc);
  if (!qmtool::WriteFile(kCmd, out, bytes.data(), bytes.size())) return 1;
  std::printf("%s: \"%s\" resource, %zu materials, %zu bodies, %zu bytes\n", out,
              W::PhysicsResourceTypeName(desc.type), desc.materials.size(), desc.bodies.size(), bytes.size());
  return 0;
}

// Keeps what the resource reader reports, for the refusal's message.
class ReaderReports : public KZ::Core::Debug::Formatter, public KZ::Core::Debug::Device {
 public:
  // The object is its own formatter and its own device. Only the address and size of m_buffer are
  // passed here, since the members are constructed after the bases.
  ReaderReports() : Device(this, m_buffer, sizeof m_buffer) {
    PXD::CResourceHandler::ReportChannel().AddDevice(this);
  }
  // Pairs with AddDevice on every way out of Dump, the early return for a refused file included;
  // without it the channel would keep a pointer to a dead stack object.
  ~ReaderReports() override { PXD::CResourceHandler::ReportChannel().RemoveDevice(this); }
  bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format,
              va_list args) override {
    // vsnprintf returns the length the whole text would have had, so a report too long for the
    // buffer is cut to length - 1 characters and still counts as formatted. An empty or failed one
    // gives false.
    return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) > 0;
  }
  // The reports so far without their last line break.
  std::string Text() const {
    // Works on a copy, so the collected reports stay as they are. Only line breaks at the end go;
    // those between two reports remain.
    std::string text = m_text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // A reader that refuses without a word, or with line breaks alone, still gets a readable
    // reason.
    return text.empty() ? "not a physics resource" : text;
  }

 protected:
  void Output(const char* text, int length) override {
    // Goes by the given length and not by a terminator, and appends, so that several reports about
    // one file are all kept in order.
    m_text.append(text, static_cast<std::size_t>(length));
  }

 private:
  // Working space lent to the Device base by the constructor; its size bounds a single report, not
  // the sum of them.
  char m_buffer[512];
  std::string m_text;
};

const char* MotionName(int type) {
  // The motion type is the index, so the order of the names must follow the enum's values: 7 gives
  // "fixed", while -1 and 9 give "unknown". A new name also needs the bound in the return raised.
  static const char* const kNames[] = {"invalid",         "dynamic",
                                       "sphere_inertia",  "stabilized_sphere_inertia",
                                       "box_inertia",     "stabilized_box_inertia",
                                       "keyframed",       "fixed",
                                       "thin_box_inertia"};
  return type >= 0 && type < 9 ? kNames[type] : "unknown";
}

void Indent(int depth) { std::printf("%*s", 2 * depth, ""); }

std::string Vec(const hkVector4& v) {
  char text[96];
  // The fourth component is left out. %g keeps six significant digits, so 1234567 prints as
  // 1.23457e+06 and the output is not an exact copy of the stored value.
  std::snprintf(text, sizeof text, "(%g %g %g)", v.m_x, v.m_y, v.m_z);
  return text;
}

std::string Quat(const hkQuaternion& q) {
  char text[112];
  std::snprintf(text, sizeof text, "(%g %g %g %g)", q.m_vec.m_x, q.m_vec.m_y, q.m_vec.m_z, q.m_vec.m_w);
  return text;
}

// A storage mesh's material of a triangle, by its index in the system's materials.
std::string MaterialName(const KZPhysicsSystem& system, const KZMaterial* material) {
  // Must come before the search: the system's list can itself hold null entries, and a null
  // material would otherwise be reported under the index of the first of them.
  if (material == nullptr) return "no material";
  for (std::size_t i = 0; i < system.m_materials.size(); ++i) {
    // Compares addresses, not contents, so two materials with equal values stay apart. The index
    // is the one Dump prints in its "material N" lines.
    if (system.m_materials[i] == material) return "material " + std::to_string(i);
  }
  return "a material not of this system";
}

// A shape and, one level deeper, what it holds.
void PrintShape(const KZPhysicsSystem& system, const hkShape* shape, int depth) {
  Indent(depth);
  // A body, a phantom or a containing shape may have nothing here; the line is still printed, and
  // the recursion ends.
  if (shape == nullptr) {
    std::printf("no shape\n");
    return;
  }
  // The type number alone decides the static_cast in each case, so a case label and the class it
  // casts to must stay matched.
  switch (shape->getType()) {
    case HK_SHAPE_BOX: {
      const auto* box = static_cast<const hkBoxShape*>(shape);
      // The strings returned by Vec live until the end of this printf statement, which keeps their
      // c_str() pointers valid; they could not be stored for later.
      std::printf("box (type %d): halfExtents %s, radius %g\n", shape->getType(),
                  Vec(box->getHalfExtents()).c_str(), box->getRadius());
      return;
    }
    case HK_SHAPE_SPHERE:
      std::printf("sphere (type %d): radius %g\n", shape->getType(),
                  static_cast<const hkConvexShape*>(shape)->getRadius());
      return;
    case HK_SHAPE_CAPSULE: {
      const auto* capsule = static_cast<const hkCapsuleShape*>(shape);
      std::printf("capsule (type %d): vertexA %s, vertexB %s, radius %g\n", shape->getType(),
                  Vec(capsule->getVertex(0)).c_str(), Vec(capsule->getVertex(1)).c_str(),
                  capsule->getRadius());
      return;
    }
    case HK_SHAPE_CONVEX_VERTICES: {
      const auto* convex = static_cast<const hkConvexVerticesShape*>(shape);
      std::printf("convex vertices (type %d): %d vertices, radius %g\n", shape->getType(),
                  convex->getNumVertices(), convex->getRadius());
      for (int i = 0; i < convex->getNumVertices(); ++i) {
        Indent(depth + 1);
        std::printf("vertex %d: %s\n", i, Vec(convex->getVertex(i)).c_str());
      }
      return;
    }
    case HK_SHAPE_TRANSFORM: {
      const auto* transform = static_cast<const hkTransformShape*>(shape);
      hkQuaternion q;
      // The transform keeps its rotation as a matrix; it is turned into a quaternion so that it
      // reads like the rotations of bodies and phantoms.
      q.set(transform->getTransform().getRotation());
      std::printf("transform (type %d): translation %s, rotation %s\n", shape->getType(),
                  Vec(transform->getTransform().getTranslation()).c_str(), Quat(q).c_str());
      // The child is printed in its own space; the translation and rotation above are not applied
      // to its numbers.
      PrintShape(system, transform->getChildShape(), depth + 1);
      return;
    }
    case HK_SHAPE_LIST: {
      const auto* list = static_cast<const hkListShape*>(shape);
      std::printf("list (type %d): %d children\n", shape->getType(), list->getNumChildShapes());
      for (int i = 0; i < list->getNumChildShapes(); ++i) {
        // The filter info belongs to the list's slot, not to the child, so it gets its own line
        // and the child goes one level below. For a list at depth 1 the slots are at depth 2 and
        // the shapes at depth 3.
        Indent(depth + 1);
        std::printf("child %d: collisionFilterInfo 0x%08X\n", i, list->getCollisionFilterInfo(i));
        PrintShape(system, list->getChildShape(i), depth + 2);
      }
      return;
    }
    case HK_SHAPE_MOPP:
      std::printf("mopp (type %d) over:\n", shape->getType());
      // Only the wrapped collection is listed, not the tree built over it.
      PrintShape(system, static_cast<const hkMoppBvTreeShape*>(shape)->getShapeCollection(), depth + 1);
      return;
    case HK_SHAPE_TRIANGLE_COLLECTION: {
      const auto* mesh = static_cast<const hkSimpleMeshShape*>(shape);
      // Both mesh classes arrive under the same type number, so the run-time type has to tell them
      // apart; the result is null for a plain mesh.
      const auto* storage = dynamic_cast<const KZStorageMeshShape*>(mesh);
      std::printf("%s (type %d): %d vertices, %d triangles, radius %g\n",
                  storage != nullptr ? "storage mesh" : "mesh", shape->getType(), mesh->getNumVertices(),
                  mesh->getNumTriangles(), mesh->getRadius());
      for (int i = 0; i < mesh->getNumVertices(); ++i) {
        Indent(depth + 1);
        std::printf("vertex %d: %s\n", i, Vec(mesh->getVertex(i)).c_str());
      }
      for (int i = 0; i < mesh->getNumTriangles(); ++i) {
        const hkSimpleMeshShape::Triangle& t = mesh->getTriangle(i);
        Indent(depth + 1);
        std::printf("triangle %d: %d %d %d, materialIndex %u", i, t.m_a, t.m_b, t.m_c,
                    mesh->getMaterialIndex(i));
        // The material pointer is resolved separately from the materialIndex printed before it. A
        // plain mesh has only the index.
        if (storage != nullptr) std::printf(", %s", MaterialName(system, storage->GetMaterial(i)).c_str());
        std::printf("\n");
      }
      return;
    }
    default:
      // An unlisted type does not stop the dump, but nothing is cast, so whatever it contains is
      // not shown.
      std::printf("shape of type %d\n", shape->getType());
      return;
  }
}

void PrintProperties(const hkWorldObject& object, int depth) {
  for (int i = 0; i < object.getNumProperties(); ++i) {
    Indent(depth);
    // The value is read as an integer, whatever it was meant to be, and shown in decimal and
    // hexadecimal.
    std::printf("property 0x%X: %llu (0x%llX)\n", object.getPropertyKey(i),
                static_cast<unsigned long long>(object.getPropertyValue(i).getInt()),
                static_cast<unsigned long long>(object.getPropertyValue(i).getInt()));
  }
}

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  // Must exist before the read, because the channel can pass reports only to devices already
  // added.
  ReaderReports reports;
  TULM::Havok::HavokResourceHeader* header = TULM::Havok::HavokResource::CheckAndReadHavokData(
      bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (header == nullptr) return qmtool::Fail(kCmd, "%s: %s", path, reports.Text().c_str());
  // Refers into what header holds, so it is valid only until the delete at the end.
  const KZPhysicsSystem& system = *header->GetPhysicsSystem();
  std::printf("%s: physics resource, %zu bytes, system \"%s\", userData %lu, %s\n", path, bytes.size(),
              system.getName(), static_cast<unsigned long>(system.getUserData()),
              system.isActive() ? "active" : "inactive");
  std::printf("%zu materials, %d rigid bodies, %d phantoms, %zu bone bindings\n", system.m_materials.size(),
              system.getNumRigidBodies(), system.getNumPhantoms(), system.m_boneBindings.size());
  for (std::size_t i = 0; i < system.m_materials.size(); ++i) {
    const KZMaterial* m = system.m_materials[i];
    // An empty slot still takes a number; skipping it silently would break the match with the
    // indices from MaterialName.
    if (m == nullptr) {
      std::printf("material %zu: none\n", i);
      continue;
    }
    std::printf(
        "material %zu: materialType %d, materialFlags 0x%X, collisionFilterInfo 0x%08X, friction %g, "
        "restitution %g\n",
        i, m->m_materialType, static_cast<unsigned int>(m->m_materialFlags), m->m_collisionFilterInfo,
        m->m_friction, m->m_restitution);
  }
  for (int i = 0; i < system.getNumRigidBodies(); ++i) {
    hkRigidBody* body = system.getRigidBody(i);
    hkRigidBodyCinfo info;
    // The figures come from the loaded body and not from the raw bytes of the file.
    body->getCinfo(info);
    // Hashes are matched to bodies by index and may be fewer than the bodies: with three bodies
    // and two hashes, body 2 prints 0x00000000, the same as a stored zero.
    std::printf(
        "body %d \"%s\": hash 0x%08X, motionType %d (%s), mass %g, position %s, rotation %s, friction %g, "
        "restitution %g, collisionFilterInfo 0x%08X\n",
        i, system.getRigidBodyName(i),
        i < static_cast<int>(system.m_hashValues.size()) ? system.m_hashValues[i] : 0u,
        static_cast<int>(info.m_motionType), MotionName(info.m_motionType), info.m_mass,
        Vec(info.m_position).c_str(), Quat(info.m_rotation).c_str(), info.m_friction, info.m_restitution,
        info.m_collisionFilterInfo);
    PrintProperties(*body, 1);
    PrintShape(system, info.m_shape, 1);
  }
  for (std::size_t i = 0; i < system.m_boneBindings.size(); ++i)
    std::printf("bone binding %zu: %u (0x%08X)\n", i, system.m_boneBindings[i], system.m_boneBindings[i]);
  for (int i = 0; i < system.getNumPhantoms(); ++i) {
    const hkPhantom* phantom = system.getPhantom(i);
    std::printf("phantom %d \"%s\": collisionFilterInfo 0x%08X", i, system.getPhantomName(i),
                phantom->getCollidable()->getCollisionFilterInfo());
    // Only phantoms derived from hkShapePhantom have a transform to print; others get the line
    // without it. The line break waits until after this block.
    if (const auto* shaped = dynamic_cast<const hkShapePhantom*>(phantom)) {
      hkQuaternion q;
      q.set(shaped->getTransform().getRotation());
      std::printf(", translation %s, rotation %s", Vec(shaped->getTransform().getTranslation()).c_str(),
                  Quat(q).c_str());
    }
    std::printf("\n");
    PrintProperties(*phantom, 1);
    PrintShape(system, phantom->getCollidable()->getShape(), 1);
  }
  // Dump owns the header the reader returned. It goes last, since the bodies, shapes and names
  // printed above were all reached through it.
  delete header;
  return 0;
}

int RunPhysics(int argc, char** argv) {
  // argv[0] is the command's own name, so a count of 4 means the word "build" and two paths.
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  return qmtool::Fail(kCmd, "usage: physics build DESCRIPTION OUT | physics dump FILE");
}

qmtool::Command physics{"physics", "build DESCRIPTION OUT | dump FILE",
                        "write physics resources from text descriptions, or list one", &RunPhysics};

}  // namespace
