/*
 * Keeps a BMP image as a heap block for header and colour table plus a block of pixel rows, and
 * moves it between files, resources and 8-bit drawing targets. Headers from outside pass
 * HeaderProblem first, and new blocks replace the old ones only once they are complete.
 * BuildPaletteIndices then has to run, because Draw depends on its result. Pixels are either owned
 * or borrowed from a caller or a registered resource, and m_ownsPixels decides whether they are
 * freed. The resource maps and the UI handler are shared by the whole process and have no lock.
 */
#include "platform/dib.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/mfpath.h"

namespace {

constexpr size_t kInfoBytes = sizeof(BITMAPINFO);  // 1064
static_assert(sizeof(BITMAPINFOHEADER) == 40 && kInfoBytes == 1064);
// The largest bitmap a file may describe: 32767 pixels a side and 256 MB
// of pixel rows.
constexpr int32_t kMaxSide = 32767;
// Being below 4 GB, this limit also lets a checked pixel size plus headers and colour table fit
// the 32-bit counts that Read and Write pass to files.
constexpr uint64_t kMaxPixelBytes = 256ull << 20;
const char kFilter[] = "Image files (*.DIB, *.BMP)|*.DIB;*.BMP|All files (*.*)|*.*||";

// Only the pointer is kept, so the handler struct must outlive its use here; null means no dialogs
// or message boxes.
const CDibUi* g_ui = nullptr;

// The "DIB" resources of the module: whole BMP file images, kept writable.
std::map<unsigned int, std::string>& ResourcesById() {
  // A local static is built on first use, so resources can be registered from other static
  // initialisers whatever their order.
  static std::map<unsigned int, std::string> m;
  return m;
}
std::map<std::string, std::string>& ResourcesByName() {
  static std::map<std::string, std::string> m;
  return m;
}

// Values are put together byte by byte, so neither the byte order of the machine nor the alignment
// of p matters.
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

// The header from its 40 little-endian bytes, and back.
BITMAPINFOHEADER DecodeHeader(const unsigned char* b) {
  BITMAPINFOHEADER h;
  h.biSize = U32(b);
  h.biWidth = int32_t(U32(b + 4));
  h.biHeight = int32_t(U32(b + 8));
  h.biPlanes = U16(b + 12);
  h.biBitCount = U16(b + 14);
  h.biCompression = U32(b + 16);
  h.biSizeImage = U32(b + 20);
  h.biXPelsPerMeter = int32_t(U32(b + 24));
  h.biYPelsPerMeter = int32_t(U32(b + 28));
  h.biClrUsed = U32(b + 32);
  h.biClrImportant = U32(b + 36);
  return h;
}
void EncodeHeader(const BITMAPINFOHEADER& h, unsigned char* b) {
  Put32(b, h.biSize);
  Put32(b + 4, uint32_t(h.biWidth));
  Put32(b + 8, uint32_t(h.biHeight));
  Put16(b + 12, h.biPlanes);
  Put16(b + 14, h.biBitCount);
  Put32(b + 16, h.biCompression);
  Put32(b + 20, h.biSizeImage);
  Put32(b + 24, uint32_t(h.biXPelsPerMeter));
  Put32(b + 28, uint32_t(h.biYPelsPerMeter));
  Put32(b + 32, h.biClrUsed);
  Put32(b + 36, h.biClrImportant);
}

// The height is widened before it is negated, so even INT32_MIN gives a proper count: -5 gives 5,
// and -2147483648 gives 2147483648, which HeaderProblem then refuses.
uint32_t RowCount(int32_t height) { return height < 0 ? uint32_t(-int64_t(height)) : uint32_t(height); }

// Why a header cannot be held, or null when it can: the bit count one of
// 1, 4, 8, 16, 24 and 32, sides from 1 to 32767, at most 256 colours (and no
// more than the bit count can index), rows of at most 256 MB in all.
const char* HeaderProblem(const BITMAPINFOHEADER& h) {
  // The bit count is checked first because the later tests build on it. A 4-bit header with 17
  // used colours fails, since 4 bits index only 16. At 32 bits and the full width of 32767 a row
  // takes 131068 bytes, so 2048 rows pass and 2049 are too large.
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return "unsupported bit count";
  }
  if (h.biWidth <= 0 || h.biWidth > kMaxSide) return "width out of range";
  const uint32_t rows = RowCount(h.biHeight);
  if (rows == 0 || rows > uint32_t(kMaxSide)) return "height out of range";
  const uint32_t colours = CDIB::ColourCount(h);
  if (colours > 256) return "more than 256 colours";
  if (h.biBitCount <= 8 && colours > (1u << h.biBitCount)) return "more colours than the bit count can index";
  if (uint64_t(rows) * CDIB::RowBytes(h.biBitCount, h.biWidth) > kMaxPixelBytes) return "pixel rows too large";
  return nullptr;
}

bool Ask(bool open, std::string* path) {
  // When the dialog returns true the caller goes straight on to open *path; without a handler the
  // answer is the same as a cancelled dialog.
  if (g_ui && g_ui->fileDialog) return g_ui->fileDialog(open, kFilter, path, g_ui->user);
  debug_message("CDIB: no file dialog to ask for a file to %s; cancelled", open ? "open" : "save");
  return false;
}

void Tell(const char* text) {
  if (g_ui && g_ui->messageBox) {
    g_ui->messageBox(text, g_ui->user);
  } else {
    debug_message("CDIB: %s", text);
  }
}

// Nearest palette entry to a colour (squared distance, first of equals).
int Nearest(const CDibPalette& p, int r, int g, int b) {
  // The strict comparison below keeps the first of equally near entries. With an empty palette the
  // result is 0, so callers must make sure there is an entry to use.
  int best = 0;
  long bestDistance = LONG_MAX;
  for (int i = 0; i < p.count; ++i) {
    const long dr = r - p.entries[i][0], dg = g - p.entries[i][1], db = b - p.entries[i][2];
    const long d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

// --- Files ------------------------------------------------------------------------

CDibFile::~CDibFile() = default;

// The result of Close is lost here, so code that has written must call Close itself to learn of a
// failure.
CDibDiskFile::~CDibDiskFile() { Close(); }

namespace {

// The operating-system folder of the file manager's read-write root, ending
// in '/': the folder in which the manager makes its temporary files.
bool WriteRootFolder(std::string* folder) {
  // The folder is found by creating a temporary file and taking the folder part of its path. After
  // mfClose the file pointer is only compared with null, never followed.
  const mfHandle probe = mfCreateTempFile();
  if (!probe) return false;
  const mfFile* file = mfGetFile(probe);
  if (file) *folder = mfPath::FolderPart(file->Path());
  mfClose(probe);
  return file && !folder->empty();
}

}  // namespace

bool CDibDiskFile::OpenNew(const char* path) {
  std::string target = path;
  if (path[0] != '/') {
    // A data name: resolved in the read-write root, where a file of the
    // name in another letter case counts as the same file.
    std::string root, relative;
    if (!mfPath::ConfineRelative(path, relative) || relative.empty() || relative.back() == '/') {
      debug_message("CDIB: \"%s\" does not name a file inside the read-write root", path);
      return false;
    }
    if (!WriteRootFolder(&root)) {
      debug_message("CDIB: no read-write root to write \"%s\" into", path);
      return false;
    }
    // A match under any letter case counts as taken. Otherwise the code goes on with target as the
    // path to create, so it relies on Resolve having filled it in.
    if (mfPath::Resolve(root, relative, target)) {
      m_taken = true;
      return false;
    }
    // A new file may be named inside folders that do not exist yet, so these are made before the
    // file.
    const std::string folder = mfPath::FolderPart(target);
    if (!folder.empty() && !mfPath::CreateFolders(folder)) return false;
  }
  // O_EXCL makes the existence test and the creation one step. A file that appears after the check
  // above is reported as taken instead of being opened.
  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    m_taken = errno == EEXIST;
    return false;
  }
  m_fd = fd;
  // Recorded only once this call has created the file, so Discard can never remove one that was
  // there before.
  m_made = target;
  return true;
}

void CDibDiskFile::Discard() {
  // m_made outlives Close, so Discard also works when the file is already closed. After the other
  // modes it is empty and nothing is removed.
  Close();
  if (!m_made.empty()) ::unlink(m_made.c_str());
  m_made.clear();
}

bool CDibDiskFile::Open(const char* path, Mode mode) {
  // Any earlier file is closed and its flags cleared before the path is looked at, so after a
  // refused null or empty path Taken() is false.
  Close();
  m_failed = false;
  m_taken = false;
  m_made.clear();
  if (!path || !*path) return false;
  if (mode == kCreateNew) return OpenNew(path);
  if (path[0] != '/') {
    // A data name: read from the read roots, written into the read-write
    // root.
    m_handle = mfOpenFile(path, mode == kRead ? MF_READ : (MF_CREATE | MF_READ));
    return m_handle != 0;
  }
  // A path of the disk (one the user chose).
  const int fd = mode == kRead ? ::open(path, O_RDONLY | O_CLOEXEC) : ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Reading lets others read but not write; creating is exclusive.
  struct stat st;
  // Only regular files are cut to length; ftruncate would fail on something like a device and make
  // the whole open fail.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The file is opened without O_TRUNC and emptied only once the lock is held, so a file that
  // another holder has locked keeps its contents. LOCK_NB makes a held lock fail at once instead
  // of waiting. Closing the descriptor gives the lock up.
  if (::flock(fd, (mode == kRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 ||
      (mode == kCreate && regular && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

bool CDibDiskFile::Close() {
  // Starts from m_failed, so a short write made earlier shows up here even when the closing itself
  // succeeds. The close calls stand before "&& ok" so that they run in either case.
  bool ok = !m_failed;
  if (m_fd >= 0) {
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
  }
  if (m_handle) {
    ok = mfClose(m_handle) && ok;
    m_handle = 0;
  }
  return ok;
}

uint32_t CDibDiskFile::Read(void* buffer, uint32_t count) {
  if (m_handle) return mfRead(m_handle, buffer, count);
  if (m_fd < 0) return 0;
  uint32_t done = 0;
  // The system may hand over fewer bytes than asked for, so reading goes on until count is
  // reached, the file ends or an error comes. The caller sees the last two as a short count.
  while (done < count) {
    const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
    if (n <= 0) break;
    done += uint32_t(n);
  }
  return done;
}

uint32_t CDibDiskFile::Write(const void* buffer, uint32_t count) {
  uint32_t done = 0;
  if (m_handle) {
    done = mfWrite(m_handle, buffer, count);
  } else if (m_fd >= 0) {
    while (done < count) {
      const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
      if (n <= 0) break;
      done += uint32_t(n);
    }
  }
  // The flag stays set until the next Open, so Flush and Close report the failure even if the
  // caller ignored this count.
  if (done != count) m_failed = true;
  return done;
}

uint64_t CDibDiskFile::GetPosition() {
  if (m_handle) return mfTell(m_handle);
  if (m_fd < 0) return 0;
  const off_t p = ::lseek(m_fd, 0, SEEK_CUR);
  return p < 0 ? 0 : uint64_t(p);
}

bool CDibDiskFile::Seek(uint64_t position) {
  if (m_handle) {
    // The file manager takes a signed 32-bit offset; a larger position is refused instead of being
    // cut to a wrong one.
    if (position > uint64_t(INT32_MAX)) return false;
    return mfSeek(m_handle, int32_t(position), MF_SEEK_SET) == position;
  }
  return m_fd >= 0 && ::lseek(m_fd, off_t(position), SEEK_SET) == off_t(position);
}

uint64_t CDibDiskFile::GetLength() {
  if (m_handle) return mfGetLength(m_handle);
  struct stat st;
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

bool CDibDiskFile::Flush() {
  // Writes to a descriptor are not buffered in this class, so without a handle there is only the
  // record of earlier writes to report.
  if (m_handle) return mfFlush(m_handle) == 0 && !m_failed;
  return !m_failed;
}

uint32_t CDibMemFile::Read(void* buffer, uint32_t count) {
  // Seek may have moved past the end; without this test the subtraction below would wrap to a huge
  // size.
  if (m_position >= m_data.size()) return 0;
  const size_t n = std::min<size_t>(count, m_data.size() - m_position);
  std::memcpy(buffer, m_data.data() + m_position, n);
  m_position += n;
  return uint32_t(n);
}

uint32_t CDibMemFile::Write(const void* buffer, uint32_t count) {
  // A gap left by seeking past the end is filled with zero bytes. The replace below then
  // overwrites what lies under the new data and appends the rest: with 10 bytes held and position
  // 8, writing 4 bytes replaces 2 and leaves 12.
  if (m_position > m_data.size()) m_data.resize(m_position);
  m_data.replace(m_position, std::min<size_t>(count, m_data.size() - m_position),
                 static_cast<const char*>(buffer), count);
  m_position += count;
  return count;
}

bool CDibMemFile::Seek(uint64_t position) {
  // Any position is accepted, even past the end: a Read there gives 0 bytes and a Write fills the
  // gap.
  m_position = size_t(position);
  return true;
}

// --- The class record --------------------------------------------------------------

namespace {
CDIB* CreateDib() { return new (std::nothrow) CDIB; }
}  // namespace

const CDibRuntimeClass CDIB::classCDIB = {"CDIB", 0, CreateDib};

const CDibRuntimeClass* CDibRuntimeClass::FromName(const char* name) {
  // CDIB is the one class known here, so any other name, or null, finds nothing.
  if (name && std::strcmp(name, CDIB::classCDIB.className) == 0) return &CDIB::classCDIB;
  return nullptr;
}

const CDibRuntimeClass* CDIB::GetRuntimeClass() const { return &classCDIB; }

void CDIB::SetUi(const CDibUi* ui) { g_ui = ui; }

void CDIB::RegisterResource(unsigned int id, const void* image, size_t size) {
  // The image is copied, so the caller's buffer may go afterwards. Bitmaps loaded from the
  // resource point into this copy, so register an id or name again only when no such bitmap is
  // alive.
  ResourcesById()[id] = std::string(static_cast<const char*>(image), size);
}

void CDIB::RegisterResource(const char* name, const void* image, size_t size) {
  if (name) ResourcesByName()[name] = std::string(static_cast<const char*>(image), size);
}

// --- Sizes -----------------------------------------------------------------------

uint32_t CDIB::RowBytes(int bitCount, int width) {
  // Rounds the bits up to whole 4-byte groups. A 24-bit row of 3 pixels has 72 bits: 72 + 31 =
  // 103, shifted right by 3 gives 12, already a multiple of 4. A 1-bit row of 33 pixels gives 64
  // >> 3 = 8. The 64-bit arithmetic keeps wide rows from overflowing.
  return uint32_t(((int64_t(bitCount) * width + 31) >> 3) & ~int64_t(3));
}

uint32_t CDIB::ColourCount(const BITMAPINFOHEADER& h) {
  // The used-colours field counts only in a 40-byte header, and zero there means the default for
  // the bit count. The result can exceed 256 for an unchecked header, so size nothing by it before
  // HeaderProblem has passed.
  if (h.biSize == 40 && h.biClrUsed != 0) return h.biClrUsed;
  switch (h.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    // Three 4-byte entries follow such a header, so the pixel rows of a 24-bit file from Write
    // start at 54 + 12 = 66 unless the header sets its own colour count.
    case 16: case 24: case 32: return 3;
    default: return 0;
  }
}

// --- Construction ------------------------------------------------------------------

CDIB::CDIB()
    : m_info(nullptr),
      m_pixels(nullptr),
      m_ownsPixels(1),
      m_valid(1),
      m_paletteIndices(nullptr),
      m_width(0),
      m_height(0),
      m_bitCount(0) {
  // MakeEmpty frees the blocks it replaces, so the pointers must already be null and m_ownsPixels
  // set when it runs.
  MakeEmpty(4, 4, nullptr);
  m_valid = 1;
}

CDIB::~CDIB() {
  std::free(m_info);
  // Borrowed pixels belong to the caller of Create or to the resource maps and must not be freed
  // here.
  if (m_ownsPixels) std::free(m_pixels);
  std::free(m_paletteIndices);
}

int CDIB::Create(const BITMAPINFO* info, unsigned char* pixels) {
  if (!info) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize != 40) {
    debug_message("CDIB::Create: header size %u refused", unsigned(h.biSize));
    return 0;
  }
  if (const char* problem = HeaderProblem(h)) {
    debug_message("CDIB::Create: %s", problem);
    return 0;
  }
  // The new block is allocated before the old one is released, so running out of memory leaves the
  // bitmap as it was.
  auto* fresh = static_cast<BITMAPINFO*>(std::calloc(1, kInfoBytes));
  if (!fresh) return 0;
  // HeaderProblem has limited the table to 256 entries, so the copy fits the block; entries past
  // the count stay zero from calloc.
  std::memcpy(fresh, info, 40 + ColourCount(h) * 4);
  std::free(m_info);
  if (m_ownsPixels) std::free(m_pixels);
  m_info = fresh;
  m_pixels = pixels;
  m_ownsPixels = 0;
  m_width = h.biWidth;
  m_height = h.biHeight;
  m_bitCount = h.biBitCount;
  BuildPaletteIndices();
  return 1;
}

int CDIB::MakeEmpty(int width, int height, CDibPalette* palette) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  auto* info = static_cast<BITMAPINFO*>(std::calloc(1, kInfoBytes));
  // Gives the same size as RowBytes for 8 bits: a width of 5 takes 8 bytes. The two must agree,
  // since the other methods step through the rows with RowBytes.
  const size_t rowBytes = (size_t(width) + 3) & ~size_t(3);
  auto* pixels = static_cast<unsigned char*>(std::calloc(rowBytes, size_t(height)));
  if (!info || !pixels) {
    std::free(info);
    std::free(pixels);
    return 0;
  }
  std::free(m_info);
  if (m_ownsPixels) std::free(m_pixels);
  BITMAPINFOHEADER& h = info->bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 8;
  // The grey ramp is laid down first and the palette then covers its first entries, so a palette
  // of 16 colours leaves greys from index 16 on.
  for (int i = 0; i < 256; ++i) info->bmiColors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  if (palette) {
    const int n = std::min<int>(palette->count, 256);
    for (int i = 0; i < n; ++i)
      info->bmiColors[i] = RGBQUAD{palette->entries[i][2], palette->entries[i][1], palette->entries[i][0], 0};
    // An empty palette stores 0 here, which ColourCount reads as the full 256, matching the
    // untouched grey table.
    h.biClrUsed = uint32_t(n);
  }
  m_info = info;
  m_pixels = pixels;
  m_ownsPixels = 1;
  m_width = width;
  m_height = height;
  m_bitCount = 8;
  BuildPaletteIndices();
  return 1;
}

void CDIB::BuildPaletteIndices() {
  // Without 8-bit pixels the block is dropped, and its absence is what makes Draw refuse the
  // bitmap. Callers must therefore set m_info and m_bitCount before calling this.
  if (m_bitCount != 8 || !m_info) {
    std::free(m_paletteIndices);
    m_paletteIndices = nullptr;
    return;
  }
  // Room for 256 indices whatever the colour count, so the block is made
  // once and reused.
  if (!m_paletteIndices) m_paletteIndices = static_cast<unsigned char*>(std::calloc(1, 40 + 2 * 256));
  if (!m_paletteIndices) return;
  BITMAPINFOHEADER h = m_info->bmiHeader;
  const uint32_t colours = std::min<uint32_t>(ColourCount(h), 256);
  // The stored header has no used-colours count; the indices after it simply run 0, 1, 2 and so
  // on, one for each colour of the table.
  h.biClrUsed = 0;
  EncodeHeader(h, m_paletteIndices);
  for (uint32_t i = 0; i < colours; ++i) Put16(m_paletteIndices + 40 + 2 * i, i);
}

unsigned char* CDIB::PixelAddress(int x, int y) {
  const uint32_t rows = RowCount(m_height);
  if (!m_pixels || x < 0 || y < 0 || x >= m_width || uint32_t(y) >= rows) return nullptr;
  // Rows are stored bottom first, so y is turned round: in a bitmap of 4 rows, y = 0 is stored row
  // 3.
  unsigned char* row = m_pixels + size_t(rows - 1 - uint32_t(y)) * RowBytes(m_bitCount, m_width);
  // Below 8 bits a byte holds several pixels and the address is that of the byte: at 4 bits, x = 5
  // gives 20 / 8 = byte 2.
  return row + (size_t(x) * m_bitCount) / 8;
}

int CDIB::Width() { return m_width; }

int CDIB::Height() { return int(RowCount(m_height)); }

void CDIB::GetRect(RECT* rect) {
  if (rect) *rect = RECT{0, 0, m_width, int32_t(RowCount(m_height))};
}

// --- Reading -------------------------------------------------------------------------

int CDIB::Read(CDibFile* file) {
  // Cleared at the start and set again only on success. After a failure the old picture is still
  // there, but IsValid() is false until a later Read succeeds.
  m_valid = 0;
  if (!file) return 0;
  // Offsets are taken from the position at entry, so a BMP can follow other data in the same file,
  // as in an archive.
  const uint64_t start = file->GetPosition();
  const uint64_t length = file->GetLength();
  unsigned char fileHeader[14];
  if (file->Read(fileHeader, 14) != 14 || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
    debug_message("CDIB::Read: not a BMP file");
    return 0;
  }
  const uint32_t pixelOffset = U32(fileHeader + 10);

  unsigned char raw[40] = {};
  // A small file with a core header may hold fewer than 40 more bytes, so a short read is no
  // failure yet; the size field decides which header this is.
  const uint32_t got = file->Read(raw, 40);
  const uint32_t headerSize = got >= 4 ? U32(raw) : 0;
  BITMAPINFOHEADER h{};
  bool core = false;
  if (got == 40 && headerSize == 40) {
    h = DecodeHeader(raw);
  } else if (headerSize == 12 && got >= 12) {
    // The older core header: 16-bit width, height, planes and bit count.
    if (!file->Seek(start + 14) || file->Read(raw, 12) != 12) {
      debug_message("CDIB::Read: truncated core header");
      return 0;
    }
    h.biSize = 40;
    // The 16-bit fields are read as signed: a width above 32767 turns negative and is refused,
    // while a height of 0xFFFC means -4, a picture of 4 rows.
    h.biWidth = int16_t(U16(raw + 4));
    h.biHeight = int16_t(U16(raw + 6));
    h.biPlanes = U16(raw + 8);
    h.biBitCount = U16(raw + 10);
    core = true;
  } else {
    debug_message(got < 40 ? "CDIB::Read: truncated header" : "CDIB::Read: header size %u not understood",
                  unsigned(headerSize));
    return 0;
  }
  if (const char* problem = HeaderProblem(h)) {
    debug_message("CDIB::Read: %s", problem);
    return 0;
  }
  const uint32_t colours = ColourCount(h);
  const uint64_t pixelBytes = uint64_t(RowCount(h.biHeight)) * RowBytes(h.biBitCount, h.biWidth);
  // The order keeps the last subtraction from wrapping below zero. With a length of 1000, a start
  // of 100 and an offset of 54, 846 bytes remain for the rows. Checking before allocating also
  // means a header cannot ask for more pixel memory than the file can fill.
  if (uint64_t(pixelOffset) > length || start + pixelOffset > length ||
      length - start - pixelOffset < pixelBytes) {
    debug_message("CDIB::Read: pixel rows at %u run past the end of the file", unsigned(pixelOffset));
    return 0;
  }

  auto* info = static_cast<BITMAPINFO*>(std::calloc(1, kInfoBytes));
  auto* pixels = static_cast<unsigned char*>(std::malloc(size_t(pixelBytes)));
  // Frees whichever of the two blocks was allocated and returns 0; the bitmap's own blocks are not
  // touched until everything has been read.
  auto fail = [&](const char* why) {
    debug_message("CDIB::Read: %s", why);
    std::free(info);
    std::free(pixels);
    return 0;
  };
  if (!info || !pixels) return fail("out of memory");
  info->bmiHeader = h;
  if (core) {
    unsigned char entry[3];
    for (uint32_t i = 0; i < colours; ++i) {
      if (file->Read(entry, 3) != 3) return fail("truncated colour table");
      // Core tables hold three bytes a colour, blue first, so they are widened one by one.
      // Four-byte entries already match RGBQUAD and are read in one piece below.
      info->bmiColors[i] = RGBQUAD{entry[0], entry[1], entry[2], 0};
    }
  } else if (colours && file->Read(info->bmiColors, colours * 4) != colours * 4) {
    return fail("truncated colour table");
  }
  // Seeks to the stated offset because the rows need not follow the colour table directly.
  if (!file->Seek(start + pixelOffset) || file->Read(pixels, uint32_t(pixelBytes)) != pixelBytes)
    return fail("truncated pixel rows");

  std::free(m_info);
  if (m_ownsPixels) std::free(m_pixels);
  m_info = info;
  m_pixels = pixels;
  m_ownsPixels = 1;
  m_width = h.biWidth;
  m_height = h.biHeight;
  m_bitCount = h.biBitCount;
  BuildPaletteIndices();
  m_valid = 1;
  return 1;
}

int CDIB::Load(const char* path) {
  std::string chosen = path ? path : "";
  // A null and an empty path both lead to the dialog; cancelling it returns 0 and leaves the
  // bitmap alone.
  if (chosen.empty() && !Ask(true, &chosen)) return 0;
  CDibDiskFile file;
  if (!file.Open(chosen.c_str(), CDibDiskFile::kRead)) return 0;
  const int result = Read(&file);
  file.Close();
  return result;
}

int CDIB::FromImage(const unsigned char* image, size_t size) {
  // 54 bytes, the file header and a 40-byte header, must be present before any field is decoded.
  // Core headers are not accepted for resources.
  if (!image || size < 14 + 40 || image[0] != 'B' || image[1] != 'M') {
    debug_message("CDIB: resource is not a BMP image");
    return 0;
  }
  const uint32_t offset = U32(image + 10);
  const BITMAPINFOHEADER h = DecodeHeader(image + 14);
  if (h.biSize != 40) {
    debug_message("CDIB: resource header size %u not understood", unsigned(h.biSize));
    return 0;
  }
  if (const char* problem = HeaderProblem(h)) {
    debug_message("CDIB: resource %s", problem);
    return 0;
  }
  const uint64_t tableEnd = 14 + 40 + uint64_t(ColourCount(h)) * 4;
  const uint64_t pixelBytes = uint64_t(RowCount(h.biHeight)) * RowBytes(h.biBitCount, h.biWidth);
  // offset is compared with size first so that size - offset cannot wrap. With the table at most
  // 256 colours long, the copy below fits info.
  if (tableEnd > size || offset > size || size - offset < pixelBytes) {
    debug_message("CDIB: resource runs past its end");
    return 0;
  }
  BITMAPINFO info{};
  info.bmiHeader = h;
  std::memcpy(info.bmiColors, image + 54, size_t(tableEnd - 54));
  // The pixels are borrowed from the registered copy, not duplicated. Remapping this bitmap or
  // copying into it therefore changes the resource itself, and with it every other bitmap loaded
  // from it.
  return Create(&info, const_cast<unsigned char*>(image) + offset);
}

int CDIB::LoadResource(unsigned int id) {
  auto it = ResourcesById().find(id);
  if (it == ResourcesById().end()) return 0;
  return FromImage(reinterpret_cast<unsigned char*>(it->second.data()), it->second.size());
}

int CDIB::LoadResource(const char* name) {
  if (!name) return 0;
  auto it = ResourcesByName().find(name);
  if (it == ResourcesByName().end()) return 0;
  return FromImage(reinterpret_cast<unsigned char*>(it->second.data()), it->second.size());
}

// --- Writing ---------------------------------------------------------------------------

int CDIB::Write(CDibFile* file) {
  if (!file || !m_info) return 0;
  const BITMAPINFOHEADER& h = m_info->bmiHeader;
  const uint32_t colours = std::min<uint32_t>(ColourCount(h), 256);
  const uint32_t pixelBytes = RowCount(m_height) * RowBytes(m_bitCount, m_width);
  unsigned char head[14 + 40];
  head[0] = 'B';
  head[1] = 'M';
  // The total size goes in first, the pixel offset further down. The default 4 x 4 bitmap has 16
  // pixel bytes and 256 colours, so the total is 16 + 1024 + 54 = 1094 and the offset 1078.
  Put32(head + 2, pixelBytes + colours * 4 + 54);
  Put16(head + 6, 0);
  Put16(head + 8, 0);
  Put32(head + 10, colours * 4 + 54);
  EncodeHeader(h, head + 14);
  if (file->Write(head, sizeof head) != sizeof head) return 0;
  if (colours && file->Write(m_info->bmiColors, colours * 4) != colours * 4) return 0;
  if (pixelBytes && (!m_pixels || file->Write(m_pixels, pixelBytes) != pixelBytes)) return 0;
  return 1;
}

int CDIB::Save(const char* path) {
  std::string chosen = path ? path : "";
  if (chosen.empty() && !Ask(false, &chosen)) return 0;
  CDibDiskFile file;
  if (!file.Open(chosen.c_str(), CDibDiskFile::kCreate)) {
    Tell("Failed to open file");
    return 0;
  }
  int result = Write(&file);
  // Flush and Close are both called even after a failed write, and either can turn the result to
  // 0, because a write error may not show until then.
  if (!file.Flush()) result = 0;
  if (!file.Close()) result = 0;
  if (!result) Tell("Failed to save file");
  return result;
}

int CDIB::SaveNew(const char* path) {
  if (!path || !*path) return 0;
  CDibDiskFile file;
  if (!file.Open(path, CDibDiskFile::kCreateNew)) {
    // A taken name is reported without a message, so SaveNumbered can try the next number quietly.
    if (file.Taken()) return kSaveTaken;
    Tell("Failed to open file");
    return 0;
  }
  // The chain stops at the first failure, perhaps with the file still open; Discard closes it
  // before removing it.
  const bool written = Write(&file) && file.Flush() && file.Close();
  if (!written) {
    file.Discard();
    Tell("Failed to save file");
    return 0;
  }
  return 1;
}

int CDIB::SaveNumbered(const char* prefix, int32_t* counter, const char* who) {
  if (!counter) return 0;
  for (;;) {
    char num[16];
    // Four digits are the least, not the most: 7 gives 0007 and 12345 stays 12345.
    std::snprintf(num, sizeof num, "%04d", *counter);
    const std::string name = std::string(prefix ? prefix : "") + num + ".bmp";
    const int saved = SaveNew(name.c_str());
    // With 7 in the counter and the file for 0007 present, the loop moves on to 0008, and after
    // writing that leaves 9. At INT32_MAX a taken name ends the search, since the counter cannot
    // go higher.
    if (saved == kSaveTaken && *counter < INT32_MAX) {
      ++*counter;
      continue;
    }
    if (saved == 1) {
      ++*counter;
      return 1;
    }
    debug_message("%s: %s was not written", who ? who : "CDIB", name.c_str());
    return 0;
  }
}

void CDIB::Serialize(CDibArchive& archive) {
  if (!archive.file) return;
  // Flushed before either direction, ahead of the bitmap's own use of the file. The results of
  // Read and Write are not passed on; after loading, IsValid() tells whether it worked.
  archive.file->Flush();
  if (archive.storing) {
    Write(archive.file);
  } else {
    Read(archive.file);
  }
}

// --- Drawing, remapping and copying -------------------------------------------------------

int CDIB::Draw(CDibTarget* target, int x, int y, int width, int height) {
  if (!target || !target->pixels || !m_paletteIndices || !m_pixels) return 0;
  const int rows = int(RowCount(m_height));
  if (width == -1) width = m_width;
  if (height == -1) height = rows;
  if (width <= 0 || height <= 0) return 0;
  const uint32_t rowBytes = RowBytes(8, m_width);
  // Clipping limits only the rows visited; the source row is still worked out from the unclipped
  // y, so a picture partly off the target is cut, not squeezed. When 4 rows are drawn 8 high, the
  // sixth target row (ty - y = 5) takes source row 5 * 4 / 8 = 2, which is stored row 1. Columns
  // work the same way.
  for (int ty = std::max(0, y); ty < std::min(target->height, y + height); ++ty) {
    // Rows of the source, top row first.
    const int sy = int(int64_t(ty - y) * rows / height);
    const unsigned char* src = m_pixels + size_t(rows - 1 - sy) * rowBytes;
    // pitch is in bytes and signed, so the offset is worked out in a signed type.
    unsigned char* dst = target->pixels + std::ptrdiff_t(ty) * target->pitch;
    for (int tx = std::max(0, x); tx < std::min(target->width, x + width); ++tx)
      dst[tx] = src[int64_t(tx - x) * m_width / width];
  }
  return 1;
}

// Rewrites the pixels in place to suit the palette and then takes over its colours. An 8-bit
// bitmap gets new indices, while a 24-bit one keeps its format and gets the colours themselves.
// Borrowed pixels are changed too.
int CDIB::MapToPalette(CDibPalette* palette) {
  if (!palette) return 0;
  if (palette->count == 0) return 1;
  if (m_bitCount != 8 && m_bitCount != 24) return 0;
  if (!m_pixels || !m_info) return 0;
  const int count = std::min<int>(palette->count, 256);
  // Works on a copy whose count is held to 256, so Nearest cannot run past the entries.
  CDibPalette p = *palette;
  p.count = uint16_t(count);
  const uint32_t rows = RowCount(m_height);
  const uint32_t rowBytes = RowBytes(m_bitCount, m_width);
  if (m_bitCount == 8) {
    // The new index for each old one is worked out when it first appears and then reused, so
    // Nearest runs at most 256 times however large the picture is.
    int map[256];
    bool known[256] = {};
    for (uint32_t r = 0; r < rows; ++r) {
      unsigned char* row = m_pixels + size_t(r) * rowBytes;
      for (int32_t x = 0; x < m_width; ++x) {
        const int v = row[x];
        if (!known[v]) {
          const RGBQUAD& c = m_info->bmiColors[v];
          // Indices 0 to 9 and 245 to 255 keep their number whatever colour they had. Others stay
          // if the palette has the same colour at that place, even where an equal entry comes
          // earlier, and the rest go to the nearest colour.
          if (v <= 9 || v >= 245) {
            map[v] = v;
          } else if (v < count && c.rgbRed == p.entries[v][0] && c.rgbGreen == p.entries[v][1] &&
                     c.rgbBlue == p.entries[v][2]) {
            map[v] = v;
          } else {
            map[v] = Nearest(p, c.rgbRed, c.rgbGreen, c.rgbBlue);
          }
          known[v] = true;
        }
        row[x] = uint8_t(map[v]);
      }
    }
  } else {
    for (uint32_t r = 0; r < rows; ++r) {
      unsigned char* px = m_pixels + size_t(r) * rowBytes;
      for (int32_t x = 0; x < m_width; ++x, px += 3) {
        // Pixels are stored blue, green, red, while Nearest and the palette use red, green, blue.
        // Nothing is remembered here, so the whole palette is searched for each pixel.
        const int k = Nearest(p, px[2], px[1], px[0]);
        px[0] = p.entries[k][2];
        px[1] = p.entries[k][1];
        px[2] = p.entries[k][0];
      }
    }
  }
  // Must come after the pixel loops, because the 8-bit one still looks up the old colours in this
  // table.
  for (int i = 0; i < 256; ++i)
    m_info->bmiColors[i] = i < count ? RGBQUAD{p.entries[i][2], p.entries[i][1], p.entries[i][0], 0} : RGBQUAD{};
  // A full 256 is stored as 0, which ColourCount reads as 256 for 8 bits; 200 is stored as 200.
  m_info->bmiHeader.biClrUsed = count > 255 ? 0 : uint32_t(count);
  BuildPaletteIndices();
  return 1;
}

// Copies raw bytes without converting formats: sx and dx are pixels, byteWidth is bytes, so 10
// pixels at 24 bits need a byteWidth of 30.
void CDIB::CopyRect(CDIB* destination, int dx, int dy, int byteWidth, int rows, int sx, int sy, int transparent) {
  if (!destination || byteWidth <= 0 || rows <= 0) return;
  const uint32_t srcRow = RowBytes(m_bitCount, m_width);
  const uint32_t dstRow = RowBytes(destination->m_bitCount, destination->m_width);
  // Starting with the lowest row lets a plain copy move a block down within one bitmap without
  // overwriting rows still to be read.
  for (int k = rows - 1; k >= 0; --k) {
    unsigned char* from = PixelAddress(sx, sy + k);
    unsigned char* to = destination->PixelAddress(dx, dy + k);
    // A row whose starting point lies outside either bitmap is left out whole; the others are
    // still copied.
    if (!from || !to) continue;
    // The row is cut where either bitmap's row ends.
    const size_t fromLeft = srcRow - size_t(from - PixelAddress(0, sy + k));
    const size_t toLeft = dstRow - size_t(to - destination->PixelAddress(0, dy + k));
    // The row length includes padding: an 8-bit bitmap 5 wide has rows of 8 bytes, so from x = 3
    // at most 5 bytes are copied.
    const size_t n = std::min({size_t(byteWidth), fromLeft, toLeft});
    if (transparent == -1) {
      // memmove, since both bitmaps may be the same and the ranges may then overlap.
      std::memmove(to, from, n);
    } else {
      for (size_t i = 0; i < n; ++i)
        if (from[i] != uint8_t(transparent)) to[i] = from[i];
    }
  }
}
