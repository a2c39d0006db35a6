// ASCII case folding, the only folding the library does: every byte outside
// 'A'..'Z' and 'a'..'z' stays as it is, whatever locale the program has set.
// And the blank characters of the C locale, the only blanks the library's
// readers skip.
#pragma once

inline unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Space, tab, new line, vertical tab, form feed and carriage return.
inline bool AsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
