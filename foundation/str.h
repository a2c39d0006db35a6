// The engine's reference-counted string.
//
// A `str` is one pointer to a shared buffer: a header of four signed 32-bit
// words {capacity, length, reference count, flags} followed by the
// characters. Copying adds a reference; every modifying member first gives
// the string a buffer of its own (copy on write). Flags belong to the buffer:
// a newly made buffer (also one made when a string is unshared or grows)
// starts with flags 0, so the case-insensitive flag is lost then.
//
// Reference counts are not locked: a string and all strings sharing its
// buffer must stay on one thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/korvel_api.h"

class KORVEL_API str {
 public:
  // Flag bit 0: compare and search without regard to case.
  enum : unsigned { kNoCase = 1 };
  // Longest text that `sprintf` and `makestr` produce.
  enum : int { kFormatLimit = 10240 };

  str();
  str(const char* text, int length = -1);  // NOLINT: texts convert implicitly
  explicit str(int value, int radix = 10);
  explicit str(unsigned long value, int radix = 10);
  explicit str(float value);
  str(const str& other);
  ~str();

  str& operator=(const str& other);
  str& operator=(const char* text);
  str& operator=(char ch);
  str& clear();
  str& sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  str& setflags(unsigned bits);
  str& resetflags(unsigned bits);

  str& operator<<(const char* text);
  str& operator<<(const str& other);
  str& operator<<(char ch);
  str& operator<<(float value);
  // Appends `length` bytes of `text` (negative: strlen); the text may be a
  // piece of this string's own characters.
  str& append(const char* text, int length);

  int insert(int position, const char* text, int length = -1);
  int replace(int position, const char* text, int count, int length = -1);
  str& left(int width, char fill = ' ');
  str& right(int width, char fill = ' ');
  str substr(int position, int length = -1) const;
  char& operator[](int index);
  int remove(const char* set);

  int _compare(str other) const;
  int _strchr(int ch) const;
  int _strrchr(int ch) const;
  int _strstr(str other) const;
  int strstr(const str& other) const { return _strstr(other); }

  // The text, NUL-terminated; valid until the string is next modified or
  // released.
  operator const char*() const {
    char* t = text();
    t[buf_->length] = '\0';
    return t;
  }
  const char* c_str() const { return static_cast<const char*>(*this); }
  int length() const { return buf_->length; }
  bool empty() const { return buf_->length == 0; }
  int capacity() const { return buf_->capacity; }
  unsigned flags() const { return static_cast<unsigned>(buf_->flags); }
  // Number of strings sharing this string's buffer.
  int refcount() const { return buf_->refs; }

 private:
  struct Buffer {
    int32_t capacity;
    int32_t length;
    int32_t refs;
    int32_t flags;
  };

  static Buffer* NewBuffer(int capacity);
  static void Release(Buffer* buf);
  char* text() const { return reinterpret_cast<char*>(buf_ + 1); }
  bool Owns(const char* p) const;
  // Gives the string an unshared buffer holding its text.
  void Unshare();
  // The growth rule for a result of `length` characters: the buffer is kept
  // when unshared and length + 1 < capacity, otherwise replaced by one of
  // capacity length + 1 (never less than the old length + 1) holding the old
  // text.
  void Grow(int length);
  void AssignText(const char* text, int length);

  Buffer* buf_;
};

// A new string with the printf-style formatted text (at most 10240
// characters). Numbers are formatted in the C locale.
KORVEL_API str makestr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf in the C locale, whatever locale the program has set: numbers
// as text always use '.' and no grouping. Same result as vsnprintf.
KORVEL_API int FormatTextC(char* out, size_t size, const char* format, va_list args);

// Case-insensitive comparison of two NUL-terminated texts (ASCII folding to
// lower case): -1, 0 or 1; a text that ends first is the smaller. A null
// text counts as empty.
KORVEL_API int StrCompareNoCase(const char* a, const char* b);

inline bool operator==(const str& a, const str& b) { return a._compare(b) == 0; }
inline bool operator!=(const str& a, const str& b) { return a._compare(b) != 0; }
inline bool operator<(const str& a, const str& b) { return a._compare(b) < 0; }
inline bool operator>(const str& a, const str& b) { return a._compare(b) > 0; }
inline bool operator<=(const str& a, const str& b) { return a._compare(b) <= 0; }
inline bool operator>=(const str& a, const str& b) { return a._compare(b) >= 0; }
inline bool operator==(const str& a, const char* b) { return a._compare(str(b)) == 0; }
inline bool operator!=(const str& a, const char* b) { return a._compare(str(b)) != 0; }
inline bool operator<(const str& a, const char* b) { return a._compare(str(b)) < 0; }
inline bool operator>(const str& a, const char* b) { return a._compare(str(b)) > 0; }
inline bool operator<=(const str& a, const char* b) { return a._compare(str(b)) <= 0; }
inline bool operator>=(const str& a, const char* b) { return a._compare(str(b)) >= 0; }
inline bool operator==(const char* a, const str& b) { return str(a)._compare(b) == 0; }
inline bool operator!=(const char* a, const str& b) { return str(a)._compare(b) != 0; }
inline bool operator<(const char* a, const str& b) { return str(a)._compare(b) < 0; }
inline bool operator>(const char* a, const str& b) { return str(a)._compare(b) > 0; }
inline bool operator<=(const char* a, const str& b) { return str(a)._compare(b) <= 0; }
inline bool operator>=(const char* a, const str& b) { return str(a)._compare(b) >= 0; }
