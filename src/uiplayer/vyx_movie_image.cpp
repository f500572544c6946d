/*
 * Turns a loaded movie image, whose words hold offsets and character indices, into a structure
 * that can be walked by reference, and turns it back again. CheckAll reads the raw image and can
 * refuse it before anything is written. Resolve then converts offsets and loads units, sounds and
 * textures through the gVyxFuncs callbacks, Link replaces character indices once import slots have
 * been filled, and Unresolve undoes both. A conversion is valid only on a field in the opposite
 * state, so the work runs from parent to child on the way in and from child to parent on the way
 * out. VyxMovieView and the lookup methods read the resolved form.
 */
#include "uiplayer/vyx_movie_image.h"

#include <cstdio>
#include <cstring>

#include "uiplayer/vyx_action_stream.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

using namespace VyxLayout;

VyxSlotTable<VyxItemSlot> gVyxValueSlots;
// Rendering units, sounds and textures share this table. An image word is 32 bits wide, so it
// carries the slot number while the pointer itself stays here; 0 is written when the callback gave
// no object.
VyxSlotTable<void*> gVyxHandleSlots;
// One label table for each resolved movie body, found through the number in its kMovieLabels word.
VyxSlotTable<VyxNativeHash*> gVyxLabelSlots;
VyxSlotTable<VyxDictionary> gVyxDictionarySlots;

namespace {

// Counts and ids are stored as plain words; 0xFFFFFFFF has to read as -1 here, not as 4294967295.
std::int32_t Signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// Replaces a stored offset by a reference. Offset 0 means nothing is there and becomes null, while
// 0x40 becomes image + 0x40. The field must still hold an offset: a second call would take the
// finished reference for one.
void ToRef(unsigned char* image, std::uint32_t field) {
  const std::uint32_t offset = VyxRead32(image + field);
  reinterpret_cast<ImageRef<unsigned char>*>(image + field)->Set(offset != 0 ? image + offset : nullptr);
}

// The way back from ToRef. The field must hold a reference, and whatever lies behind it has to be
// finished first, since it can't be followed afterwards.
void ToOffset(unsigned char* image, std::uint32_t field) {
  PtrToOffset(*reinterpret_cast<ImageRef<unsigned char>*>(image + field), image);
}

// Gives the offset of a place inside the image, so that ToRef and ToOffset can be used on a field
// known only by its address. The pointer must lie in this image, or the difference means nothing.
std::uint32_t At(const unsigned char* image, const unsigned char* p) { return static_cast<std::uint32_t>(p - image); }

// ---------------------------------------------------------------------------
// Checking a whole movie.

bool CheckMovie(VyxImageChecker& c, std::uint32_t movie) {
  // Counts are widened to 64 bits with their sign, so a negative one reaches the range check as a
  // negative number. The list is checked as a whole before any of its elements is read.
  const std::int64_t frames = Signed(c.Word(movie + kMovieFrameCount));
  const std::uint32_t aFrames = c.Word(movie + kMovieFrames);
  if (!c.Claim(movie + kMovieFrameCount, "a frame count") || !c.Array(aFrames, frames, kFrameSize, "a frame list") ||
      !c.Claim(movie + kMovieFrames, "a frame list") ||
      !c.Claim(movie + kMovieLabels, "a label table")) {
    return false;
  }
  for (std::int64_t n = 0; n < frames; ++n) {
    const std::uint32_t frame = aFrames + static_cast<std::uint32_t>(n) * kFrameSize;
    const std::int64_t controls = Signed(c.Word(frame + kFrameControlCount));
    const std::uint32_t list = c.Word(frame + kFrameControls);
    if (!c.Claim(frame + kFrameControlCount, "a control count") || !c.Array(list, controls, 4, "a control list") ||
        !c.Claim(frame + kFrameControls, "a control list")) {
      return false;
    }
    for (std::int64_t i = 0; i < controls; ++i) {
      const std::uint32_t slot = list + static_cast<std::uint32_t>(i) * 4;
      // Two levels are checked here: the list holds offsets, and each offset must lead to a
      // complete control before its type can be read.
      const std::uint32_t control = c.Word(slot);
      if (!c.Claim(slot, "a control reference") || !c.Array(control, 1, kControlSize, "a control") ||
          !c.Claim(control, "a control")) {
        return false;
      }
      switch (c.Word(control + kCtlType)) {
        case VyxControlType_DoAction:
          if (!c.Claim(control + kDoActionStream, "an action stream") ||
              !c.Stream(c.Word(control + kDoActionStream))) {
            return false;
          }
          break;
        case VyxControlType_FrameLabel:
          // The text is required because ResolveMovie uses it as the key in the label table.
          if (c.Word(control + kLabelText) == 0) return c.Fail("a frame label without text at 0x%X", control);
          if (!c.Claim(control + kLabelText, "a label") || !c.Text(c.Word(control + kLabelText), "a label")) {
            return false;
          }
          break;
        case VyxControlType_PlaceObject2: {
          if (!c.Claim(control + kPlaceName, "a name") || !c.Text(c.Word(control + kPlaceName), "a name") ||
              !c.Claim(control + kPlaceActions, "an event-action set")) {
            return false;
          }
          const std::uint32_t set = c.Word(control + kPlaceActions);
          // A placement without event actions is valid, and ResolveMovie leaves such a control
          // alone in the same way.
          if (set == 0) break;
          if (!c.Array(set, 1, kEventSetSize, "an event-action set") || !c.Claim(set, "an event count")) return false;
          // The set is a pair of words, the number of blocks followed by the offset of the block
          // list.
          const std::int64_t blocks = Signed(c.Word(set));
          const std::uint32_t aBlocks = c.Word(set + 4);
          if (!c.Array(aBlocks, blocks, kEventBlockSize, "an event-action list") ||
              !c.Claim(set + 4, "an event-action list")) {
            return false;
          }
          for (std::int64_t b = 0; b < blocks; ++b) {
            const std::uint32_t block = aBlocks + static_cast<std::uint32_t>(b) * kEventBlockSize;
            if (!c.Claim(block + kEventBlockStream, "an action stream") ||
                !c.Stream(c.Word(block + kEventBlockStream))) {
              return false;
            }
          }
          break;
        }
        case VyxControlType_DoInitAction:
          if (!c.Claim(control + kInitSprite, "an init sprite") || !c.Claim(control + kInitStream, "an action stream") ||
              !c.Stream(c.Word(control + kInitStream))) {
            return false;
          }
          // A stored sprite is a character index: only a run action is negated.
          if (Signed(c.Word(control + kInitSprite)) < 0)
            return c.Fail("the init action at 0x%X names sprite %d", control, Signed(c.Word(control + kInitSprite)));
          break;
        // These types have no field that the fix-up converts, so knowing the type is enough.
        case VyxControlType_RemoveObject2:
        case VyxControlType_BackgroundColour:
        case VyxControlType_StartSound:
        case VyxControlType_StartSoundStream:
          break;
        default:
          // An unknown type might hold offsets that nobody converts, so the whole movie is
          // refused. The default branch in ResolveMovie therefore meets only the four types above.
          return c.Fail("control at 0x%X has the unknown type %u", control, c.Word(control + kCtlType));
      }
    }
  }
  return true;
}

// The comparison is unsigned, so one test covers both ends: a stored -1 reads as 4294967295 and
// fails against any count. The message prints it signed again.
bool CheckIndex(VyxImageChecker& c, std::uint32_t field, std::uint32_t count, const char* what) {
  const std::uint32_t index = c.Word(field);
  if (index >= count) return c.Fail("%s at 0x%X names character %d of %u", what, field, Signed(index), count);
  return true;
}

// Checks the image from the main character outwards without changing it, and stops at the first
// failure. The output is written only when everything has passed.
bool CheckAll(VyxImageChecker& c, std::size_t imageSize, const unsigned char* table, std::uint32_t* mainOut) {
  // Fields are later accessed in place as 4-byte words and ImageRef objects, so the base address
  // has to be aligned for them.
  if (reinterpret_cast<std::uintptr_t>(c.Image()) % 4 != 0) return c.Fail("the movie image is not 4-byte aligned");
  if (imageSize < kVersionDigit + 1) return c.Fail("the movie image is shorter than its head");
  if (!c.CheckTable()) return false;
  const std::uint32_t main = VyxRead32(table + kTableMainCharacter);
  if (!c.Array(main, 1, kCharacterSize, "the main character")) return false;
  if (c.Word(main + kCharType) != VyxCharacterType_Animation) return c.Fail("the main character is no animation");
  const std::int64_t count = Signed(c.Word(main + kAnimCharCount));
  const std::uint32_t chars = c.Word(main + kAnimChars);
  if (count < 1) return c.Fail("the main animation has no characters");
  if (!c.Claim(main + kAnimCharCount, "the character count") || !c.Claim(main + kAnimExportCount, "the export count") ||
      !c.Claim(main + kAnimImportCount, "the import count")) {
    return false;
  }
  if (!c.Array(chars, count, 4, "the character list") || !c.Claim(main + kAnimChars, "the character list")) {
    return false;
  }
  // Resolve relies on this: it takes slot 0 to be the main animation and uses the known address
  // instead of following the slot.
  if (c.Word(chars) != main) return c.Fail("character 0 is not the main animation");
  const std::uint32_t n = static_cast<std::uint32_t>(count);
  // Exports and imports.
  const std::int64_t exports = Signed(c.Word(main + kAnimExportCount));
  const std::uint32_t aExports = c.Word(main + kAnimExports);
  if (!c.Array(aExports, exports, kExportSize, "the export list") || !c.Claim(main + kAnimExports, "the export list")) {
    return false;
  }
  for (std::int64_t i = 0; i < exports; ++i) {
    const std::uint32_t e = aExports + static_cast<std::uint32_t>(i) * kExportSize;
    // An export is a name offset followed by a character index. The index is checked against the
    // character count because FindExport and the sound naming use it later.
    if (!c.Claim(e, "an export name") || !c.Text(c.Word(e), "an export name") ||
        !c.Claim(e + 4, "an export id") || !CheckIndex(c, e + 4, n, "an export")) {
      return false;
    }
  }
  const std::int64_t imports = Signed(c.Word(main + kAnimImportCount));
  const std::uint32_t aImports = c.Word(main + kAnimImports);
  if (!c.Array(aImports, imports, kImportSize, "the import list") || !c.Claim(main + kAnimImports, "the import list")) {
    return false;
  }
  for (std::int64_t i = 0; i < imports; ++i) {
    const std::uint32_t im = aImports + static_cast<std::uint32_t>(i) * kImportSize;
    // An import has four words: file name, exported name, the slot it fills and a file reference.
    // The slot number is checked before it is used as an index just below.
    if (!c.Claim(im, "an import file") || !c.Text(c.Word(im), "an import file") || !c.Claim(im + 4, "an import name") ||
        !c.Text(c.Word(im + 4), "an import name") || !c.Claim(im + 8, "an import slot") ||
        !CheckIndex(c, im + 8, n, "an import") ||
        !c.Claim(im + 12, "an import file reference")) {
      return false;
    }
    const std::uint32_t target = c.Word(im + 8);
    // The slot must be empty, since it is to receive a character from elsewhere. Unresolve sets it
    // back to 0, so the same image passes this test again.
    if (c.Word(chars + target * 4) != 0) return c.Fail("import %lld fills character %u, which is not empty", static_cast<long long>(i), target);
    if (!c.Claim(chars + target * 4, "an import slot")) return false;
  }
  if (!c.Claim(main + kAnimConstantIndex, "the constant index")) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t slot = chars + i * 4;
    const std::uint32_t ch = c.Word(slot);
    // An empty slot is allowed, whether an import will fill it or not. Later loops skip null
    // characters for the same reason.
    if (ch == 0) continue;
    if (!c.Claim(slot, "a character reference")) return false;
    if (!c.Array(ch, 1, kCharacterSize, "a character") || !c.Claim(ch + kCharType, "a character type") ||
        !c.Claim(ch + kCharParentAnim, "a character")) {
      return false;
    }
    switch (c.Word(ch + kCharType)) {
      case VyxCharacterType_Shape:
        if (!c.Claim(ch + kShapeID, "a shape id")) return false;
        break;
      case VyxCharacterType_Text:
        if (!c.Claim(ch + kTextInitialText, "a text") || !c.Text(c.Word(ch + kTextInitialText), "a text") ||
            !c.Claim(ch + kTextVariable, "a variable") || !c.Text(c.Word(ch + kTextVariable), "a variable")) {
          return false;
        }
        break;
      case VyxCharacterType_Font: {
        if (!c.Claim(ch + kFontName, "a font name") || !c.Text(c.Word(ch + kFontName), "a font name")) return false;
        const std::int64_t glyphs = Signed(c.Word(ch + kFontGlyphCount));
        const std::uint32_t aGlyphs = c.Word(ch + kFontGlyphs);
        // Glyph entries are character indices, not offsets. They are range-checked here because
        // Link will look each of them up.
        if (!c.Claim(ch + kFontGlyphCount, "a glyph count") || !c.Array(aGlyphs, glyphs, 4, "a glyph list") ||
            !c.Claim(ch + kFontGlyphs, "a glyph list")) {
          return false;
        }
        for (std::int64_t g = 0; g < glyphs; ++g) {
          const std::uint32_t entry = aGlyphs + static_cast<std::uint32_t>(g) * 4;
          if (!c.Claim(entry, "a glyph") || !CheckIndex(c, entry, n, "a glyph")) return false;
        }
        break;
      }
      case VyxCharacterType_Sprite:
        // A sprite keeps its frames at the same place as an animation, so both share CheckMovie,
        // and later ResolveMovie and UnresolveMovie.
        if (!CheckMovie(c, ch + kMovieBody)) return false;
        break;
      case VyxCharacterType_Animation:
        // Only the main character may be an animation. Its export, import and character lists are
        // the only ones that are checked and converted.
        if (ch != VyxRead32(table + kTableMainCharacter)) return c.Fail("a second animation in character %u", i);
        if (!CheckMovie(c, ch + kMovieBody)) return false;
        break;
      case VyxCharacterType_Sound:
        if (!c.Claim(ch + kSoundID, "a sound id")) return false;
        break;
      case VyxCharacterType_Bitmap:
        if (!c.Claim(ch + kBitmapID, "a bitmap id")) return false;
        break;
      case VyxCharacterType_Morph:
        if (!c.Claim(ch + kMorphStart, "a morph start") || !CheckIndex(c, ch + kMorphStart, n, "a morph start") ||
            !c.Claim(ch + kMorphEnd, "a morph end") || !CheckIndex(c, ch + kMorphEnd, n, "a morph end")) {
          return false;
        }
        break;
      case VyxCharacterType_StaticText: {
        const std::int64_t records = Signed(c.Word(ch + kStaticRecordCount));
        const std::uint32_t aRecords = c.Word(ch + kStaticRecords);
        if (!c.Claim(ch + kStaticRecordCount, "a text-record count") ||
            !c.Array(aRecords, records, kStaticRecordSize, "a text-record list") ||
            !c.Claim(ch + kStaticRecords, "a text-record list")) {
          return false;
        }
        for (std::int64_t r = 0; r < records; ++r) {
          const std::uint32_t rec = aRecords + static_cast<std::uint32_t>(r) * kStaticRecordSize;
          // The glyph run is checked with the count from its own record, so both words are read
          // from the same element.
          if (!c.Claim(rec + kStaticRecGlyphCount, "a glyph count") ||
              !c.Array(c.Word(rec + kStaticRecGlyphs), Signed(c.Word(rec + kStaticRecGlyphCount)), 4, "a glyph run") ||
              !c.Claim(rec + kStaticRecGlyphs, "a glyph run")) {
            return false;
          }
        }
        break;
      }
      // No word of these types is converted beyond the parent reference, which was claimed above.
      case VyxCharacterType_Button:
      case VyxCharacterType_None:
      case VyxCharacterType_Video:
        break;
      default:
        return c.Fail("character %u has the unknown type %u", i, c.Word(ch + kCharType));
    }
  }
  *mainOut = main;
  return true;
}

// ---------------------------------------------------------------------------
// The fix-up of movies (frames and controls).

void ResolveMovie(unsigned char* image, std::uint32_t movie, const unsigned char* table, int* counter) {
  // The table is made even for a movie without labels, so a lookup finds an empty table. The word
  // in the image receives its slot number, and UnresolveMovie uses that number to take the table
  // out again.
  VyxNativeHash* labels = new VyxNativeHash(2);
  VyxWrite32(image + movie + kMovieLabels, labels != nullptr ? gVyxLabelSlots.Add(labels) : 0);
  ToRef(image, movie + kMovieFrames);
  const int frames = Signed(VyxRead32(image + movie + kMovieFrameCount));
  unsigned char* aFrames = VyxRef(image + movie + kMovieFrames);
  for (int n = 0; n < frames; ++n) {
    unsigned char* frame = aFrames + n * kFrameSize;
    const int controls = Signed(VyxRead32(frame + kFrameControlCount));
    // The reference to the list has to exist before the list can be walked, and the same holds for
    // each control in it.
    ToRef(image, At(image, frame + kFrameControls));
    unsigned char* list = VyxRef(frame + kFrameControls);
    for (int i = 0; i < controls; ++i) {
      ToRef(image, At(image, list + i * 4));
      unsigned char* control = VyxRef(list + i * 4);
      const std::uint32_t at = At(image, control);
      switch (VyxRead32(control + kCtlType)) {
        case VyxControlType_DoAction:
          // VyxResolveStream is given the offset, so it has to run while the word still holds one.
          // Swapping these two lines would pass it a converted reference.
          VyxResolveStream(image, VyxRead32(control + kDoActionStream), table, counter);
          ToRef(image, at + kDoActionStream);
          break;
        case VyxControlType_FrameLabel: {
          ToRef(image, at + kLabelText);
          if (labels != nullptr) {
            const KZStringC label(VyxRefText(control + kLabelText));
            // The label is stored with its zero-based frame number: a label on the third frame is
            // stored as 2, and labelToFrame returns 2.
            labels->Set(&label, VyxInteger::Create(n));
          }
          break;
        }
        case VyxControlType_PlaceObject2: {
          ToRef(image, at + kPlaceName);
          ToRef(image, at + kPlaceActions);
          unsigned char* set = VyxRef(control + kPlaceActions);
          // The set reference is null when the placement has no event actions, and there is no
          // count to read.
          if (set == nullptr) break;
          const int blocks = Signed(VyxRead32(set));
          ToRef(image, At(image, set + 4));
          unsigned char* aBlocks = VyxRef(set + 4);
          for (int b = 0; b < blocks; ++b) {
            unsigned char* block = aBlocks + b * kEventBlockSize;
            // As with DoAction, the stream is handled by offset first and its word is converted
            // afterwards.
            VyxResolveStream(image, VyxRead32(block + kEventBlockStream), table, counter);
            ToRef(image, At(image, block + kEventBlockStream));
          }
          break;
        }
        case VyxControlType_DoInitAction:
          VyxResolveStream(image, VyxRead32(control + kInitStream), table, counter);
          ToRef(image, at + kInitStream);
          break;
        default:
          break;
      }
    }
  }
}

// Mirrors ResolveMovie from the inside out: a control's fields go back first, then the list entry
// that leads to it, then the list, then the frame list. Any other order would lose the path to
// fields still waiting.
void UnresolveMovie(unsigned char* image, std::uint32_t movie, int* counter) {
  const int frames = Signed(VyxRead32(image + movie + kMovieFrameCount));
  unsigned char* aFrames = VyxRef(image + movie + kMovieFrames);
  for (int n = 0; n < frames; ++n) {
    unsigned char* frame = aFrames + n * kFrameSize;
    const int controls = Signed(VyxRead32(frame + kFrameControlCount));
    unsigned char* list = VyxRef(frame + kFrameControls);
    for (int i = 0; i < controls; ++i) {
      unsigned char* control = VyxRef(list + i * 4);
      const std::uint32_t at = At(image, control);
      switch (VyxRead32(control + kCtlType)) {
        case VyxControlType_DoAction:
          // Here the word is converted first, because VyxUnresolveStream also takes an offset.
          ToOffset(image, at + kDoActionStream);
          VyxUnresolveStream(image, VyxRead32(control + kDoActionStream), counter);
          break;
        case VyxControlType_FrameLabel:
          ToOffset(image, at + kLabelText);
          break;
        case VyxControlType_PlaceObject2: {
          // The set is reached through its reference, so that reference is turned back last, after
          // the blocks and the block list.
          unsigned char* set = VyxRef(control + kPlaceActions);
          if (set != nullptr) {
            const int blocks = Signed(VyxRead32(set));
            unsigned char* aBlocks = VyxRef(set + 4);
            for (int b = 0; b < blocks; ++b) {
              unsigned char* block = aBlocks + b * kEventBlockSize;
              ToOffset(image, At(image, block + kEventBlockStream));
              VyxUnresolveStream(image, VyxRead32(block + kEventBlockStream), counter);
            }
            ToOffset(image, At(image, set + 4));
          }
          ToOffset(image, at + kPlaceName);
          ToOffset(image, at + kPlaceActions);
          break;
        }
        case VyxControlType_DoInitAction: {
          ToOffset(image, at + kInitStream);
          VyxUnresolveStream(image, VyxRead32(control + kInitStream), counter);
          const std::int32_t sprite = Signed(VyxRead32(control + kInitSprite));
          // A negative sprite marks an init action that has run. The stored form is positive and
          // CheckMovie accepts no other, so -7 goes back as 7.
          if (sprite < 0) VyxWrite32(control + kInitSprite, static_cast<std::uint32_t>(-sprite));
          break;
        }
        default:
          break;
      }
      ToOffset(image, At(image, list + i * 4));
    }
    ToOffset(image, At(image, frame + kFrameControls));
  }
  ToOffset(image, movie + kMovieFrames);
  // The table leaves its slot before it is destroyed, so the slot number can't lead to a dead
  // table. Clearing the word afterwards drops the number itself.
  VyxNativeHash* labels = gVyxLabelSlots.Remove(VyxRead32(image + movie + kMovieLabels));
  if (labels != nullptr) {
    labels->DestroyGCPointers();
    delete labels;
  }
  VyxWrite32(image + movie + kMovieLabels, 0);
}

void Report(const char* text) {
  // The text is passed as an argument, not as the format, so a percent sign in it is printed as it
  // stands. Without a print callback the message is dropped.
  if (gVyxFuncs.pfnDebugPrint != nullptr) gVyxFuncs.pfnDebugPrint("%s", text);
}

}  // namespace

// Checks without writing to the image, so it can be called on its own before Resolve. On failure
// the reason goes into the report buffer; a null image gets its own message because the checker
// needs an image to work on.
bool VyxValidateMovie(const unsigned char* image, std::size_t imageSize, const unsigned char* table,
                      std::size_t tableSize, char* report, std::size_t reportSize) {
  if (image == nullptr) {
    if (report != nullptr && reportSize > 0) std::snprintf(report, reportSize, "no movie image");
    return false;
  }
  VyxImageChecker checker(image, imageSize, table, tableSize, report, reportSize);
  std::uint32_t main = 0;
  // The checker's own state is asked as well, so a failure it has noted refuses the movie even if
  // every step returned true.
  return CheckAll(checker, imageSize, table, &main) && !checker.Failed();
}

// Reads the version digit from the head: ':' at the mark followed by '7' gives 7. A null or short
// image, or one without the mark, counts as version 6.
int VyxImageSwfVersion(const unsigned char* image, std::size_t size) {
  if (image == nullptr || size <= kVersionDigit || image[kVersionMark] != ':') return 6;
  return image[kVersionDigit] - '0';
}

// Writes to the image and calls the free callbacks if a movie is still resolved, so the image
// buffer must outlive this object.
VyxMovieImage::~VyxMovieImage() { Unresolve(); }

// Binds one image and converts it in place; the buffer is not copied. A second call is refused
// until Unresolve has run. When the check fails the image is untouched and the reason is kept in
// maReport, but a null image or an object already in use returns false without a report.
bool VyxMovieImage::Resolve(unsigned char* image, std::size_t imageSize, const unsigned char* table,
                            std::size_t tableSize, void* userData) {
  if (mpImage != nullptr || image == nullptr) return false;
  char report[160];
  if (!VyxValidateMovie(image, imageSize, table, tableSize, report, sizeof report)) {
    std::snprintf(maReport, sizeof maReport, "VyxMovie: refused: %s\n", report);
    Report(maReport);
    return false;
  }
  maReport[0] = 0;
  // These members are set before the conversion starts because GetCharacterCount, used below,
  // reads through them.
  mpImage = image;
  mnSize = imageSize;
  mnMain = VyxRead32(table + kTableMainCharacter);
  mpUserData = userData;
  unsigned char* main = image + mnMain;
  int counter = 0;
  VyxWrite32(main + kAnimConstantIndex, 0);
  // Exports first: sounds are named by them.
  ToRef(image, mnMain + kAnimChars);
  ToRef(image, mnMain + kAnimExports);
  const int nExports = Signed(VyxRead32(main + kAnimExportCount));
  unsigned char* exports = VyxRef(main + kAnimExports);
  // Only the name is an offset. The second word of an export stays a character number.
  for (int e = 0; e < nExports; ++e) ToRef(image, At(image, exports + e * kExportSize));
  const int n = GetCharacterCount();
  unsigned char* chars = VyxRef(main + kAnimChars);
  for (int i = 0; i < n; ++i) {
    // Slot 0 is treated apart: its character is already known as main, so the slot only needs
    // converting. Other slots must be converted before they can be followed, and an empty one
    // becomes null and is skipped.
    if (i != 0) ToRef(image, At(image, chars + i * 4));
    unsigned char* ch = i == 0 ? main : VyxRef(chars + i * 4);
    if (i == 0) ToRef(image, At(image, chars));
    if (ch == nullptr) continue;
    const std::uint32_t at = At(image, ch);
    reinterpret_cast<ImageRef<unsigned char>*>(ch + kCharParentAnim)->Set(main);
    switch (VyxRead32(ch + kCharType)) {
      case VyxCharacterType_Shape: {
        // The callback gets the character number, so the number in the file isn't needed any more
        // and its word can take the handle's slot. Without a callback, or when it returns null,
        // the word is 0.
        void* unit = gVyxFuncs.pfnLoadRenderingUnit != nullptr ? gVyxFuncs.pfnLoadRenderingUnit(userData, i) : nullptr;
        VyxWrite32(ch + kShapeID, unit != nullptr ? gVyxHandleSlots.Add(unit) : 0);
        break;
      }
      case VyxCharacterType_Text:
        ToRef(image, at + kTextInitialText);
        ToRef(image, at + kTextVariable);
        break;
      case VyxCharacterType_Font:
        // The list becomes reachable here, but its entries stay character indices until Link,
        // because some may name imports that are still empty.
        ToRef(image, at + kFontName);
        ToRef(image, at + kFontGlyphs);
        break;
      case VyxCharacterType_Sprite:
      case VyxCharacterType_Animation:
        ResolveMovie(image, at + kMovieBody, table, &counter);
        break;
      case VyxCharacterType_Sound: {
        const char* name = nullptr;
        for (int e = 0; e < nExports; ++e) {
          // A sound is named by the export that carries its number. If several do, the last one
          // wins; if none does, the callback gets a null name. The ids are still positive here, as
          // the check admits no others.
          if (Signed(VyxRead32(exports + e * kExportSize + 4)) == i) name = VyxRefText(exports + e * kExportSize);
        }
        void* sound = gVyxFuncs.pfnLoadSound != nullptr ? gVyxFuncs.pfnLoadSound(userData, i, name) : nullptr;
        VyxWrite32(ch + kSoundID, sound != nullptr ? gVyxHandleSlots.Add(sound) : 0);
        break;
      }
      case VyxCharacterType_Bitmap: {
        void* texture = gVyxFuncs.pfnLoadTexture != nullptr ? gVyxFuncs.pfnLoadTexture(userData, i) : nullptr;
        VyxWrite32(ch + kBitmapID, texture != nullptr ? gVyxHandleSlots.Add(texture) : 0);
        break;
      }
      case VyxCharacterType_StaticText: {
        ToRef(image, at + kStaticRecords);
        const int records = Signed(VyxRead32(ch + kStaticRecordCount));
        unsigned char* aRecords = VyxRef(ch + kStaticRecords);
        // Each record has its own glyph run, and only the offset to that run is converted.
        for (int r = 0; r < records; ++r) ToRef(image, At(image, aRecords + r * kStaticRecordSize + kStaticRecGlyphs));
        break;
      }
      default:
        break;
    }
  }
  // Imports keep their names; the movies they name are found by the loader.
  ToRef(image, mnMain + kAnimImports);
  const int nImports = Signed(VyxRead32(main + kAnimImportCount));
  unsigned char* imports = VyxRef(main + kAnimImports);
  for (int m = 0; m < nImports; ++m) {
    // File and export name become references. The slot number at +8 stays a plain index, which
    // IsImport and Unresolve read later.
    ToRef(image, At(image, imports + m * kImportSize));
    ToRef(image, At(image, imports + m * kImportSize + 4));
  }
  // The streams were all resolved with the same counter, so its final value covers every movie
  // body in the image.
  VyxWrite32(main + kAnimConstantIndex, static_cast<std::uint32_t>(counter));
  return true;
}

// Second stage of the fix-up, run at most once for each Resolve. Import slots should be filled
// before the call: a glyph or morph end whose slot is empty gets a null reference, and a later
// call won't look again.
void VyxMovieImage::Link() {
  if (mpImage == nullptr || mbLinked) return;
  mbLinked = true;
  const int n = GetCharacterCount();
  for (int j = 0; j < n; ++j) {
    unsigned char* ch = GetCharacter(j);
    if (ch == nullptr) continue;
    switch (VyxRead32(ch + kCharType)) {
      case VyxCharacterType_Font: {
        const int glyphs = Signed(VyxRead32(ch + kFontGlyphCount));
        unsigned char* aGlyphs = VyxRef(ch + kFontGlyphs);
        for (int g = 0; g < glyphs; ++g) LinkIndex(aGlyphs + g * 4);
        break;
      }
      case VyxCharacterType_Bitmap:
        if (gVyxFuncs.pfnBindTexture != nullptr) {
          // The texture is handed back by its handle, which Resolve stored in this word under a
          // slot number.
          gVyxFuncs.pfnBindTexture(mpUserData, j, gVyxHandleSlots.Get(VyxRead32(ch + kBitmapID)));
        }
        break;
      case VyxCharacterType_Morph:
        LinkIndex(ch + kMorphStart);
        LinkIndex(ch + kMorphEnd);
        break;
      default:
        break;
    }
  }
}

// Turns a character index into a reference. A null reference can't tell which index it came from,
// so for an empty slot the field's offset and the index are noted in mUnlinked: index 12 with slot
// 12 empty is kept as 12 for UnlinkIndex.
void VyxMovieImage::LinkIndex(unsigned char* field) {
  const std::uint32_t index = VyxRead32(field);
  unsigned char* character = GetCharacter(Signed(index));
  if (character == nullptr) mUnlinked.emplace_back(At(mpImage, field), index);
  reinterpret_cast<ImageRef<unsigned char>*>(field)->Set(character);
}

// Finds the index again by searching the character list, so the list must still hold references,
// with import slots still filled. For a null reference the search gives -1, and the index noted by
// LinkIndex is used instead.
void VyxMovieImage::UnlinkIndex(unsigned char* field) {
  const unsigned char* character = VyxRef(field);
  std::uint32_t index = static_cast<std::uint32_t>(UnmapCharacter(character));
  if (character == nullptr) {
    for (const auto& [at, stored] : mUnlinked) {
      if (at == At(mpImage, field)) index = stored;
    }
  }
  VyxWrite32(field, index);
}

// Frees what Resolve loaded and returns the image to offsets and indices. Does nothing when no
// image is bound, so it may be called before the destructor.
void VyxMovieImage::Unresolve() {
  if (mpImage == nullptr) return;
  unsigned char* image = mpImage;
  unsigned char* main = image + mnMain;
  int counter = 0;
  VyxWrite32(main + kAnimConstantIndex, 0);
  const int n = GetCharacterCount();
  unsigned char* chars = VyxRef(main + kAnimChars);
  // Without Link these fields still hold their indices, and there is nothing to turn back.
  if (mbLinked) {
    for (int i = 0; i < n; ++i) {
      unsigned char* ch = GetCharacter(i);
      // An import slot was empty when the image was checked, so whatever it holds now came from
      // outside. Its fields and handles are not this image's to undo, and offsets from this base
      // would be wrong for it.
      if (ch == nullptr || IsImport(i) >= 0) continue;
      if (VyxRead32(ch + kCharType) == VyxCharacterType_Morph) {
        UnlinkIndex(ch + kMorphStart);
        UnlinkIndex(ch + kMorphEnd);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    unsigned char* ch = GetCharacter(i);
    if (ch == nullptr || IsImport(i) >= 0) continue;
    const std::uint32_t at = At(image, ch);
    switch (VyxRead32(ch + kCharType)) {
      case VyxCharacterType_Shape: {
        // The handle leaves the table before the callback frees it. The word then gets the
        // character's own number, the same number that Resolve passes to the load callback.
        void* unit = gVyxHandleSlots.Remove(VyxRead32(ch + kShapeID));
        if (unit != nullptr && gVyxFuncs.pfnFreeRenderingUnit != nullptr) gVyxFuncs.pfnFreeRenderingUnit(unit);
        VyxWrite32(ch + kShapeID, static_cast<std::uint32_t>(i));
        break;
      }
      case VyxCharacterType_Text:
        ToOffset(image, at + kTextInitialText);
        ToOffset(image, at + kTextVariable);
        break;
      case VyxCharacterType_Font: {
        ToOffset(image, at + kFontName);
        const int glyphs = Signed(VyxRead32(ch + kFontGlyphCount));
        unsigned char* aGlyphs = VyxRef(ch + kFontGlyphs);
        if (mbLinked) {
          // The entries are turned back while the list reference still works, and only if Link has
          // replaced them.
          for (int g = 0; g < glyphs; ++g) UnlinkIndex(aGlyphs + g * 4);
        }
        ToOffset(image, at + kFontGlyphs);
        break;
      }
      case VyxCharacterType_Sprite:
      case VyxCharacterType_Animation:
        UnresolveMovie(image, at + kMovieBody, &counter);
        break;
      case VyxCharacterType_Sound: {
        void* sound = gVyxHandleSlots.Remove(VyxRead32(ch + kSoundID));
        if (sound != nullptr && gVyxFuncs.pfnFreeSound != nullptr) gVyxFuncs.pfnFreeSound(sound);
        VyxWrite32(ch + kSoundID, static_cast<std::uint32_t>(i));
        break;
      }
      case VyxCharacterType_Bitmap: {
        void* texture = gVyxHandleSlots.Remove(VyxRead32(ch + kBitmapID));
        if (texture != nullptr && gVyxFuncs.pfnFreeTexture != nullptr) gVyxFuncs.pfnFreeTexture(texture);
        VyxWrite32(ch + kBitmapID, static_cast<std::uint32_t>(i));
        break;
      }
      case VyxCharacterType_StaticText: {
        const int records = Signed(VyxRead32(ch + kStaticRecordCount));
        unsigned char* aRecords = VyxRef(ch + kStaticRecords);
        for (int r = 0; r < records; ++r) {
          // The runs go first, as they are reached through the record list that is converted after
          // the loop.
          ToOffset(image, At(image, aRecords + r * kStaticRecordSize + kStaticRecGlyphs));
        }
        ToOffset(image, at + kStaticRecords);
        break;
      }
      default:
        break;
    }
  }
  const int nImports = Signed(VyxRead32(main + kAnimImportCount));
  unsigned char* imports = VyxRef(main + kAnimImports);
  for (int m = 0; m < nImports; ++m) {
    unsigned char* im = imports + m * kImportSize;
    VyxWrite32(im + 12, 0);
    // Emptying the import slots here makes the next loop skip them, so the parent word of a
    // foreign character is not overwritten. It also restores the state that CheckAll demands.
    VyxWrite32(chars + Signed(VyxRead32(im + 8)) * 4, 0);
  }
  for (int i = 0; i < n; ++i) {
    unsigned char* ch = VyxRef(chars + i * 4);
    if (ch == nullptr) continue;
    // Runs after all characters are finished, because GetCharacter and UnlinkIndex need the slots
    // as references until then. The parent word goes back to its fixed stored value rather than to
    // an offset.
    VyxWrite32(ch + kCharParentAnim, kParentAnimStored);
    ToOffset(image, At(image, chars + i * 4));
  }
  ToOffset(image, mnMain + kAnimChars);
  for (int m = 0; m < nImports; ++m) {
    ToOffset(image, At(image, imports + m * kImportSize));
    ToOffset(image, At(image, imports + m * kImportSize + 4));
  }
  const int nExports = Signed(VyxRead32(main + kAnimExportCount));
  unsigned char* exports = VyxRef(main + kAnimExports);
  for (int e = 0; e < nExports; ++e) {
    unsigned char* ex = exports + e * kExportSize;
    ToOffset(image, At(image, ex));
    const std::int32_t id = Signed(VyxRead32(ex + 4));
    // An export id may have been negated since Resolve; FindExport accepts both signs. The stored
    // form is positive, so -9 goes back as 9.
    if (id < 0) VyxWrite32(ex + 4, static_cast<std::uint32_t>(-id));
  }
  ToOffset(image, mnMain + kAnimImports);
  ToOffset(image, mnMain + kAnimExports);
  VyxWrite32(main + kAnimConstantIndex, 0);
  // Cleared last, since GetCharacter, IsImport and UnlinkIndex all read through mpImage in the
  // steps above.
  mpImage = nullptr;
  mnSize = 0;
  mbLinked = false;
  mUnlinked.clear();
}

int VyxMovieImage::GetCharacterCount() const {
  return mpImage != nullptr ? Signed(VyxRead32(mpImage + mnMain + kAnimCharCount)) : 0;
}

// Returns null for an index out of range as well as for an empty slot, so callers need only one
// test.
unsigned char* VyxMovieImage::GetCharacter(int index) const {
  if (mpImage == nullptr || index < 0 || index >= GetCharacterCount()) return nullptr;
  return VyxRef(VyxRef(mpImage + mnMain + kAnimChars) + index * 4);
}

int VyxMovieImage::UnmapCharacter(const unsigned char* character) const {
  // Without this test a null pointer would match the first empty slot and return its number.
  if (character == nullptr) return -1;
  const int n = GetCharacterCount();
  for (int i = 0; i < n; ++i) {
    if (GetCharacter(i) == character) return i;
  }
  return -1;
}

// Returns the number of the import that fills this slot, or -1. Import 0 is a valid answer, so
// test for >= 0 and not for truth.
int VyxMovieImage::IsImport(int index) const {
  if (mpImage == nullptr) return -1;
  const unsigned char* main = mpImage + mnMain;
  const int nImports = Signed(VyxRead32(main + kAnimImportCount));
  const unsigned char* imports = VyxRef(main + kAnimImports);
  for (int m = 0; m < nImports; ++m) {
    if (Signed(VyxRead32(imports + m * kImportSize + 8)) == index) return m;
  }
  return -1;
}

int VyxMovieImage::GetImportCount() const {
  return mpImage != nullptr ? Signed(VyxRead32(mpImage + mnMain + kAnimImportCount)) : 0;
}

// The text lies in the image itself, so the pointer is of use only while the movie stays resolved.
const char* VyxMovieImage::ImportFile(int m) const {
  if (m < 0 || m >= GetImportCount()) return nullptr;
  return VyxRefText(VyxRef(mpImage + mnMain + kAnimImports) + m * kImportSize);
}

const char* VyxMovieImage::ImportName(int m) const {
  if (m < 0 || m >= GetImportCount()) return nullptr;
  return VyxRefText(VyxRef(mpImage + mnMain + kAnimImports) + m * kImportSize + 4);
}

// Compares names exactly, case included, and takes the first match. The result is null if no name
// matches or the exported slot is still empty.
unsigned char* VyxMovieImage::FindExport(const char* name) const {
  if (mpImage == nullptr || name == nullptr) return nullptr;
  const unsigned char* main = mpImage + mnMain;
  const int nExports = Signed(VyxRead32(main + kAnimExportCount));
  const unsigned char* exports = VyxRef(main + kAnimExports);
  for (int e = 0; e < nExports; ++e) {
    const char* text = VyxRefText(exports + e * kExportSize);
    if (text != nullptr && std::strcmp(text, name) == 0) {
      const std::int32_t id = Signed(VyxRead32(exports + e * kExportSize + 4));
      // The sign is only a mark on the id: both 9 and -9 lead to character 9.
      return GetCharacter(id < 0 ? -id : id);
    }
  }
  return nullptr;
}

int VyxMovieImage::getSwfVersion() const { return VyxImageSwfVersion(mpImage, mnSize); }

// Works on a movie body that has been resolved, since it follows the frame list by reference.
// Frames lie one after another, so frame n starts n * kFrameSize bytes into the list.
unsigned char* VyxMovieView::Frame(int n) const {
  if (movie == nullptr || n < 0 || n >= FrameCount()) return nullptr;
  return VyxRef(movie + VyxLayout::kMovieFrames) + n * VyxLayout::kFrameSize;
}

int VyxMovieView::ControlCount(int frame) const {
  const unsigned char* f = Frame(frame);
  // A frame out of range has no controls, so a loop over the count simply doesn't run.
  return f != nullptr ? Signed(VyxRead32(f + VyxLayout::kFrameControlCount)) : 0;
}

unsigned char* VyxMovieView::Control(int frame, int i) const {
  const unsigned char* f = Frame(frame);
  if (f == nullptr || i < 0 || i >= ControlCount(frame)) return nullptr;
  // The list holds references of four bytes each, not the controls themselves, hence the second
  // VyxRef.
  return VyxRef(VyxRef(f + VyxLayout::kFrameControls) + i * 4);
}

// Looks up the zero-based frame that ResolveMovie stored for the label. A null movie or label, a
// missing table, an unknown label and a value that is no integer all give -1.
int VyxMovieView::labelToFrame(const KZStringC* label) const {
  if (movie == nullptr || label == nullptr) return -1;
  VyxNativeHash* labels = gVyxLabelSlots.Get(VyxRead32(movie + VyxLayout::kMovieLabels));
  if (labels == nullptr) return -1;
  VyxValue* frame = labels->Lookup(label);
  return frame != nullptr && frame->isInteger() ? frame->toInteger() : -1;
}

}  // namespace TULM::Vyx
