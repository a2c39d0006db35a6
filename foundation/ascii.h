// ASCII case folding, the only folding the library does: every byte outside
// 'A'..'Z' and 'a'..'z' stays as it is, whatever locale the program has set.
#pragma once

inline unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}
