#pragma once
// Icon images as GdkPixbufs, for window icons and the tray's image file.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gobject_ptr.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

// A pixbuf holding its own copy of the image's RGBA pixels; an error when the
// pixels do not fill width x height.
Result<GRef<GdkPixbuf>> icon_pixbuf(const IconImage& image);

}  // namespace shell
