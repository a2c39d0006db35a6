// Small RGB TIFF files for the texture and terrain tests.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

// A side x side picture of 8-bit RGB in one strip; byte(i, y) gives byte i
// of row y (i counts the samples: three a pixel). False when the file
// cannot be made.
template <typename Byte>
bool WriteRgbTiff(const std::string& path, int side, Byte byte) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
  std::vector<uint8_t> row(size_t(side) * 3);
  for (int y = 0; y < side; ++y) {
    for (int i = 0; i < side * 3; ++i) row[size_t(i)] = uint8_t(byte(i, y));
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  return true;
}

}  // namespace vtest
