/*
 * Assembles a movie description, then turns each filled shape into a rendering unit and its
 * texture entries, and writes everything as one container. The title ties the two results
 * together: the container stores it as given, the texture dictionary uses it in lower case.
 */
#include "uimovie/uimovie_container.h"

#include <cctype>

#include "ui_container_writer.h"
#include "uimovie/uimovie_writer.h"

namespace quillmoor::writers {

bool BuildUiContainer(std::string_view description, const std::string& defaultTitle, UiContainerBuild* out,
                      std::string* error) {
  UiMovieBlobs blobs;
  UiMovieShapes shapes;
  if (!AssembleUiMovie(description, &blobs, error, &shapes)) return false;
  UiContainerDesc desc;
  desc.title = shapes.title.empty() ? defaultTitle : shapes.title;
  if (desc.title.empty() || desc.title.size() > 63) {
    *error = "a movie's title has 1 to 63 characters, not \"" + desc.title + "\"";
    return false;
  }
  desc.image = std::move(blobs.image);
  desc.table = std::move(blobs.table);
  // The game looks its movies' textures up under the lower-cased title.
  std::string bound = desc.title;
  // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F can
  // be.
  for (char& c : bound) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out->textures = ItxdDesc{};
  out->textures.name = bound;
  for (const auto& [character, fills] : shapes.fills) {
    UiRenderingUnit unit;
    unit.character = character;
    // The message gets the shape's character number in front. `out` already has its texture name
    // by now, but title and container are set only on success.
    if (!TessellateUiShape(fills, &unit.records, error)) {
      *error = "shape " + std::to_string(character) + ": " + *error;
      return false;
    }
    desc.units.push_back(std::move(unit));
    AddUiShapeTextures(fills, bound, &out->textures);
  }
  out->title = desc.title;
  out->container = WriteUiContainer(desc);
  return true;
}

}  // namespace quillmoor::writers
