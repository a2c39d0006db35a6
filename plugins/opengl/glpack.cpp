/*
 * Chooses a texture packing from the driver's strings and reduces planar 8-bit images to 16-bit
 * pixels. ChoosePacking tries the version number first and the extension list only if that fails,
 * with plain bytes as the fallback. Both public dithers run one template, whose flag decides how
 * many green bits survive. No state outlives a call.
 */
#include "plugins/opengl/glpack.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace plenmor {

Packing ChoosePacking(const char* vendor, const char* version, const char* extensions) {
  if (!vendor) vendor = "";
  if (!version) version = "";
  if (!extensions) extensions = "";
  char* end = nullptr;
  // "1.4.0" gives major 1 and minor 4, so k565; "1.1" goes on to the extensions, as does text
  // without a leading number, which leaves end at version.
  const long major = std::strtol(version, &end, 10);
  if (end != version) {
    long minor = 0;
    if (*end == '.') minor = std::strtol(end + 1, nullptr, 10);
    if (major > 1 || (major == 1 && minor >= 2)) return Packing::k565;
  }
  const std::string list(extensions);
  size_t pos = 0;
  while (pos < list.size()) {
    size_t next = list.find(' ', pos);
    if (next == std::string::npos) next = list.size();
    // Whole names are compared, so a longer name that merely starts with this one does not match.
    if (list.compare(pos, next - pos, "GL_EXT_packed_pixels") == 0)
      return strncasecmp(vendor, "Matrox", 6) == 0 ? Packing::kBytes : Packing::k5551;
    pos = next + 1;
  }
  return Packing::kBytes;
}

const char* PackingSignature(Packing packing) {
  switch (packing) {
    case Packing::k565: return "lnxOG565";
    case Packing::k5551: return "lnxOG551";
    default: return "lnxOG888";
  }
}

namespace {

template <bool k565>
void Dither(uint16_t* out, int width, int height, const uint8_t* planes) {
  if (width <= 0 || height <= 0) return;
  const size_t plane = static_cast<size_t>(width) * height;
  // Three terms per pixel with one pixel of margin at each end.
  std::vector<int16_t> rows(2 * 3 * (width + 2), 0);
  int16_t* cur = rows.data();
  int16_t* nxt = rows.data() + 3 * (width + 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v[3];
      const size_t at = static_cast<size_t>(y) * width + x;
      for (int c = 0; c < 3; ++c) {
        int e = cur[3 * (x + 1) + c];
        e = e < -8 ? -8 : (e > 8 ? 8 : e);
        int s = planes[c * plane + at] + e;
        // Saturates, so 253 + 5 becomes 255 instead of wrapping; the excess is not diffused.
        v[c] = s < 0 ? 0 : (s > 255 ? 255 : s);
      }
      if (k565)
        out[at] = static_cast<uint16_t>((v[0] & 0xF8) << 8 | (v[1] & 0xFC) << 3 | v[2] >> 3);
      else
        out[at] = static_cast<uint16_t>((v[0] & 0xF8) << 8 | (v[1] & 0xF8) << 3 |
                                        (v[2] & 0xF8) >> 2 | 1);
      for (int c = 0; c < 3; ++c) {
        const int kept = (k565 && c == 1) ? (v[c] & 0xFC) : (v[c] & 0xF8);
        const int q = v[c] - kept;
        // The last neighbour takes the remainder so that no error is lost to rounding: q = 7
        // splits into 3, 1, 2 and 1.
        const int a = 7 * q / 16, b = 3 * q / 16, d = 5 * q / 16;
        cur[3 * (x + 2) + c] = static_cast<int16_t>(cur[3 * (x + 2) + c] + a);
        nxt[3 * x + c] = static_cast<int16_t>(nxt[3 * x + c] + b);
        nxt[3 * (x + 1) + c] = static_cast<int16_t>(nxt[3 * (x + 1) + c] + d);
        nxt[3 * (x + 2) + c] = static_cast<int16_t>(nxt[3 * (x + 2) + c] + (q - a - b - d));
      }
    }
    // The finished row becomes the next error row after the swap, so it must be zeroed first.
    std::memset(cur, 0, sizeof(int16_t) * 3 * (width + 2));
    std::swap(cur, nxt);
  }
}

}  // namespace

void DitherToRGB565(uint16_t* out, int width, int height, const uint8_t* planes) {
  Dither<true>(out, width, height, planes);
}
void DitherToRGBA5551(uint16_t* out, int width, int height, const uint8_t* planes) {
  Dither<false>(out, width, height, planes);
}

}  // namespace plenmor
