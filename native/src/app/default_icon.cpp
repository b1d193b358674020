/*
 * Draws the icon once, on first use, by testing each pixel against a few rectangles; later calls
 * return the same buffer.
 */
#include "app/default_icon.hpp"

namespace norva::app {

const std::vector<uint8_t>& default_icon_rgba() {
  // A white "n" on the product's blue.
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(kIconSize * kIconSize * 4);
    for (int y = 0; y < kIconSize; ++y) {
      for (int x = 0; x < kIconSize; ++x) {
        bool stem = (x >= 8 && x < 12 && y >= 10 && y < 25) || (x >= 20 && x < 24 && y >= 13 && y < 25);
        // The top row is cut to x 12 to 19, which rounds the corners of the arch.
        bool arch = y >= 9 && y < 13 && x >= 10 && x < 22 && !(y == 9 && (x < 12 || x > 19));
        bool white = stem || arch;
        // Four bytes a pixel: x 2, y 1 starts at (32 + 2) * 4 = 136.
        uint8_t* px = &p[(y * kIconSize + x) * 4];
        px[0] = white ? 255 : 0x1f;
        px[1] = white ? 255 : 0x5f;
        px[2] = white ? 255 : 0xc8;
        px[3] = 255;
      }
    }
    return p;
  }();
  return pixels;
}

}  // namespace norva::app
