// The run report's view of the physics world: the world opening and
// closing, the bodies each stream adds and removes (also when both happen
// between two frames), the bodies a closing world still held, and a report
// that ends before the world does.
#include "main/run_report.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "main/boot_log.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"

namespace {

using TULM::Havok::HavokManager;

// Keeps what the program's log prints while it lives.
class LogCapture : public KZ::Core::Debug::Formatter, public KZ::Core::Debug::Device {
 public:
  LogCapture() : Device(this, m_buffer, sizeof m_buffer) { TULM::Main::Log().AddDevice(this); }
  ~LogCapture() override { TULM::Main::Log().RemoveDevice(this); }
  bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format,
              va_list args) override {
    return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) >= 0;
  }
  // What was printed since the last call.
  std::string Take() {
    std::string text;
    text.swap(m_text);
    return text;
  }

 protected:
  void Output(const char* text, int length) override {
    m_text.append(text, static_cast<std::size_t>(length));
  }

 private:
  char m_buffer[512];
  std::string m_text;
};

// A box in the world; with a stream id when `stream` is not 0.
hkRigidBody* AddBox(hkWorld* world, hkMotion::MotionType motion, std::uint32_t stream) {
  hkBoxShape* shape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_motionType = motion;
  info.m_mass = motion == hkMotion::MOTION_FIXED ? 0.0f : 1.0f;
  hkRigidBody* body = new hkRigidBody(info);
  shape->removeReference();
  if (stream != 0) body->addProperty(TULM::Havok::kPropertyStreamId, hkPropertyValue(hkUint64{stream}));
  world->addEntity(body);
  body->removeReference();  // the world's reference keeps it
  return body;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RunReportPhysics, StreamsBodiesAreReportedAsTheyComeAndGo) {
  LogCapture log;
  TULM::Main::RunReport report;
  report.EndFrame();
  EXPECT_FALSE(Has(log.Take(), "physics"));

  HavokManager* manager = TULM::Havok::HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  hkWorld* world = manager->mp_World;
  // Bodies already in the world when the report first sees it count as added.
  AddBox(world, hkMotion::MOTION_FIXED, 0xABCD);
  report.EndFrame();
  std::string text = log.Take();
  EXPECT_TRUE(Has(text, "physics world opened")) << text;
  EXPECT_TRUE(Has(text, "physics: 1 bodies of stream 0x0000ABCD added to the world")) << text;

  hkRigidBody* loose = AddBox(world, hkMotion::MOTION_DYNAMIC, 0xABCD);
  AddBox(world, hkMotion::MOTION_DYNAMIC, 0);  // no stream: counted, not named
  AddBox(world, hkMotion::MOTION_DYNAMIC, 0x1234);
  report.EndFrame();
  text = log.Take();
  EXPECT_TRUE(Has(text, "physics: 1 bodies of stream 0x0000ABCD added to the world")) << text;
  EXPECT_TRUE(Has(text, "physics: 1 bodies of stream 0x00001234 added to the world")) << text;
  EXPECT_TRUE(Has(text, "physics: 3 bodies awake, 0 asleep")) << text;

  // Added and removed between two frames: both are told.
  hkRigidBody* brief = AddBox(world, hkMotion::MOTION_DYNAMIC, 0x1234);
  world->removeEntity(brief);
  world->removeEntity(loose);
  report.EndFrame();
  text = log.Take();
  EXPECT_TRUE(Has(text, "physics: 1 bodies of stream 0x00001234 added to the world")) << text;
  EXPECT_TRUE(Has(text, "physics: 1 bodies of stream 0x00001234 removed from the world")) << text;
  EXPECT_TRUE(Has(text, "physics: 1 bodies of stream 0x0000ABCD removed from the world")) << text;
  EXPECT_TRUE(Has(text, "physics: 2 bodies awake, 0 asleep")) << text;

  // The world closes with bodies of both streams still in it.
  TULM::Havok::HavokManager_Close();
  report.EndFrame();
  text = log.Take();
  EXPECT_TRUE(Has(text, "physics: the world closed with 1 bodies of stream 0x0000ABCD still in it")) << text;
  EXPECT_TRUE(Has(text, "physics: the world closed with 1 bodies of stream 0x00001234 still in it")) << text;
  EXPECT_TRUE(Has(text, "physics world closed after 0 steps")) << text;
  EXPECT_FALSE(Has(text, "removed from the world")) << text;

  report.PrintStats();
  text = log.Take();
  EXPECT_TRUE(Has(text,
                  "stats: physics: 1 world opened, 0 steps; the last frame with a world had 2 bodies awake, "
                  "0 asleep and 1 fixed"))
      << text;
}

TEST(RunReportPhysics, AReportThatEndsFirstLeavesNothingOnTheWorld) {
  HavokManager* manager = TULM::Havok::HavokManager_Open(false);
  ASSERT_NE(nullptr, manager);
  {
    LogCapture log;
    TULM::Main::RunReport report;
    report.EndFrame();
    EXPECT_TRUE(Has(log.Take(), "physics world opened"));
  }
  // The world goes on adding, removing and closing without the report.
  hkRigidBody* body = AddBox(manager->mp_World, hkMotion::MOTION_DYNAMIC, 0xABCD);
  manager->mp_World->removeEntity(body);
  AddBox(manager->mp_World, hkMotion::MOTION_DYNAMIC, 0xABCD);
  TULM::Havok::HavokManager_Close();
}

}  // namespace
