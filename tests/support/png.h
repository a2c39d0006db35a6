// 8-bit RGB pictures to and from PNG files, for the golden-picture tests.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top first, three bytes a pixel
};

inline bool WritePng(const std::string& path, const RgbPicture& p) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(p.width);
  img.height = png_uint_32(p.height);
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path.c_str(), 0, p.rgb.data(), 0, nullptr) != 0;
}

// Reads any PNG as 8-bit RGB; false on a missing or broken file.
inline bool ReadPng(const std::string& path, RgbPicture* p) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  p->width = int(img.width);
  p->height = int(img.height);
  p->rgb.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, p->rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

}  // namespace vtest
