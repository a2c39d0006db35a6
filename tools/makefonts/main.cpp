// makefonts: renders the flight's two text fonts from a TrueType face into
// the files the text renderer reads: a 256 x 256 intensity-alpha SGI image
// (".inta": white intensity, the glyph coverage as alpha) and a 4124-byte
// metrics table (".dat": an 8-byte head, 256 little-endian records
// {x, y from the top row, width, height} in texels, a 20-byte tail).
//
//   makefonts [--face FILE.ttf] OUTDIR
//
// writes OUTDIR/font1a.inta, font1a.dat (cells 16 texels high) and
// OUTDIR/font1b.inta, font1b.dat (cells 32 texels high). The default face is
// Debian's Liberation Sans. Every glyph's cell is as wide as its advance and
// as high as the font's cell; the glyph sits on a common baseline inside
// it. Characters 32 to 126 are always present; 160 to 255 follow while the
// sheet has room. Characters without a glyph get an empty record (width 0)
// and so draw nothing. The output depends only on the face and FreeType, so
// running the tool again gives the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSheet = 256;
// Cells up to this height get strokes widened by kBoldStrength (26.6 fixed
// point): at small sizes the software device samples the sheet coarsely
// and dithers partial texels, which breaks one-texel strokes into dots.
constexpr int kBoldCell = 16;
constexpr FT_Pos kBoldStrength = 48;
constexpr const char* kDefaultFace = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

struct Record {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Sheet {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kSheet * kSheet, 0);  // top row first
  Record records[256];
};

void PutBE16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}
void PutBE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
void PutLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// An uncompressed SGI image of two 8-bit channels (intensity, alpha), planes
// of rows from the bottom.
std::vector<uint8_t> SgiImage(const Sheet& s) {
  const size_t plane = size_t(kSheet) * kSheet;
  std::vector<uint8_t> out(512 + 2 * plane, 0);
  PutBE16(out, 0, 474);  // magic
  out[2] = 0;            // verbatim
  out[3] = 1;            // one byte per channel
  PutBE16(out, 4, 3);    // three dimensions: channels
  PutBE16(out, 6, kSheet);
  PutBE16(out, 8, kSheet);
  PutBE16(out, 10, 2);
  PutBE32(out, 12, 0);    // minimum
  PutBE32(out, 16, 255);  // maximum
  std::memcpy(&out[24], "veltaro font", 12);
  std::memset(&out[512], 255, plane);
  for (int row = 0; row < kSheet; ++row)
    std::memcpy(&out[512 + plane + size_t(row) * kSheet], &s.pixels[size_t(kSheet - 1 - row) * kSheet], kSheet);
  return out;
}

std::vector<uint8_t> Metrics(const Sheet& s, int cell) {
  std::vector<uint8_t> out(4124, 0);
  PutLE32(out, 0, 0x544E4656u);  // "VFNT"
  PutLE32(out, 4, uint32_t(cell));
  for (int c = 0; c < 256; ++c) {
    const Record& r = s.records[c];
    const size_t at = 8 + size_t(c) * 16;
    PutLE32(out, at, uint32_t(r.x));
    PutLE32(out, at + 4, uint32_t(r.y));
    PutLE32(out, at + 8, uint32_t(r.width));
    PutLE32(out, at + 12, uint32_t(r.height));
  }
  return out;
}

// The coverage made steeper: the software device dithers partial alpha, so
// few partial texels keep small text solid, and a narrow ramp still gives
// the hardware renderers smooth edges.
uint8_t Sharpen(uint8_t coverage) {
  if (coverage < 80) return 0;
  if (coverage >= 176) return 255;
  return uint8_t((coverage - 80) * 255 / 96);
}

// Renders one font with cells `cell` texels high. False when the face gives
// no glyphs or the printable ASCII set does not fit the sheet.
bool Render(FT_Face face, int cell, Sheet* s, std::string* error) {
  // The pixel size that puts the face's ascent plus descent into the cell.
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(cell))) {
    *error = "the face has no scalable size";
    return false;
  }
  const double units = face->units_per_EM;
  const double extent = double(face->ascender - face->descender) / units;
  const FT_UInt pixels = FT_UInt(std::floor(cell / extent));
  if (FT_Set_Pixel_Sizes(face, 0, pixels)) {
    *error = "the face refuses the pixel size";
    return false;
  }
  const int ascent = int(std::lround(face->ascender / units * pixels));
  int penX = 0, penY = 0;  // next free cell's top-left corner
  for (int pass = 0; pass < 2; ++pass) {
    const int first = pass == 0 ? 32 : 160, last = pass == 0 ? 126 : 255;
    for (int c = first; c <= last; ++c) {
      const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
      if (c != 32 && index == 0) continue;
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) continue;
      if (cell <= kBoldCell && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&face->glyph->outline, kBoldStrength);
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) continue;
      const FT_GlyphSlot g = face->glyph;
      const int advance = int((g->advance.x + 32) >> 6);
      if (advance <= 0) continue;
      if (penX + advance > kSheet) {
        penX = 0;
        penY += cell + 1;
      }
      if (penY + cell > kSheet) {
        if (pass == 0) {
          *error = "printable characters do not fit a 256 x 256 sheet";
          return false;
        }
        return true;  // the remaining accented characters are left out
      }
      Record& r = s->records[c];
      r = {penX, penY, advance, cell};
      // The coverage, clipped to the cell.
      const FT_Bitmap& bm = g->bitmap;
      for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = ascent - g->bitmap_top + int(row);
        if (y < 0 || y >= cell) continue;
        for (unsigned col = 0; col < bm.width; ++col) {
          const int x = g->bitmap_left + int(col);
          if (x < 0 || x >= advance) continue;
          const uint8_t v = bm.buffer[size_t(row) * size_t(std::abs(bm.pitch)) + col];
          s->pixels[size_t(penY + y) * kSheet + size_t(penX + x)] = Sharpen(v);
        }
      }
      penX += advance + 1;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string facePath = kDefaultFace, outDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--face" && i + 1 < argc) {
      facePath = argv[++i];
    } else if (!a.empty() && a[0] != '-' && outDir.empty()) {
      outDir = a;
    } else {
      std::fprintf(stderr, "usage: makefonts [--face FILE.ttf] OUTDIR\n");
      return 2;
    }
  }
  if (outDir.empty()) {
    std::fprintf(stderr, "usage: makefonts [--face FILE.ttf] OUTDIR\n");
    return 2;
  }
  FT_Library library;
  if (FT_Init_FreeType(&library)) {
    std::fprintf(stderr, "makefonts: FreeType does not start\n");
    return 1;
  }
  FT_Face face;
  if (FT_New_Face(library, facePath.c_str(), 0, &face)) {
    std::fprintf(stderr, "makefonts: cannot read the face %s\n", facePath.c_str());
    FT_Done_FreeType(library);
    return 1;
  }
  int code = 0;
  const struct {
    const char* name;
    int cell;
  } fonts[] = {{"font1a", 16}, {"font1b", 32}};
  for (const auto& f : fonts) {
    Sheet sheet;
    std::string error;
    if (!Render(face, f.cell, &sheet, &error)) {
      std::fprintf(stderr, "makefonts: %s: %s\n", f.name, error.c_str());
      code = 1;
      break;
    }
    const std::string base = outDir + "/" + f.name;
    if (!WriteFile(base + ".inta", SgiImage(sheet)) || !WriteFile(base + ".dat", Metrics(sheet, f.cell))) {
      std::fprintf(stderr, "makefonts: cannot write %s\n", base.c_str());
      code = 1;
      break;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return code;
}
