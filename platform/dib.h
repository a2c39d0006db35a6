// Device-independent bitmaps: one BMP image in memory (its header, colour
// table and pixel rows, bottom row first, rows padded to 4 bytes), read from
// and written to BMP files, made from a caller's header and pixels (the
// screenshot path of every renderer), remapped to a palette and copied by
// rectangles.
//
// Every size, count and offset taken from a file is checked against the
// file before use; a damaged file fails with a logged reason and leaves the
// bitmap as it was.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/korvel_api.h"
#include "port/win32/win32.h"

// The 40-byte bitmap header, as BMP files hold it.
struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // negative: rows top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // 0 plain, 3 bit fields
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct RGBQUAD {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// A header followed by room for 256 colours (1064 bytes).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};

enum : uint32_t { BI_RGB = 0, BI_BITFIELDS = 3 };

// A file as bitmaps read and write it.
class KORVEL_API CDibFile {
 public:
  virtual ~CDibFile();
  // Bytes read or written.
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  virtual uint64_t GetPosition() = 0;
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t GetLength() = 0;
  virtual bool Flush() { return true; }
};

// A file of the disk (open for reading with others allowed to read, or
// created for exclusive read-write use), or a file of the file manager's
// roots (a relative name: read from the read roots, written into the
// read-write root).
//
// kCreateNew makes a file that did not exist (a relative name in the
// read-write root, found without regard to case); it never opens or replaces
// one that does, and Taken() then says so.
class KORVEL_API CDibDiskFile : public CDibFile {
 public:
  enum Mode { kRead, kCreate, kCreateNew };
  CDibDiskFile() = default;
  ~CDibDiskFile() override;
  CDibDiskFile(const CDibDiskFile&) = delete;
  CDibDiskFile& operator=(const CDibDiskFile&) = delete;
  bool Open(const char* path, Mode mode);
  bool Close();  // false when the system reported a failure
  // Closes and removes a file that kCreateNew made (a write that failed).
  void Discard();
  // The last Open with kCreateNew failed because the name is in use.
  bool Taken() const { return m_taken; }
  bool IsOpen() const { return m_fd >= 0 || m_handle != 0; }
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint64_t GetPosition() override;
  bool Seek(uint64_t position) override;
  uint64_t GetLength() override;
  bool Flush() override;

 private:
  bool OpenNew(const char* path);

  int m_fd = -1;          // a disk file
  uint32_t m_handle = 0;  // or a file manager's handle
  bool m_failed = false;
  bool m_taken = false;
  std::string m_made;     // the path kCreateNew made
};

// A file in memory.
class KORVEL_API CDibMemFile : public CDibFile {
 public:
  CDibMemFile() = default;
  CDibMemFile(const void* data, size_t size) : m_data(static_cast<const char*>(data), size) {}
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint64_t GetPosition() override { return m_position; }
  bool Seek(uint64_t position) override;
  uint64_t GetLength() override { return m_data.size(); }
  const std::string& Data() const { return m_data; }

 private:
  std::string m_data;
  size_t m_position = 0;
};

// An archive: a file and its direction.
struct CDibArchive {
  CDibFile* file;
  bool storing;
};

class CDIB;

// The record of a serialisable class: its name, schema and factory.
struct CDibRuntimeClass {
  const char* className;
  uint32_t schema;
  CDIB* (*create)();
  // The class of that name, or null.
  static const CDibRuntimeClass* FromName(const char* name);
};

// A palette: up to 256 entries of red, green, blue and a flags byte.
struct CDibPalette {
  uint16_t count;
  uint8_t entries[256][4];
};

// Where Draw puts the picture: 8-bit pixels (palette indices).
struct CDibTarget {
  uint8_t* pixels;
  int32_t width, height, pitch;
};

// The file dialogs and message boxes of the bitmaps. Without a handler a
// dialog is logged and cancelled and a message box is logged.
struct CDibUi {
  // Asks for a file to open (mustExist) or to save (overwrite prompt) with
  // the given filter; false when cancelled.
  bool (*fileDialog)(bool open, const char* filter, std::string* path, void* user);
  void (*messageBox)(const char* text, void* user);
  void* user;
};

class KORVEL_API CDIB {
 public:
  // An 8-bit 4 x 4 bitmap of zero pixels with a grey colour table.
  CDIB();
  CDIB(const CDIB&) = delete;
  CDIB& operator=(const CDIB&) = delete;

  virtual const CDibRuntimeClass* GetRuntimeClass() const;
  // Frees the bitmap info, the pixels when owned and the palette indices.
  virtual ~CDIB();
  // Flushes the archive; reading reads a BMP from its file, writing writes
  // one.
  virtual void Serialize(CDibArchive& archive);
  // The "DIB" resource of that identifier (a whole BMP file image).
  virtual int LoadResource(unsigned int id);
  // Reads a BMP (a 40-byte header, or the older 12-byte core header) from
  // the file's position; 0 (bitmap unchanged) on any failure.
  virtual int Read(CDibFile* file);
  // Reads the named file; with no name a file-open dialog asks for one.
  virtual int Load(const char* path);
  virtual int LoadResource(const char* name);
  // Writes the BMP: file header, header and colour table, pixel rows.
  virtual int Write(CDibFile* file);
  // Writes the named file; with no name a file-save dialog asks for one.
  virtual int Save(const char* path);
  // Writes the bitmap as a new file of that name (a relative name lands in
  // the read-write root): 1 written; kSaveTaken when a file of the name
  // exists (it is left as it was); 0 when writing failed, which leaves no
  // file behind.
  enum { kSaveTaken = -1 };
  int SaveNew(const char* path);
  // Writes the bitmap as prefix + a four-digit number + ".bmp" under the
  // first number from *counter whose file does not exist yet (names in use
  // are skipped, never replaced), and moves *counter past it: 1 written, 0
  // not (logged with `who`, *counter left at the name that failed).
  int SaveNumbered(const char* prefix, int32_t* counter, const char* who);
  // Stretches the bitmap into the rectangle (-1: the bitmap's own size)
  // through the palette indices; only 8-bit bitmaps draw.
  virtual int Draw(CDibTarget* target, int x, int y, int width, int height);
  virtual int Width();
  virtual int Height();  // the row count
  virtual int MapToPalette(CDibPalette* palette);
  virtual void GetRect(RECT* rect);
  // Copies byteWidth bytes of `rows` rows from (sx, sy) of this bitmap to
  // (dx, dy) of the destination, clipped to both; source bytes equal to
  // transparent (unless -1) leave the destination as it was.
  virtual void CopyRect(CDIB* destination, int dx, int dy, int byteWidth, int rows, int sx, int sy,
                        int transparent);

  // Takes a copy of the header and colour table and the caller's pixels
  // (not owned: the caller keeps them alive). 0 when the header is not one
  // a bitmap can hold.
  int Create(const BITMAPINFO* info, unsigned char* pixels);
  // A new 8-bit bitmap of zero pixels, grey colours or the palette's.
  int MakeEmpty(int width, int height, CDibPalette* palette);
  // The pixel at (x, y) counted from the top row; null outside.
  unsigned char* PixelAddress(int x, int y);

  const BITMAPINFO* GetInfo() const { return m_info; }
  const unsigned char* GetPixels() const { return m_pixels; }
  int BitCount() const { return m_bitCount; }
  bool IsValid() const { return m_valid != 0; }
  // Bytes of one row: ((bits x width + 31) >> 3) & ~3.
  static uint32_t RowBytes(int bitCount, int width);
  // Colours of a header's table: by the bit count, or its used-colours
  // field when set.
  static uint32_t ColourCount(const BITMAPINFOHEADER& header);

  static const CDibRuntimeClass classCDIB;
  static void SetUi(const CDibUi* ui);  // null: headless
  // The "DIB" resources of the module by identifier and by name.
  static void RegisterResource(unsigned int id, const void* image, size_t size);
  static void RegisterResource(const char* name, const void* image, size_t size);

 protected:
  void BuildPaletteIndices();
  int FromImage(const unsigned char* image, size_t size);

  BITMAPINFO* m_info;
  unsigned char* m_pixels;
  int32_t m_ownsPixels;
  int32_t m_valid;
  unsigned char* m_paletteIndices;  // header + 16-bit indices (8-bit bitmaps)
  int32_t m_width;
  int32_t m_height;
  uint16_t m_bitCount;
};
