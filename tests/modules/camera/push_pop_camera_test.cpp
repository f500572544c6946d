// The placed PushCamera and PopCamera objects: on their message they push or
// pop the description they name, on the viewport of the player the message
// names or else viewport 0.
#include "modules/camera/push_pop_camera.h"

#include <gtest/gtest.h>

#include <string>

#include "../../framework/core/message_test_support.h"
#include "../../support/channel_reports.h"
#include "camera_test_support.h"
#include "framework/core/event_scheduler.h"

namespace cameratest {
namespace {

const guid128_t kFarChase(0xFA5, 0, 0, 1);
const guid128_t kPushId(0xFA5, 0, 0, 2);
const guid128_t kPopId(0xFA5, 0, 0, 3);

class PushPop : public CameraWorld {
 protected:
  void SetUp() override {
    CameraWorld::SetUp();
    if (HasFatalFailure()) return;
    enter = std::make_unique<msgtest::ScopedMsg>("iMsgTest_CameraTriggerEnter");
    leave = std::make_unique<msgtest::ScopedMsg>("iMsgTest_CameraTriggerLeave");
  }
  void TearDown() override {
    objects.clear();
    enter.reset();
    leave.reset();
    CameraWorld::TearDown();
  }
  M::ChaseCameraInfo* FarChase() {
    return Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kFarChase).Float("FarDist", 9.0f));
  }
  template <typename T>
  T* Script(const char* className, const guid128_t& id, const msgtest::ScopedMsg& msg, const guid128_t& camera,
            float blend) {
    return Make<T>(W::CameraPacketWriter(className, id)
                       .Text("targetName", msg.name())
                       .Guid("cameraTarget", camera)
                       .Float("blendTime", blend));
  }
  static void Send(msgtest::ScopedMsg& msg, void* data = nullptr) { PXD::SendMsg(msg.id(), data); }

  std::unique_ptr<msgtest::ScopedMsg> enter;
  std::unique_ptr<msgtest::ScopedMsg> leave;
};

TEST_F(PushPop, TheMessagesPushAndPopTheNamedDescription) {
  M::ChaseCameraInfo* far = FarChase();
  auto* push = Script<M::PushCamera>("PushCamera", kPushId, *enter, kFarChase, 0.75f);
  Script<M::PopCamera>("PopCamera", kPopId, *leave, kFarChase, 0.25f);
  EXPECT_EQ(push->m_cameraTarget, kFarChase);
  EXPECT_FLOAT_EQ(push->m_blendTime, 0.75f);
  M::ChaseCameraInfo street;  // the player's view beneath
  street.m_freeOnPop = 0;
  cameras->PushCameraInfo(0, &street, 0.0f, F::CAMERA_INTERP_COS, false);
  qmtest::ChannelReports reports(M::CameraReportChannel());

  Send(*enter);  // a message without data: viewport 0
  EXPECT_EQ(Top(), far);
  EXPECT_EQ(1, reports.Count((std::string("PushCamera: ") + kFarChase.guid_str().c_str() + " on viewport 0 over 0.75 s").c_str()));
  EXPECT_FLOAT_EQ(Blender().m_requestedBlendTime, 0.75f);
  EXPECT_EQ(Blender().m_requestedInterpType, F::CAMERA_INTERP_LINEAR);
  Send(*leave);
  EXPECT_EQ(Top(), &street);
  EXPECT_FLOAT_EQ(Blender().m_requestedBlendTime, 0.25f);
  EXPECT_EQ(1, reports.Count((std::string("PopCamera: ") + kFarChase.guid_str().c_str() + " from viewport 0 over 0.25 s").c_str()));
  cameras->PopCameraInfo(0, &street, 0.0f, F::CAMERA_INTERP_LINEAR, false);
}

// A payload naming a registered player pushes on that player's viewport; a
// payload naming something else, or nothing, pushes on viewport 0.
TEST_F(PushPop, ThePlayerTheMessageNamesChoosesTheViewport) {
  M::ChaseCameraInfo* far = FarChase();
  Script<M::PushCamera>("PushCamera", kPushId, *enter, kFarChase, 0.0f);
  F::BasePlayer second(nullptr, 0);
  ASSERT_EQ(players->RegisterPlayer(&second, 1), 1);
  F::BasePtrMsgData aboutSecond(&second);
  Send(*enter, &aboutSecond);
  EXPECT_EQ(Top(1), far);
  EXPECT_EQ(Top(0), nullptr);

  Target* someone = MakeTarget(guid128_t(0x7A96, 1, 1, 1));
  F::BasePtrMsgData aboutSomeone(someone);
  Send(*enter, &aboutSomeone);
  EXPECT_EQ(Top(0), far);
  players->UnRegisterPlayer(&second);
}

// A GUID naming nothing does nothing; one naming an object that is no
// description passes null, which the stack ignores; a description that went
// before the message is named by nothing.
TEST_F(PushPop, UnresolvedOrWrongDescriptionsPushNothing) {
  Target* notACamera = MakeTarget(guid128_t(0x7A96, 2, 2, 2));
  Script<M::PushCamera>("PushCamera", kPushId, *enter, guid128_t(0x7A96, 2, 2, 2), 0.0f);
  Script<M::PushCamera>("PushCamera", guid128_t(0xFA5, 0, 0, 4), *enter, guid128_t(0xDEAD, 0, 0, 0), 0.0f);
  qmtest::ChannelReports reports(M::CameraReportChannel());
  Send(*enter);
  EXPECT_EQ(Top(), nullptr);
  EXPECT_EQ(1, reports.Count((std::string("no camera description ") + guid128_t(0xDEAD, 0, 0, 0).guid_str().c_str()).c_str()));
  EXPECT_EQ(Blender().m_cameraInfoStackIdx, -1);
  (void)notACamera;

  auto* far = Make<M::ChaseCameraInfo>(W::CameraPacketWriter("ChaseCameraInfo", kFarChase), true);
  Script<M::PopCamera>("PopCamera", kPopId, *leave, kFarChase, 0.0f);
  delete far;
  Send(*leave);
  EXPECT_EQ(Blender().m_cameraInfoStackIdx, -1);
}

// Other messages are ignored; a later name re-links the object.
TEST_F(PushPop, OnlyItsOwnMessageTriggersIt) {
  M::ChaseCameraInfo* far = FarChase();
  auto* push = Script<M::PushCamera>("PushCamera", kPushId, *enter, kFarChase, 0.0f);
  Send(*leave);
  EXPECT_EQ(Top(), nullptr);
  W::CameraPacketWriter relink("PushCamera", kPushId);
  relink.Text("targetName", leave->name());
  Keep(relink.Finish());
  push->HandleAttributes(BindKept());
  Send(*enter);
  EXPECT_EQ(Top(), nullptr) << "no longer linked to the first name";
  Send(*leave);
  EXPECT_EQ(Top(), far);
}

}  // namespace
}  // namespace cameratest
