// Build-time tool for cmake/Embed.cmake: decodes a PNG into its raw 8-bit RGBA pixels,
// row by row, and checks that the image has the size the build expects.
//
//   png-pixels IN_PNG OUT_FILE WIDTH HEIGHT
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: png-pixels IN_PNG OUT_FILE WIDTH HEIGHT\n";
    return 2;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::cerr << "png-pixels: " << argv[1] << ": " << image.message << "\n";
    return 1;
  }
  const unsigned long width = std::stoul(argv[3]), height = std::stoul(argv[4]);
  if (image.width != width || image.height != height) {
    std::cerr << "png-pixels: " << argv[1] << " is " << image.width << " x " << image.height << ", not " << width
              << " x " << height << "\n";
    png_image_free(&image);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::cerr << "png-pixels: " << argv[1] << ": " << image.message << "\n";
    return 1;
  }
  // Beside the target and renamed, so that an interrupted run leaves no half file.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!out.flush()) {
      std::cerr << "png-pixels: cannot write " << tmp << "\n";
      return 1;
    }
  }
  std::filesystem::rename(tmp, argv[2]);
  return 0;
}
