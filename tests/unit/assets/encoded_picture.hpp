#pragma once
// A black picture of a given size, encoded by the image library in the format `suffix` names
// (".png", ".jpg", ...): real image bytes for the picture checks and budgets.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <string>

#include "assets/images/image_library.hpp"

namespace qv::assets::test {

inline std::string black_picture(int width, int height, const char* suffix) {
  EXPECT_TRUE(start_image_library());
  VipsImage* black = nullptr;
  VipsImage* image = nullptr;
  EXPECT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
  EXPECT_EQ(vips_cast_uchar(black, &image, nullptr), 0);
  void* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(vips_image_write_to_buffer(image, suffix, &data, &size, nullptr), 0);
  std::string out(static_cast<const char*>(data), size);
  g_free(data);
  g_object_unref(image);
  g_object_unref(black);
  return out;
}

}  // namespace qv::assets::test
