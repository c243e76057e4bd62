/*
 * Checks that an icon image's RGBA buffer exactly fills its width and height, then copies it into
 * a GBytes and wraps that as an 8-bit GdkPixbuf with alpha and a row stride of width times four.
 */
#include "icon_pixbuf.hpp"

#include <string>

namespace shell {

Result<GRef<GdkPixbuf>> icon_pixbuf(const IconImage& image) {
  const auto* pixels = image.owned ? image.owned->data() : image.rgba.data();
  std::size_t size = image.owned ? image.owned->size() : image.rgba.size();
  // A 2 x 3 image must bring exactly 24 bytes; a zero width or height is refused before any pixbuf
  // is made.
  if (image.width == 0 || image.height == 0 ||
      size != static_cast<std::size_t>(image.width) * image.height * 4) {
    return make_error("icon image is not " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                      " RGBA pixels");
  }
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the image outliving it.
  g_autoptr(GBytes) bytes = g_bytes_new(pixels, size);
  auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                                 static_cast<int>(image.width),
                                                                 static_cast<int>(image.height),
                                                                 static_cast<int>(image.width) * 4));
  if (!pixbuf) return make_error("cannot make a picture of the icon image");
  return pixbuf;
}

}  // namespace shell
