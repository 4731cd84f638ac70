#pragma once
// RGBA images as GDK pixbufs.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/image.h"

namespace quillo::shell {

// A pixbuf over the image's own pixels, which must outlive it; null when the pixels do
// not fill the stated size.
GdkPixbuf* wrap_rgba(const RgbaImage& image);

}  // namespace quillo::shell
