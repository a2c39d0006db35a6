// The radio: the message line of a flight. Referee messages, the engine's
// radio-flagged platform messages and chat lines appear at the bottom of
// the view for a few seconds with a radio sound; the pilot can type a chat
// line of up to 40 characters, shown locally (and sent to the network
// players when there is a session; this system has no network transport).
//
// Lines typed here may carry test keywords that trigger debug effects while
// the preference ShockRadio is on (off by default); lines from anywhere else
// (referees, the engine, received chat) never trigger them.
//
// Used only on the thread that runs the flight; no lock.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"

class CNetInfo;

class KORVEL_API CRadio : public CCommandProcessor {
  SM_DECLARE_PERSIST(CRadio)

 public:
  static constexpr int kMaxTyped = 40;
  static constexpr size_t kMaxLines = 7;
  static constexpr size_t kMaxPiece = 255;

  // The debug keywords, in the order they are looked for.
  enum Keyword { kNoKeyword = 0, kExplosion = 1, kBombDrop = 2, kScatter = 3 };
  // What carries a keyword's effect out: RunKeywordEffect unless another
  // is set (null: a keyword only logs).
  typedef void (*KeywordEffect)(Keyword keyword);
  static void SetKeywordEffect(KeywordEffect effect) { s_effect = effect; }
  // The keywords' effects on the flight: kExplosion sets off 200 pounds at
  // the player's current object; kBombDrop hangs a falling 500-pound
  // "MooCow" bomb 100 ft below every aircraft (skipped where the closet has
  // no "MooCow"); kScatter queues every attached part of the player's
  // current object to be detached, so it falls apart.
  static void RunKeywordEffect(Keyword keyword);

  struct Line {
    uint32_t time;  // simulation milliseconds when added
    str text;
  };

  CRadio();
  ~CRadio() override;
  CRadio(const CRadio&) = delete;
  CRadio& operator=(const CRadio&) = delete;

  // inpSetRadioState, inpChar and inpNewLine.
  void ProcessCommands(CSmPropList* commands) override;
  void SetCharMode(bool on);
  void TypeChar(int code);
  void SendTypedLine();
  // With a network session, shows every chat line received since the last
  // call with its sender.
  void PollNetworkChat();
  // Shows a message ("<sender>  text" with a sender) for the hold time and
  // plays the radio sound. Never looks for keywords.
  void AddMessage(const char* text, const char* sender);
  // Queues the visible lines with the text renderer.
  void Draw();

  // The keyword a text carries (case-insensitive, first in table order);
  // kNoKeyword while ShockRadio is off.
  static Keyword CheckDebugKeywords(const char* text);

  const std::deque<Line>& GetLines() const { return m_lines; }
  bool IsTyping() const { return m_typing; }
  const char* GetTypedText() const { return m_typed; }
  int GetCursor() const { return m_cursor; }
  int32_t GetShownUntil() const { return m_shownUntil; }
  int32_t GetSoundId() const { return m_sound; }

 private:
  void AddLines(const char* text);
  void FreeTyped();

  std::deque<Line> m_lines;
  bool m_typing = false;
  char* m_typed = nullptr;  // kMaxTyped characters and a NUL, or null
  int m_cursor = 0;
  int32_t m_holdTicks = 0;
  int32_t m_shownUntil = 0;
  int32_t m_sound = 0;
  CNetInfo* m_netInfo = nullptr;  // the engine's network info, null without a session

  static KeywordEffect s_effect;
};
