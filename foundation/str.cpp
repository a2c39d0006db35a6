/*
 * Implements a copy-on-write string whose single pointer leads to a counted buffer, with the
 * characters right behind its header. Editing members first call Grow or Unshare, which swap a
 * shared or too small buffer for a private one, then change the characters and set the length
 * last. Text is not terminated while it is edited; the conversion to const char* writes the NUL,
 * so each buffer keeps one byte beyond its length. Members that take a text copy it aside when it
 * lies in their own buffer, which Grow may free.
 */
#include "foundation/str.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ascii.h"

// The program and the plug-ins share this class across the library
// boundary: it stays one pointer.
static_assert(sizeof(str) == sizeof(void*));

namespace {

constexpr int kDefaultCapacity = 32;


// Made once on first use and kept for the life of the program. If it cannot be made it is null,
// and the callers then format in whatever locale is current.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Formats into a buffer of kFormatLimit + 1 bytes, so that at most
// kFormatLimit characters come out; returns the count produced.
int FormatLimited(char* out, const char* format, va_list args) {
  int n = FormatTextC(out, str::kFormatLimit + 1, format, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the full text would have had, so a cut text must be brought down
  // to what the buffer really holds.
  return std::min(n, static_cast<int>(str::kFormatLimit));
}

// Digits of an unsigned value in a radix from 2 to 36 (others mean 10),
// written backwards from `end`; returns the first character.
char* Digits(char* end, unsigned long value, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  const unsigned long r = static_cast<unsigned long>(radix);
  // The loop runs at least once, so 0 gives "0". For 255 in radix 16 it stores 'f', then another
  // 'f' before it.
  do {
    unsigned long d = value % r;
    *--end = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    value /= r;
  } while (value != 0);
  return end;
}

}  // namespace

int FormatTextC(char* out, size_t size, const char* format, va_list args) {
  locale_t loc = CLocale();
  // uselocale changes the calling thread only, so other threads keep their locale; the old one is
  // put back right after formatting.
  locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(0);
  int n = vsnprintf(out, size, format, args);
  if (loc) uselocale(old);
  return n;
}

int StrCompareNoCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; ++a, ++b) {
    unsigned char ca = AsciiLower(static_cast<unsigned char>(*a));
    unsigned char cb = AsciiLower(static_cast<unsigned char>(*b));
    if (ca != cb) {
      if (ca == 0) return -1;
      if (cb == 0) return 1;
      return ca < cb ? -1 : 1;
    }
    if (ca == 0) return 0;
  }
}

// ---- buffers ---------------------------------------------------------------

str::Buffer* str::NewBuffer(int capacity) {
  if (capacity < 1) capacity = 1;
  auto* b = static_cast<Buffer*>(std::malloc(sizeof(Buffer) + static_cast<size_t>(capacity)));
  if (!b) std::abort();  // out of memory: nothing sensible can go on
  b->capacity = capacity;
  b->length = 0;
  b->refs = 1;
  b->flags = 0;
  return b;
}

void str::Release(Buffer* buf) {
  // The last holder frees the buffer, so a caller must not touch it afterwards and must give buf_
  // a new value unless the string is ending.
  if (--buf->refs == 0) std::free(buf);
}

// Tests the whole capacity, not just the length, since any address in the block becomes invalid
// when the block is freed.
bool str::Owns(const char* p) const {
  const char* t = text();
  return p >= t && p < t + buf_->capacity;
}

void str::Unshare() {
  if (buf_->refs <= 1) return;
  Buffer* b = NewBuffer(buf_->length + 1);
  std::memcpy(b + 1, text(), static_cast<size_t>(buf_->length));
  b->length = buf_->length;
  Release(buf_);
  buf_ = b;
}

void str::Grow(int length) {
  // The new capacity has no spare room. With capacity 32, a length of 30 stays in place (31 < 32),
  // while 31 moves to a fresh buffer, again of 32 bytes.
  if (buf_->refs == 1 && length + 1 < buf_->capacity) return;
  // Room for the old text is kept even when the result is shorter, because callers such as replace
  // and right still move old characters after this call.
  Buffer* b = NewBuffer(std::max(length + 1, buf_->length + 1));
  std::memcpy(b + 1, text(), static_cast<size_t>(buf_->length));
  b->length = buf_->length;
  // Comes after the copy: when this string was the only holder, the old buffer is freed here.
  Release(buf_);
  buf_ = b;
}

// The text must not lie in this string's own buffer, as Grow may free that before the bytes are
// read.
void str::AssignText(const char* t, int length) {
  Grow(length);
  std::memmove(text(), t, static_cast<size_t>(length));
  buf_->length = length;
}

// ---- construction ----------------------------------------------------------

str::str() : buf_(NewBuffer(kDefaultCapacity)) {}

str::str(const char* t, int length) {
  // A null text makes an empty string, whatever length was passed.
  if (!t) length = 0;
  else if (length < 0) length = static_cast<int>(std::strlen(t));
  buf_ = NewBuffer(std::max(kDefaultCapacity, length + 1));
  if (length) std::memcpy(text(), t, static_cast<size_t>(length));
  buf_->length = length;
}

str::str(int value, int radix) {
  // Big enough for the longest case: 64 binary digits and a sign take 65 characters.
  char tmp[72];
  char* end = tmp + sizeof tmp;
  // Negating in unsigned arithmetic also works for the smallest int, whose positive counterpart
  // does not fit an int.
  unsigned long mag = value < 0 ? 0UL - static_cast<unsigned long>(static_cast<long>(value))
                                : static_cast<unsigned long>(value);
  char* p = Digits(end, mag, radix);
  if (value < 0) *--p = '-';
  int n = static_cast<int>(end - p);
  buf_ = NewBuffer(n + 1);
  std::memcpy(text(), p, static_cast<size_t>(n));
  buf_->length = n;
}

str::str(unsigned long value, int radix) {
  char tmp[72];
  char* end = tmp + sizeof tmp;
  char* p = Digits(end, value, radix);
  int n = static_cast<int>(end - p);
  buf_ = NewBuffer(n + 1);
  std::memcpy(text(), p, static_cast<size_t>(n));
  buf_->length = n;
}

namespace {
int FormatFloat(char* out, size_t size, float value) {
  locale_t loc = CLocale();
  locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(0);
  int n = std::snprintf(out, size, "%f", static_cast<double>(value));
  if (loc) uselocale(old);
  // A formatting error gives an empty text instead of a negative length.
  return std::clamp(n, 0, static_cast<int>(size) - 1);
}
}  // namespace

str::str(float value) {
  char tmp[64];
  int n = FormatFloat(tmp, sizeof tmp, value);
  buf_ = NewBuffer(n + 1);
  std::memcpy(text(), tmp, static_cast<size_t>(n));
  buf_->length = n;
}

str::str(const str& other) : buf_(other.buf_) { ++buf_->refs; }

str::~str() { Release(buf_); }

// ---- assignment ------------------------------------------------------------

str& str::operator=(const str& other) {
  if (other.buf_ == buf_) return *this;
  // Only the reference count changes hands here; no characters are copied, and the flags come
  // along with the buffer.
  ++other.buf_->refs;
  Release(buf_);
  buf_ = other.buf_;
  return *this;
}

str& str::operator=(const char* t) {
  if (!t) return clear();
  if (t == text()) return *this;
  int n = static_cast<int>(std::strlen(t));
  // A pointer into the middle of this string, as in s = s.c_str() + 2, is copied first.
  if (Owns(t)) {
    str copy(t, n);
    AssignText(copy.text(), n);
  } else {
    AssignText(t, n);
  }
  return *this;
}

str& str::operator=(char ch) {
  AssignText(&ch, 1);
  return *this;
}

str& str::clear() {
  // A sole holder keeps its buffer, and so its capacity and flags; a sharer leaves the text to the
  // others and starts afresh with flags 0.
  if (buf_->refs == 1) {
    buf_->length = 0;
  } else {
    Release(buf_);
    buf_ = NewBuffer(kDefaultCapacity);
  }
  return *this;
}

str& str::sprintf(const char* format, ...) {
  char out[kFormatLimit + 1];
  va_list args;
  va_start(args, format);
  // The text is formatted completely before the assignment, so an argument may point at this
  // string's own characters.
  int n = FormatLimited(out, format, args);
  va_end(args);
  AssignText(out, n);
  return *this;
}

str& str::setflags(unsigned bits) {
  if (bits == (flags() & kNoCase)) return *this;
  // The flags sit in the buffer, so changing them in a shared one would change every string that
  // holds it.
  Unshare();
  buf_->flags = static_cast<int32_t>(flags() | bits);
  return *this;
}

str& str::resetflags(unsigned bits) {
  if ((flags() & bits) == 0) return *this;
  Unshare();
  buf_->flags = static_cast<int32_t>(flags() & ~bits);
  return *this;
}

// ---- appending and editing -------------------------------------------------

str& str::append(const char* t, int length) {
  if (!t) return *this;
  if (length < 0) length = static_cast<int>(std::strlen(t));
  if (length == 0) return *this;
  if (Owns(t)) {
    str copy(t, length);  // the buffer may move below
    return append(copy.text(), length);
  }
  int old = buf_->length;
  Grow(old + length);
  std::memcpy(text() + old, t, static_cast<size_t>(length));
  buf_->length = old + length;
  return *this;
}

str& str::operator<<(const char* t) { return append(t, -1); }
str& str::operator<<(const str& other) {
  // The one append copies this string's own text aside when it must, so the
  // buffer is not held twice here: one that has room is kept (with its flags).
  return append(other.text(), other.length());
}
str& str::operator<<(char ch) { return append(&ch, 1); }
str& str::operator<<(float value) {
  char tmp[64];
  int n = FormatFloat(tmp, sizeof tmp, value);
  return append(tmp, n);
}

int str::insert(int position, const char* t, int length) {
  if (!t) return buf_->length;
  if (length < 0) length = static_cast<int>(std::strlen(t));
  int old = buf_->length;
  // A position outside the text means the end, so the call then appends.
  if (position < 0 || position > old) position = old;
  if (length == 0) return old;
  if (Owns(t)) {
    str copy(t, length);
    return insert(position, copy.text(), length);
  }
  Grow(old + length);
  char* d = text();
  // Opens the gap before filling it: "XY" at position 1 of "abcd" moves "bcd" to position 3,
  // giving "aXYbcd".
  std::memmove(d + position + length, d + position, static_cast<size_t>(old - position));
  std::memcpy(d + position, t, static_cast<size_t>(length));
  buf_->length = old + length;
  return buf_->length;
}

// Puts the text in place of `count` characters and returns the new length. A null text only
// deletes, a negative count reaches to the end, and a negative position changes nothing.
int str::replace(int position, const char* t, int count, int length) {
  int old = buf_->length;
  if (position < 0) return old;
  if (!t) length = 0;
  else if (length < 0) length = static_cast<int>(std::strlen(t));
  if (position > old) position = old;
  if (count < 0 || count > old - position) count = old - position;
  if (length > 0 && Owns(t)) {
    str copy(t, length);
    return replace(position, copy.text(), count, length);
  }
  int n = old + length - count;
  Grow(n);
  char* d = text();
  // The tail moves first, before new text can overwrite it. Replacing 3 characters at position 2
  // of "abcdef" by "X" moves "f" from 5 to 3, giving "abXf".
  std::memmove(d + position + length, d + position + count,
               static_cast<size_t>(old - position - count));
  if (length) std::memcpy(d + position, t, static_cast<size_t>(length));
  buf_->length = n;
  return n;
}

// Pads or cuts at the end: "abc" to width 5 becomes "abc" and two fill characters. A negative
// width does the same at the front, through right.
str& str::left(int width, char fill) {
  if (width < 0) return right(-width, fill);
  int old = buf_->length;
  if (width == old) return *this;
  Grow(width);
  if (width > old) std::memset(text() + old, fill, static_cast<size_t>(width - old));
  buf_->length = width;
  return *this;
}

str& str::right(int width, char fill) {
  // A negative width is refused: the string stays as it is.
  int old = buf_->length;
  if (width < 0 || width == old) return *this;
  Grow(width);
  char* d = text();
  if (width > old) {
    // Memmove is needed because the old and new places overlap. Widening "abc" to 5 moves it to
    // position 2; cutting "abcde" to 3 keeps "cde".
    std::memmove(d + (width - old), d, static_cast<size_t>(old));
    std::memset(d, fill, static_cast<size_t>(width - old));
  } else {
    std::memmove(d, d + (old - width), static_cast<size_t>(width));
  }
  buf_->length = width;
  return *this;
}

str str::substr(int position, int length) const {
  int n = buf_->length;
  // A negative position counts from the end: -3 in "hello" becomes 2 and gives "llo". One still
  // negative, or at or past the end, gives an empty string.
  if (position < 0) position += n;
  if (position < 0 || position >= n) return str();
  if (length < 0 || length > n - position) length = n - position;
  return str(text() + position, length);
}

char& str::operator[](int index) {
  int n = buf_->length;
  if (index < 0) {
    index += n;
    // -1 in "abc" is the "c", but -4 lies before the start and is taken as position 3, so a blank
    // is appended.
    if (index < 0) index = n;
  }
  if (index >= n) {
    Grow(index + 1);
    std::memset(text() + n, ' ', static_cast<size_t>(index + 1 - n));
    buf_->length = index + 1;
  } else {
    Unshare();
  }
  // The caller may write through this reference, hence the private buffer above. It points into
  // that buffer and dies with it, for instance when the string grows.
  return text()[index];
}

int str::remove(const char* set) {
  if (!set || !*set) return 0;
  const char* t = text();
  int n = buf_->length;
  int hits = 0;
  // Counting first lets a string without hits keep sharing its buffer. NUL characters are skipped
  // because strchr would match them with the end of the set.
  for (int i = 0; i < n; ++i)
    if (t[i] && std::strchr(set, t[i])) ++hits;
  if (hits == 0) return 0;
  Unshare();
  char* d = text();
  int w = 0;
  for (int i = 0; i < n; ++i)
    if (!(d[i] && std::strchr(set, d[i]))) d[w++] = d[i];
  buf_->length = w;
  return hits;
}

// ---- comparison and search -------------------------------------------------

int str::_compare(str other) const {
  const auto* a = reinterpret_cast<const unsigned char*>(text());
  const auto* b = reinterpret_cast<const unsigned char*>(other.text());
  int na = buf_->length, nb = other.buf_->length;
  int n = std::min(na, nb);
  // One flagged string is enough to ignore case for both.
  bool fold = ((flags() | other.flags()) & kNoCase) != 0;
  for (int i = 0; i < n; ++i) {
    unsigned char ca = fold ? AsciiLower(a[i]) : a[i];
    unsigned char cb = fold ? AsciiLower(b[i]) : b[i];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With an equal beginning the shorter text is the smaller: "ab" comes before "abc".
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

int str::_strchr(int ch) const {
  const char* t = text();
  // Bounded by the length, so looking for 0 does not find the terminator. The case flag plays no
  // part here.
  for (int i = 0; i < buf_->length; ++i)
    if (t[i] == static_cast<char>(ch)) return i;
  return -1;
}

int str::_strrchr(int ch) const {
  const char* t = text();
  for (int i = buf_->length - 1; i >= 0; --i)
    if (t[i] == static_cast<char>(ch)) return i;
  return -1;
}

int str::_strstr(str other) const {
  const auto* h = reinterpret_cast<const unsigned char*>(text());
  const auto* nd = reinterpret_cast<const unsigned char*>(other.text());
  int nh = buf_->length, nn = other.buf_->length;
  bool fold = ((flags() | other.flags()) & kNoCase) != 0;
  // An empty text is found at 0, even in an empty string; one longer than this string never enters
  // the loop and gives -1.
  for (int i = 0; i + nn <= nh; ++i) {
    int j = 0;
    for (; j < nn; ++j) {
      unsigned char a = fold ? AsciiUpper(h[i + j]) : h[i + j];
      unsigned char b = fold ? AsciiUpper(nd[j]) : nd[j];
      if (a != b) break;
    }
    if (j == nn) return i;
  }
  return -1;
}

// ---- free functions --------------------------------------------------------

str makestr(const char* format, ...) {
  // The work buffer is on the heap here, and can be freed once the string has copied the text.
  char* out = static_cast<char*>(std::malloc(str::kFormatLimit + 1));
  if (!out) std::abort();
  va_list args;
  va_start(args, format);
  int n = FormatLimited(out, format, args);
  va_end(args);
  str s(out, n);
  std::free(out);
  return s;
}
