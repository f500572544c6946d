/*
 * Starts the engine with a small block of tagged plug-in data added to materials and geometries.
 * The callbacks append to one shared call list, which SetUp clears, and the constructor writes a
 * tag that DataOf reads back at the offset kept from registration. SetUp registers the modules and
 * the plug-ins first, then opens the engine, then starts it.
 */
#pragma once
// The engine started with the material, mesh and geometry modules attached
// as the framework's world plug-in attach does, plus a test plug-in on
// materials and on geometry whose callbacks are recorded.
#include <string>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine_fixture.h"

namespace enginetest {

struct ObjectPluginData {
  std::uint32_t tag;
};

inline std::vector<std::string>& ObjectPluginCalls() {
  // One list for the whole program, so entries outlive a test unless SetUp clears them.
  static std::vector<std::string> calls;
  return calls;
}

inline void* ObjectPluginConstruct(void* object, std::int32_t offset, std::int32_t) {
  reinterpret_cast<ObjectPluginData*>(static_cast<char*>(object) + offset)->tag = 0x5EED;
  ObjectPluginCalls().push_back("construct");
  return object;
}

inline void* ObjectPluginDestruct(void* object, std::int32_t, std::int32_t) {
  ObjectPluginCalls().push_back("destruct");
  return object;
}

inline void* ObjectPluginCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *reinterpret_cast<ObjectPluginData*>(static_cast<char*>(dst) + offset) =
      *reinterpret_cast<const ObjectPluginData*>(static_cast<const char*>(src) + offset);
  ObjectPluginCalls().push_back("copy");
  return dst;
}

inline constexpr std::uint32_t kObjectPluginId = 0x7F20;

class WorldObjectsTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    // Cleared before anything is registered, so that the list holds this test's callbacks only.
    ObjectPluginCalls().clear();
    ASSERT_GE(ZwEngineRegisterPlugin(zpMATERIALMODULEBYTES, zpID_MATERIALMODULE, &_zpMaterialOpen, &_zpMaterialClose), 0);
    ASSERT_GE(ZwEngineRegisterPlugin(zpMESHMODULEBYTES, zpID_MESHMODULE, &_zpMeshOpen, &_zpMeshClose), 0);
    ASSERT_GE(ZwEngineRegisterPlugin(zpGEOMETRYMODULEBYTES, zpID_GEOMETRYMODULE, &_zpGeometryOpen, &_zpGeometryClose), 0);
    ASSERT_EQ(1, _zpGeometryAttachPlugins());
    materialOffset_ = ZpMaterialRegisterPlugin(sizeof(ObjectPluginData), kObjectPluginId, &ObjectPluginConstruct,
                                               &ObjectPluginDestruct, &ObjectPluginCopy);
    // No copy callback is given for geometries, so of these two registrations only the material
    // one can log "copy".
    geometryOffset_ = ZpGeometryRegisterPlugin(sizeof(ObjectPluginData), kObjectPluginId, &ObjectPluginConstruct,
                                               &ObjectPluginDestruct, nullptr);
    ASSERT_GE(materialOffset_, 0);
    ASSERT_GE(geometryOffset_, 0);
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  // The offset must belong to the object's own type: materialOffset_ for a material,
  // geometryOffset_ for a geometry.
  static ObjectPluginData* DataOf(void* object, std::int32_t offset) {
    return reinterpret_cast<ObjectPluginData*>(static_cast<char*>(object) + offset);
  }

  int displayId_ = 0;
  // Starts at -1, below the 0 that a successful registration reaches at least.
  std::int32_t materialOffset_ = -1;
  std::int32_t geometryOffset_ = -1;
};

}  // namespace enginetest
