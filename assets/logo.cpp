// Draws the product logo, a 32 x 32 square with soft corners, and writes its
// pixels as raw RGBA (rows top to bottom, 4,096 bytes) to the file named by
// the one argument. Run at build time; the bytes are embedded in the program.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr double kRadius = 6.0;  // corner radius in pixels
constexpr int kSamples = 16;     // samples per pixel side for the edge coverage

// Top and bottom colours of the vertical gradient.
constexpr std::uint8_t kTop[3] = {0x2e, 0xb3, 0x93};
constexpr std::uint8_t kBottom[3] = {0x17, 0x6b, 0x5a};

bool inside(double x, double y) {
  // Distance from the nearest corner centre, for points in a corner box.
  const double cx = x < kRadius ? kRadius : (x > kSize - kRadius ? kSize - kRadius : x);
  const double cy = y < kRadius ? kRadius : (y > kSize - kRadius ? kSize - kRadius : y);
  return std::hypot(x - cx, y - cy) <= kRadius;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: logo OUTPUT\n");
    return 2;
  }
  std::vector<std::uint8_t> rgba;
  rgba.reserve(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    const double t = y / double(kSize - 1);
    for (int x = 0; x < kSize; ++x) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          covered += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
      const int alpha = int(std::lround(255.0 * covered / (kSamples * kSamples)));
      for (int c = 0; c < 3; ++c)
        rgba.push_back(alpha == 0 ? 0 : std::uint8_t(std::lround(kTop[c] + (kBottom[c] - kTop[c]) * t)));
      rgba.push_back(std::uint8_t(alpha));
    }
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(rgba.data(), 1, rgba.size(), out) == rgba.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
