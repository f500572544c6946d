// Dynamic text fields on the running player: the text instance's initial
// values, bound variables, members and change flags, and the hand-off to
// the platform's string slots (outputs filled before the call, handles
// released when the text changes and when the field dies).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiplayer/vyx_text_field.h"
#include "vyx_play_support.h"

namespace {

using namespace vyx_play;

// Fake string slots for the platform. The callbacks are plain function pointers, so everything
// they count or record has to be static, and a test reads it back afterwards. Allocate adds one to
// live and Deallocate takes one away, which lets the fixture check that handles balance when the
// player is gone.
struct Platform {
  static inline std::vector<std::string> allocated;
  // Copies of the parameter blocks. The copy is shallow: text pointers such as szFontName still
  // point at the owner's storage, so read them while the player lives. The text itself is kept as
  // a std::string in allocated.
  static inline std::vector<VyxAllocateStringParameters> records;
  static inline int live = 0, drawn = 0;
  static inline int handles = 0;
  static void* Allocate(VyxAllocateStringParameters* p) {
    allocated.push_back(p->szString != nullptr ? p->szString : "(null)");
    // This copy has to come before the two writes below. It keeps the values the field passed in,
    // so a record can show nMaxScroll 1 while the field ends up with 3.
    records.push_back(*p);
    p->nMaxScroll = 3;  // the layout the platform reports
    p->fTextWidth = 42.0f;
    ++live;
    // Handles run 0x101, 0x102 and so on. They are distinct and not null, but point at nothing, so
    // they may only be handed back, not dereferenced.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x100 + ++handles));
  }
  // The handle is ignored: live shows how many are still out, not whether the right one was
  // returned.
  static void Deallocate(void*, unsigned) { --live; }
  static void Draw(void*, VyxMaskRenderOperation) { ++drawn; }
  // The statics outlast a test, so each installation clears them. Without this, counts and texts
  // of an earlier test would show up in the next.
  static void Install() {
    allocated.clear();
    records.clear();
    live = drawn = handles = 0;
    gVyxFuncs.pfnAllocateString = &Allocate;
    gVyxFuncs.pfnDeallocateString = &Deallocate;
    gVyxFuncs.pfnDrawString = &Draw;
  }
};

class TextFieldTest : public PlayTest {
 protected:
  void TearDown() override {
    // The player has to die before the check, because a field gives back its last handle only when
    // it is destroyed. The base TearDown comes after both.
    mPlayer.reset();
    EXPECT_EQ(0, Platform::live);  // every handle given back
    PlayTest::TearDown();
  }
  // The cast is unchecked, so the caller must know that the instance is a text field; several
  // tests assert IsText first.
  VyxCharacterTextInst* Field(VyxCIH* at) { return static_cast<VyxCharacterTextInst*>(at->GetData()); }
  // Builds a movie with one font and one text field named t at depth 1. The text argument is
  // appended to the field's definition line and actions goes inside the frame's action block. Each
  // action line must end in a newline, since the closing end follows directly. The fake slots are
  // installed before Start, so allocations made while starting are recorded too.
  void StartWith(const std::string& text, const std::string& actions = "") {
    P();
    Platform::Install();
    Start("character 1 font Sans\ncharacter 2 text 0 0 100 20 font 1 colour 0xFF102030 height 14 " + text +
          "\nframe\n  place 1 char 2 name \"t\"\n  action\n" + actions + "  end\nend\n");
  }
};

TEST_F(TextFieldTest, APlacedFieldHandsItsRecordToThePlatformWithItsCurrentOutputs) {
  StartWith("initial \"Hello\" wordwrap");
  VyxCIH* t = AtDepth(Level(0), 1);
  ASSERT_NE(nullptr, t);
  ASSERT_TRUE(t->IsText());
  P().Render();
  ASSERT_EQ(std::vector<std::string>{"Hello"}, Platform::allocated);
  const VyxAllocateStringParameters& r = Platform::records[0];
  EXPECT_STREQ("Sans", r.szFontName);
  EXPECT_EQ(1, r.nMaxScroll);  // the field's own value before the call
  EXPECT_EQ(1, r.bWordWrap);
  EXPECT_FLOAT_EQ(14.0f, r.fFontHeight);
  EXPECT_EQ(0xFF102030u, r.nColour);
  EXPECT_EQ(1, Platform::drawn);
  EXPECT_EQ(3, Field(t)->nMaxScroll);  // copied back
  // Equality, not a bit test: after drawing, no change flag may be left beside Allocated. That is
  // what lets the second Render reuse the handle.
  EXPECT_EQ(VyxTextFlag::Allocated, Field(t)->eFlags);
  // Drawn again: no new allocation.
  P().Render();
  EXPECT_EQ(1u, Platform::allocated.size());
  EXPECT_EQ(2, Platform::drawn);
}

TEST_F(TextFieldTest, SettingTheTextResetsTheFlagsToExactly0x204AndReallocates) {
  StartWith("initial \"a\"");
  VyxCIH* t = AtDepth(Level(0), 1);
  P().Render();
  KZStringC colour("textColor"), text("text");
  VyxInteger* red = VyxInteger::Create(0xFF0000);
  // A created value starts with count 0, waiting for the next release. The reference holds it
  // during the store, and the Release afterwards gives up only the test's own share.
  red->AddRef();
  t->objectMemberSet(t, &colour, red);
  red->Release();
  // The colour change has replaced the Allocated state left by the first Render.
  EXPECT_EQ(VyxTextFlag::TextColour, Field(t)->eFlags);
  VyxString* b = VyxString::Create("b");
  b->AddRef();
  t->objectMemberSet(t, &text, b);
  b->Release();
  // Storing the text overwrites the whole flag word instead of adding a bit. The colour set before
  // is not lost with it: nColour still holds the red, with FF in its top byte.
  EXPECT_EQ(0x204u, Field(t)->eFlags);
  EXPECT_EQ(0xFFFF0000u, Field(t)->nColour);
  P().Render();
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Platform::allocated);
  // Two allocations with one handle live means the handle for "a" was given back when "b" was
  // allocated.
  EXPECT_EQ(1, Platform::live);
}

// No Render is called here, yet the upper bound is the 3 that Allocate reports, so the layout has
// to be known by the time scroll is stored. The range is 1 to 3: 9 becomes 3, 0 and -5 become 1,
// and 2 stays. The setter returns 0 although it stores the value.
TEST_F(TextFieldTest, ScrollIsClampedToTheLayoutAndReportedUnhandled) {
  StartWith("initial \"a\"");
  VyxCIH* t = AtDepth(Level(0), 1);
  KZStringC scroll("scroll");
  struct Case {
    int to, stored;
  } cases[] = {{9, 3}, {0, 1}, {2, 2}, {-5, 1}};
  for (const Case& c : cases) {
    VyxInteger* v = VyxInteger::Create(c.to);
    v->AddRef();
    EXPECT_EQ(0, t->objectMemberSet(t, &scroll, v));
    v->Release();
    EXPECT_EQ(c.stored, Field(t)->nScroll) << c.to;
  }
}

TEST_F(TextFieldTest, ADollarVariableShowsItsNameAndOtherVariablesTheirValue) {
  StartWith("var \"$menu_title\"");
  VyxCIH* t = AtDepth(Level(0), 1);
  KZStringC variable("variable"), text("text");
  // The variable member sets the text from the name itself.
  VyxString* key = VyxString::Create("$menu_title");
  key->AddRef();
  VyxString* other = VyxString::Create("x");
  other->AddRef();
  // The field starts out bound to $menu_title, so storing x first makes the next store a real
  // change of name.
  t->objectMemberSet(t, &variable, other);
  t->objectMemberSet(t, &variable, key);
  EXPECT_STREQ("$menu_title", Field(t)->mTextValue.c_str());
  key->Release();
  other->Release();
  VyxValue* shown = Member(t, "text");
  KZStringC out;
  shown->toString(out);
  EXPECT_STREQ("$menu_title", out.c_str());
}

// With no text there is nothing to lay out, so the platform is not called and its width of 42
// never arrives. The 100 wide field shrinks to 4 while textWidth stays 0.
TEST_F(TextFieldTest, AnEmptyAutoSizedTextShrinksToFourPixelsAndIsNeverHandedOver) {
  StartWith("");
  VyxCIH* t = AtDepth(Level(0), 1);
  KZStringC autoSize("autoSize");
  VyxString* left = VyxString::Create("left");
  left->AddRef();
  t->objectMemberSet(t, &autoSize, left);
  left->Release();
  P().Render();
  EXPECT_TRUE(Platform::allocated.empty());
  EXPECT_EQ(0, Platform::drawn);
  VyxValue* w = Member(t, "_width");
  EXPECT_FLOAT_EQ(4.0f, w->toFloat());
  EXPECT_FLOAT_EQ(0.0f, Member(t, "textWidth")->toFloat());
  KZStringC mode;
  Member(t, "autoSize")->toString(mode);
  EXPECT_STREQ("left", mode.c_str());
}

TEST_F(TextFieldTest, AFieldWithoutAFontPassesNoFontName) {
  // StartWith always gives the field a font, so this movie is written out by hand.
  P();
  Platform::Install();
  Start("character 2 text 0 0 100 20 initial \"a\"\nframe\n  place 1 char 2\nend\n");
  P().Render();
  ASSERT_EQ(1u, Platform::records.size());
  EXPECT_EQ(nullptr, Platform::records[0].szFontName);
}

TEST_F(TextFieldTest, CreateTextFieldMakesAFieldOfItsOwnWithTheMoviesFirstFont) {
  P();
  Platform::Install();
  // Arguments are pushed last first: height 20, width 100, y 8, x 4, depth 3, the name, then the
  // count 6 and the object. The second call passes only four.
  Start("character 1 sprite\nend\ncharacter 2 font Sans\nframe\n  place 1 char 1 name \"clip\"\n  action\n"
        "    push 20 100 8 4 3 \"field\" 6 \"clip\"\n    getvariable\n    push \"createTextField\"\n"
        "    callmethod\n    pop\n"
        "    push 1 2 3 \"short\" 4 \"clip\"\n    getvariable\n    push \"createTextField\"\n"
        "    callmethod\n    pop\n  end\nend\n");
  VyxCIH* clip = AtDepth(Level(0), 1);
  ASSERT_NE(nullptr, clip);
  // Script depths are stored 16384 higher, so depth 3 is found at 16387.
  EXPECT_EQ(std::vector<int>{3 + 16384}, Depths(clip));  // four arguments make nothing
  VyxCIH* field = AtDepth(clip, 3 + 16384);
  ASSERT_TRUE(field->IsText());
  VyxCharacterTextInst* f = Field(field);
  // The font is held by its character number. Character 1 is the sprite, so the first font is 2.
  EXPECT_EQ(2, f->nFontID);
  EXPECT_TRUE(f->bCreatedDynamic);
  EXPECT_FLOAT_EQ(12.0f, f->fFontSize);
  EXPECT_EQ(0x6u, f->eFlags);
  EXPECT_FLOAT_EQ(100.0f, f->rBounds.fRight);
  EXPECT_FLOAT_EQ(20.0f, f->rBounds.fBottom);
  EXPECT_FLOAT_EQ(4.0f, field->matrix.tx);
  EXPECT_FLOAT_EQ(8.0f, field->matrix.ty);
  // Given a text it is handed over with the movie's font.
  KZStringC text("text");
  VyxString* hi = VyxString::Create("hi");
  hi->AddRef();
  field->objectMemberSet(field, &text, hi);
  hi->Release();
  P().Render();
  ASSERT_EQ(1u, Platform::records.size());
  EXPECT_STREQ("Sans", Platform::records[0].szFontName);
}

TEST_F(TextFieldTest, CreateTextFieldInAMovieWithoutFontsPassesNoFont) {
  P();
  Platform::Install();
  Start("character 1 sprite\nend\nframe\n  place 1 char 1 name \"clip\"\n  action\n"
        "    push 20 100 0 0 1 \"field\" 6 \"clip\"\n    getvariable\n    push \"createTextField\"\n"
        "    callmethod\n    pop\n  end\nend\n");
  VyxCIH* field = AtDepth(AtDepth(Level(0), 1), 1 + 16384);
  ASSERT_NE(nullptr, field);
  // With no font in the movie the id is -1, and the record then carries a null font name.
  EXPECT_EQ(-1, Field(field)->nFontID);
  KZStringC text("text");
  VyxString* hi = VyxString::Create("hi");
  hi->AddRef();
  field->objectMemberSet(field, &text, hi);
  hi->Release();
  P().Render();
  ASSERT_EQ(1u, Platform::records.size());
  EXPECT_EQ(nullptr, Platform::records[0].szFontName);
}

TEST_F(TextFieldTest, TextFormatsReadUnsetFieldsAsUndefinedAndNeverClearStyleBits) {
  // The value is pasted in unquoted, so callers put quotes round strings and leave numbers bare.
  auto setMember = [](const char* var, const char* member, const std::string& value) {
    return std::string("push \"") + var + "\"\ngetvariable\npush \"" + member + "\" " + value + "\nsetmember\n";
  };
  auto trace = [](const std::string& object, const char* member) {
    return object + "push \"" + member + "\"\ngetmember\ntrace\n";
  };
  const std::string f = "push \"f\"\ngetvariable\n";
  const std::string g = "push \"g\"\ngetvariable\n";
  const std::string fieldFormat = "push 0 \"t\"\ngetvariable\npush \"getTextFormat\"\ncallmethod\n";
  auto apply = [](const char* var) {
    return std::string("push \"") + var + "\"\ngetvariable\npush 1 \"t\"\ngetvariable\npush \"setTextFormat\"\n"
           "callmethod\npop\n";
  };
  // The traces appear in script order. Format g stores bold as false after f stored true, yet the
  // field still reads true, so applying a format can add a style bit but not remove it. The size
  // 0.5 is raised to 1, and italic, which f never accepted, reads undefined on the format but
  // false on the field.
  StartWith("initial \"a\"",
            "push \"f\" 0 \"TextFormat\"\nnewobject\nsetvariable\n"
            "push \"g\" 0 \"TextFormat\"\nnewobject\nsetvariable\n" +
                trace(f, "italic") + setMember("f", "italic", "\"maybe\"") + trace(f, "italic") +  // never given
                trace(f, "size") + trace(f, "align") + setMember("f", "align", "\"center\"") + trace(f, "align") +
                setMember("f", "bold", "\"true\"") + setMember("f", "size", "0.5") + apply("f") +
                setMember("g", "bold", "\"false\"") + apply("g") +
                trace(fieldFormat, "bold") + trace(fieldFormat, "italic") + trace(fieldFormat, "size") +
                trace(fieldFormat, "align"));
  EXPECT_EQ((std::vector<std::string>{"undefined", "undefined", "undefined", "undefined", "center", "true", "false",
                                      "1", "center"}),
            Traces());
  VyxCIH* t = AtDepth(Level(0), 1);
  EXPECT_FLOAT_EQ(1.0f, Field(t)->fFontSize);
  EXPECT_EQ(VyxStringAlignment_Center, Field(t)->eAlignment);
  EXPECT_NE(0u, Field(t)->eFlags & VyxTextFlag::FormatAlignment);
  P().Render();
  ASSERT_EQ(1u, Platform::records.size());
  EXPECT_EQ(VyxFontStyle::Bold, Platform::records[0].nFontStyle & VyxFontStyle::Bold);
}

}  // namespace
