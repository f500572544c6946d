/*
 * One section with commands 0 to 11 is built from a lesson description, and a filled-in sample
 * description is supplied for it. Number words are written even when zero; texts and the target
 * may be missing.
 */
#include "writers/tutorial_pip_writer.h"

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

std::vector<std::uint8_t> TutorialPiPPacket(const TutorialPiPDesc& d) {
  ChunkedPacketWriter w("UITutorialPiP");
  w.InstanceId(d.id).Section("UITutorialPiP");
  // The order of this array sets command numbers 0 to 4. An empty name leaves a gap instead of
  // shifting the rest: without deactivate, command 1 is missing and oneTestCompleted is still 2.
  const std::string* names[] = {&d.activate, &d.deactivate, &d.oneTestCompleted, &d.allTestsCompleted,
                                &d.unsupportedPlatform};
  for (std::uint32_t i = 0; i < 5; ++i) {
    if (!names[i]->empty()) w.Text(i, *names[i]);
  }
  w.Word(5, d.supportedPlatforms).Word(6, d.bodyTextId);
  if (!d.animName.empty()) w.Text(7, d.animName);
  w.Word(8, d.gestureTestType);
  if (d.target.IsValid()) w.Guid(9, d.target);
  w.Word(10, d.numTests).Word(11, d.userFlags);
  return w.Finish();
}

// The id, supportedPlatforms, target and userFlags keep the struct's defaults.
TutorialPiPDesc SampleTutorialPiP() {
  TutorialPiPDesc d;
  d.activate = "iMsgPunchLessonStart";
  d.deactivate = "iMsgPunchLessonStop";
  d.oneTestCompleted = "iMsgPunchLessonOne";
  d.allTestsCompleted = "iMsgPunchLessonDone";
  d.unsupportedPlatform = "iMsgPunchLessonUnsupported";
  d.bodyTextId = 0x2B1E0C51;
  d.animName = "punch";
  d.gestureTestType = 1;
  d.numTests = 3;
  return d;
}

}  // namespace quillmoor::writers
