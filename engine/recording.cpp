// Flight recording and playback. A record holds the configuration values
// that shape a flight, one per line, then one line per tick that had input:
// the tick number and the tick's command list as property-list text.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/commandrelay.h"
#include "engine/gameengine.h"
#include "engine/recordheader.h"
#include "foundation/commands.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/proplist.h"
#include "scene/smobjapi.h"

std::string RecordHeaderName(const std::string& mission) {
  std::string out;
  for (char c : mission) {
    if (c == '\n' || c == '\r' || c == '%') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", unsigned(static_cast<unsigned char>(c)));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

std::string RecordMissionName(const std::string& line) {
  std::string out;
  auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1; };
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 && hex(line[i + 2]) >= 0) {
      out += char(hex(line[i + 1]) * 16 + hex(line[i + 2]));
      i += 2;
    } else {
      out += line[i];
    }
  }
  return out;
}

namespace {

constexpr int kHeaderLines = 23;
constexpr size_t kHeaderLineSize = 1024;

// Appends one header line, formatted into a buffer of the header's line size.
void AddLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AddLine(std::string& out, const char* format, ...) {
  char line[kHeaderLineSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  size_t length = size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
  out.append(line, length);
}

// Writes the text in one piece and flushes it: true only when all of it
// reached the file.
bool WriteWhole(mfHandle file, const std::string& text) {
  return file && mfWrite(file, text.data(), uint32_t(text.size())) == uint32_t(text.size()) &&
         mfFlush(file) == 0;
}

// Whole numbers as the record writes them ("%d"); the text after the number
// is ignored, as a reader of the number alone would.
long ToLong(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
double ToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A tick's command list is written whole on one line, so its brackets
// balance outside quoted texts. A line that does not balance was cut off or
// damaged; the property-list reader would close it and read half a list.
bool Balanced(const char* text, size_t length) {
  long depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')') {
      if (--depth < 0) return false;
    }
  }
  return depth == 0 && !quoted;
}

}  // namespace

void CGameEngine::StartRecording(const char* fileName) {
  m_recordFailed = false;
  m_recordFile = mfOpenFile(fileName, MF_CREATE);
  if (!m_recordFile) {
    StopRecording("created");
    return;
  }
  const CGameConfiguration& c = m_config;
  std::string header;
  AddLine(header, "%s\n", RecordHeaderName(c.m_strMissionFile.c_str()).c_str());
  AddLine(header, "%f\n", double(c.m_fNearClip));
  AddLine(header, "%f\n", double(c.m_fFarClip));
  AddLine(header, "%f\n", double(c.m_fBrightness));
  AddLine(header, "%d\n", int(c.m_nWidth));
  AddLine(header, "%d\n", int(c.m_nHeight));
  AddLine(header, "%d\n", int(c.m_nDepth));
  AddLine(header, "%f\n", double(c.m_fWinScaling));
  AddLine(header, "%d,%d,%d\n", int(c.m_FogColor[0]), int(c.m_FogColor[1]), int(c.m_FogColor[2]));
  AddLine(header, "%f\n", double(c.m_fFogNear));
  AddLine(header, "%f\n", double(c.m_fFogFar));
  AddLine(header, "%d\n", int(c.m_nFogType));
  AddLine(header, "%d\n", int(c.m_bFlag1));
  AddLine(header, "%d\n", int(c.m_bFlag2));
  AddLine(header, "%d\n", int(int8_t(c.m_bFlag3)));
  AddLine(header, "%f\n", c.m_dAmbientLight);
  AddLine(header, "%f\n", c.m_dInfiniteLight);
  AddLine(header, "%f,%f,%f\n", c.m_vStart[0], c.m_vStart[1], c.m_vStart[2]);
  AddLine(header, "%d\n", int(c.m_nSimRate));
  AddLine(header, "%d\n", int(c.m_nRandomSeed));
  AddLine(header, "%d\n", int(c.m_bRealTime));
  AddLine(header, "%d\n", int(c.m_bFlag4));
  AddLine(header, "%d\n", int(c.m_bBandFog));
  if (!WriteWhole(m_recordFile, header)) StopRecording("written whole");
}

void CGameEngine::RecordCommands(CSmPropList* commands) {
  if (!m_recordFile || !commands) return;
  char number[32];
  int n = std::snprintf(number, sizeof number, "%d, ", int(m_tickCounter));
  // The body line has no length limit: the tick number and the list's text,
  // written in one piece.
  const char* text = smPropListToString(commands);
  std::string line(number, size_t(n));
  if (text) line += text;
  line += '\n';
  if (!WriteWhole(m_recordFile, line)) StopRecording("written whole");
}

void CGameEngine::StopRecording(const char* what) {
  debug_message("CGameEngine: the flight record [%s] could not be %s (is the disk full?); recording stopped",
                m_config.m_strRecordFile.c_str(), what);
  if (m_recordFile) mfClose(m_recordFile);
  m_recordFile = 0;
  m_recording = false;
  m_recordFailed = true;
}

void CGameEngine::CloseRecord() {
  if (!m_recordFile) return;
  const bool flushed = mfFlush(m_recordFile) == 0;
  const bool closed = mfClose(m_recordFile);
  m_recordFile = 0;
  if (!flushed || !closed) StopRecording("closed");
}

bool CGameEngine::LoadPlayback(const char* fileName) {
  // A record is written in the read-write root: look there first, then in
  // the read roots.
  mfHandle file = mfOpenFile(fileName, MF_READ | MF_UPDATE);
  if (!file) file = mfOpenFile(fileName, MF_READ);
  if (!file) {
    debug_message("CGameEngine::LoadPlayback(): can't open the flight record [%s]", fileName);
    return false;
  }
  uint32_t length = mfGetLength(file);
  std::string text(length, '\0');
  uint32_t got = length ? mfRead(file, text.data(), length) : 0;
  mfClose(file);
  text.resize(got);

  // Whole lines, whatever their length (a tick's list may be long).
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  for (size_t i = 0; i < size_t(kHeaderLines); ++i) {
    if (i < lines.size() && lines[i].size() >= kHeaderLineSize) {
      debug_message("CGameEngine::LoadPlayback(): [%s] header line %d is too long", fileName, int(i + 1));
      return false;
    }
  }
  auto line = [&](int n) -> std::string { return size_t(n - 1) < lines.size() ? lines[size_t(n - 1)] : std::string(); };

  const long rate = ToLong(line(19));
  if (uint8_t(rate) == 0) {
    debug_message("CGameEngine::LoadPlayback(): [%s] gives a simulation rate of 0", fileName);
    return false;
  }
  CGameConfiguration& c = m_config;
  c.m_strMissionFile = RecordMissionName(line(1)).c_str();
  c.m_fNearClip = float(ToDouble(line(2)));
  c.m_fFarClip = float(ToDouble(line(3)));
  c.m_fBrightness = float(ToDouble(line(4)));
  c.m_nWidth = uint16_t(ToLong(line(5)));
  c.m_nHeight = uint16_t(ToLong(line(6)));
  c.m_nDepth = uint16_t(ToLong(line(7)));
  c.m_fWinScaling = float(ToDouble(line(8)));
  int red = 0, green = 0, blue = 0;
  std::sscanf(line(9).c_str(), "%d,%d,%d", &red, &green, &blue);
  c.m_FogColor[0] = uint8_t(red);
  c.m_FogColor[1] = uint8_t(green);
  c.m_FogColor[2] = uint8_t(blue);
  c.m_fFogNear = float(ToDouble(line(10)));
  c.m_fFogFar = float(ToDouble(line(11)));
  c.m_nFogType = int32_t(ToLong(line(12)));
  c.m_bFlag1 = uint8_t(ToLong(line(13)));
  c.m_bFlag2 = uint8_t(ToLong(line(14)));
  c.m_bFlag3 = uint8_t(ToLong(line(15)));
  c.m_dAmbientLight = ToDouble(line(16));
  c.m_dInfiniteLight = ToDouble(line(17));
  double x = 0, y = 0, z = 0;
  std::sscanf(line(18).c_str(), "%lf,%lf,%lf", &x, &y, &z);
  c.m_vStart[0] = x;
  c.m_vStart[1] = y;
  c.m_vStart[2] = z;
  c.m_nSimRate = uint8_t(rate);
  c.m_nRandomSeed = uint32_t(ToLong(line(20)));
  c.m_bRealTime = uint8_t(ToLong(line(21)));
  c.m_bFlag4 = uint8_t(ToLong(line(22)));
  c.m_bBandFog = uint8_t(ToLong(line(23)));

  DeletePlaybackLists();
  for (size_t i = size_t(kHeaderLines); i < lines.size(); ++i) {
    const std::string& body = lines[i];
    if (body.empty()) continue;
    char* end = nullptr;
    errno = 0;
    long tick = std::strtol(body.c_str(), &end, 10);
    if (end == body.c_str() || errno == ERANGE || tick < 0 || tick > long(UINT32_MAX)) {
      debug_message("CGameEngine::LoadPlayback(): [%s] line %d has no tick number: the record is not played",
                    fileName, int(i + 1));
      DeletePlaybackLists();
      return false;
    }
    size_t open = body.find('(');
    if (open == std::string::npos) continue;
    CSmPropList* list = Balanced(body.c_str() + open, body.size() - open)
                            ? CSmPropList::Parse(body.c_str() + open, body.size() - open)
                            : nullptr;
    if (!list) {
      // A line cut off (a record whose disk filled up) or damaged: the
      // complete lines are played, this one is left out.
      debug_message("CGameEngine::LoadPlayback(): [%s] line %d is damaged; its commands are left out", fileName,
                    int(i + 1));
      continue;
    }
    m_playbackMap.emplace(uint32_t(tick), list);
  }
  return true;
}

void CGameEngine::DeletePlaybackLists() {
  for (auto& entry : m_playbackMap) SM_DeletePropList(entry.second);
  m_playbackMap.clear();
}

CSmPropList* CGameEngine::GetTickCommands() {
  CSmPropList* live = m_commandRelay ? m_commandRelay->GetInputEvents() : nullptr;
  if (m_playback && m_playbackMap.empty()) m_playback = false;
  if (m_playback) {
    CSmPropList* list = SM_NewPropList();
    auto range = m_playbackMap.equal_range(m_tickCounter);
    for (auto it = range.first; it != range.second; ++it) AppendPropList(it->second, list);
    if (live && FindPropNode(live, strid_sysEndMission.GetID())) m_playback = false;
    SM_DeletePropList(live);
    return list;
  }
  if (m_recording && live) RecordCommands(live);
  return live;
}
