/*
 * Exercises TextReference, which reads language entries from a text buffer and asks a stream
 * service to load the text of one language at a time. The service here is a recorder that turns
 * each call into a string, so the tests compare the exact order of calls as well as the calls
 * themselves. The fixture installs the recorder before each test and removes it afterwards,
 * because the service is a global setting. Parsing tests look at the entries and the allocator
 * counts, while loading tests look at the log, the held handle and the current language.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/locale/locale_services.h"
#include "foundation/locale/text_reference.h"
#include "foundation/locale/locale_test_support.h"
#include "writers/string_table_writer.h"

namespace {

namespace W = quillmoor::writers;
using qmtest::locale::Image;
using TULM::Locale::LocaleMessage;
using TULM::Locale::TextReference;

// Builds a resource with "en" as entry 0 and "fr" as entry 1. A failure in the writer is reported
// as a test failure but does not stop the caller, which then gets whatever text was produced.
std::string Reference() {
  std::string text, error;
  EXPECT_TRUE(W::BuildTextReference("refs", {{"en", "text\\english.str", "0x11"}, {"fr", "text\\french.str", "0x22"}},
                                    &text, &error))
      << error;
  return text;
}

// Records what the text reference asks of the stream manager.
class RecordingStreams : public TULM::Locale::ITextStreamService {
 public:
  // The returned handle is whatever the test put in nextHandle. A test sets it to 0 to play a
  // failed load, or to a new number to tell a second stream from the first.
  std::uint32_t Load(const char* streamName) override {
    log.push_back(std::string("load ") + streamName);
    return nextHandle;
  }
  void LinkStreamMsg(std::uint32_t handle, TextReference*) override { log.push_back("link " + std::to_string(handle)); }
  void UnLinkStreamMsg(std::uint32_t handle, TextReference*) override {
    log.push_back("unlink " + std::to_string(handle));
  }
  void Unload(std::uint32_t handle) override { log.push_back("unload " + std::to_string(handle)); }
  void SendMsg(LocaleMessage message) override {
    log.push_back(message == LocaleMessage::LocalizedTextLoadRequested ? "requested" : "completed");
  }
  std::uint32_t nextHandle = 5;
  std::vector<std::string> log;
};

class TextReferenceTest : public qmtest::locale::StringFixture {
 protected:
  void SetUp() override {
    StringFixture::SetUp();
    // The service is given the address of a fixture member, so TearDown has to reset it to null
    // before the fixture and its recorder are destroyed.
    TULM::Locale::SetTextStreamService(&streams);
  }
  void TearDown() override { TULM::Locale::SetTextStreamService(nullptr); }
  qmtest::CountingAllocator allocator;
  RecordingStreams streams;
};

TEST_F(TextReferenceTest, ReadsEntriesInPlace) {
  // Line ends are mixed, and blank lines stand before and between the fields. After the header
  // "refs", every three non-empty lines form one entry, so the leftover "extra" starts a third
  // group that stays incomplete and is not counted.
  Image image(std::string("\r\n") + "refs\n\nen\r\ntext\\english.str\n0x11\n\n" + "fr\ntext\\french.str\n0x22\nextra\n");
  {
    // The inner scope ends the reference before the allocator is checked below: it holds one
    // allocator reference while alive and must give it back.
    TextReference ref(image.data(), image.size(), &allocator);
    EXPECT_EQ(allocator.RefCount(), 1);
    ASSERT_EQ(ref.GetNumEntries(), 2u);
    EXPECT_STREQ(ref.GetLanguageName(1), "fr");
    EXPECT_STREQ(ref.GetStreamName(0), "text\\english.str");
    EXPECT_STREQ(ref.GetStreamGuid(1), "0x22");
    EXPECT_EQ(ref.GetLanguageName(2), nullptr);
    std::uint32_t index = 9;
    EXPECT_TRUE(ref.FindLanguage("FR", &index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(ref.FindLanguage("de", &index));
    EXPECT_TRUE(ref.GetCurrentLanguageName().empty());
    EXPECT_GE(ref.GetCurrentLanguageName().capacity(), 8);
    EXPECT_EQ(ref.GetStreamHandle(), 0u);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 0);
}

TEST_F(TextReferenceTest, LastByteBecomesNulAndEmptyResourcesHaveNoEntries) {
  // The last byte is cut off even when it is not a line end.
  Image cut(std::string("refs\nen\nstream\nid9"));
  // The final '9' is overwritten by the terminator, so the third field "id9" reads back as "id".
  TextReference a(cut.data(), cut.size(), &allocator);
  ASSERT_EQ(a.GetNumEntries(), 1u);
  EXPECT_STREQ(a.GetStreamGuid(0), "id");

  unsigned char guard[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  TextReference empty(guard + 2, 0, &allocator);  // must not write before its buffer
  EXPECT_EQ(empty.GetNumEntries(), 0u);
  EXPECT_EQ(guard[1], 0xAA);
  EXPECT_EQ(guard[2], 0xAA);

  Image oneLine(std::string("refs only\n"));
  TextReference header(oneLine.data(), oneLine.size(), &allocator);
  EXPECT_EQ(header.GetNumEntries(), 0u);
}

TEST_F(TextReferenceTest, LoadsOneStreamPerLanguage) {
  Image image(Reference());
  TextReference ref(image.data(), image.size(), &allocator);

  ref.LoadText("de");  // unknown: nothing asked, nothing sent
  EXPECT_TRUE(streams.log.empty());

  ref.LoadText("EN");
  EXPECT_EQ(streams.log, (std::vector<std::string>{"load text\\english.str", "requested", "link 5"}));
  // Handle and language name are kept together. The name has the spelling of the entry, "en", and
  // not that of the argument "EN".
  EXPECT_EQ(ref.GetStreamHandle(), 5u);
  EXPECT_STREQ(ref.GetCurrentLanguageName().c_str(), "en");

  streams.log.clear();
  ref.ChangeLanguage("En");  // the current language: nothing
  EXPECT_TRUE(streams.log.empty());

  // A new handle shows which stream each call means: 5 has to be unloaded before the French stream
  // is requested and linked as 6.
  streams.nextHandle = 6;
  ref.ChangeLanguage("fr");
  EXPECT_EQ(streams.log, (std::vector<std::string>{"unload 5", "load text\\french.str", "requested", "link 6"}));

  streams.log.clear();
  // Completion removes the link but keeps the handle, which is why UnLoadText further down still
  // has stream 6 to unload.
  ref.OnStreamLoadComplete();
  EXPECT_EQ(streams.log, (std::vector<std::string>{"unlink 6", "completed"}));

  streams.log.clear();
  ref.UnLoadText();
  EXPECT_EQ(streams.log, (std::vector<std::string>{"unload 6"}));
  EXPECT_EQ(ref.GetStreamHandle(), 0u);
  EXPECT_TRUE(ref.GetCurrentLanguageName().empty());
  streams.log.clear();
  ref.UnLoadText();  // nothing held
  EXPECT_TRUE(streams.log.empty());
}

TEST_F(TextReferenceTest, CancelledStreamSendsNoCompletion) {
  Image image(Reference());
  TextReference ref(image.data(), image.size(), &allocator);
  ref.LoadText("fr");
  streams.log.clear();
  ref.OnStreamCancel();
  // A cancel unlinks the stream just as completion does, but no message follows.
  EXPECT_EQ(streams.log, (std::vector<std::string>{"unlink 5"}));
}

TEST_F(TextReferenceTest, FailedLoadKeepsNoStream) {
  Image image(Reference());
  TextReference ref(image.data(), image.size(), &allocator);
  // Handle 0 means the load failed. The log then ends after the load call, with no message and no
  // link, and neither handle nor language is stored.
  streams.nextHandle = 0;
  ref.LoadText("en");
  EXPECT_EQ(streams.log, (std::vector<std::string>{"load text\\english.str"}));
  EXPECT_EQ(ref.GetStreamHandle(), 0u);
  EXPECT_TRUE(ref.GetCurrentLanguageName().empty());
}

}  // namespace
