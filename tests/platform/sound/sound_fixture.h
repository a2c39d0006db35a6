// Helpers of the sound tests: WAVE images built chunk by chunk, tones made
// with sox, a scratch folder with the file manager on it, and a fake clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_roots.h"

namespace sndtest {

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// One chunk: identifier and contents (padded to even length when written).
struct Chunk {
  std::string id;
  std::vector<uint8_t> bytes;
};

inline Chunk FmtChunk(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t length = 16) {
  std::vector<uint8_t> b;
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, static_cast<uint16_t>(channels * bits / 8));
  Put16(b, bits);
  b.resize(length, 0);
  return {"fmt ", b};
}

// A 16-bit mono sine of `frames` samples at `amplitude` (0..1).
inline Chunk SineData16(double hz, uint32_t rate, uint32_t frames, double amplitude) {
  std::vector<uint8_t> b;
  for (uint32_t i = 0; i < frames; ++i)
    Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)))));
  return {"data", b};
}

inline Chunk SilentData(uint32_t bytes) { return {"data", std::vector<uint8_t>(bytes, 0)}; }

inline std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
  std::vector<uint8_t> body(form, form + 4);
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    Put32(body, static_cast<uint32_t>(c.bytes.size()));
    body.insert(body.end(), c.bytes.begin(), c.bytes.end());
    if (c.bytes.size() & 1) body.push_back(0);
  }
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> ShortWave(uint32_t frames = 2205, uint16_t bits = 16) {
  return Riff({FmtChunk(1, 22050, bits), bits == 16 ? SineData16(440, 22050, frames, 0.5) : SilentData(frames)});
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs sox with the arguments; true when it succeeded.
inline bool Sox(const std::string& arguments) {
  const std::string command = "sox " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A settable clock for the sweep timer.
inline uint32_t g_now = 0;
inline uint32_t FakeClock() { return g_now; }

}  // namespace sndtest
