// Verbatim SGI image files for the texture tests: the 512-byte header, then
// the planes one byte a sample, each plane top row first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace g3test {

// The header of a w x h image of `channels` planes; `storage` is the high
// byte of the storage field (0 for a well-formed verbatim file).
inline std::vector<uint8_t> SgiHeader(int w, int h, int channels, int storage = 0) {
  std::vector<uint8_t> f(512, 0);
  f[0] = 0x01;
  f[1] = 0xDA;
  f[2] = uint8_t(storage);
  f[3] = 1;  // verbatim, one byte per sample
  f[5] = 3;  // dimensions
  f[6] = uint8_t(w >> 8);
  f[7] = uint8_t(w);
  f[8] = uint8_t(h >> 8);
  f[9] = uint8_t(h);
  f[11] = uint8_t(channels);
  return f;
}

// A whole file: the header, then `planes`.
inline std::vector<uint8_t> SgiFile(int w, int h, int channels, const std::vector<uint8_t>& planes) {
  std::vector<uint8_t> f = SgiHeader(w, h, channels);
  f.resize(f.size() + planes.size());
  std::copy(planes.begin(), planes.end(), f.begin() + 512);
  return f;
}

}  // namespace g3test
