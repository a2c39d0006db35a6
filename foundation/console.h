// The in-flight console: a one-line prompt over the flight view for reading
// and changing the generic tunables while the simulation runs.
//
// It is a command processor: it opens and closes on "inpSetConsoleState",
// collects "inpChar" codes into a line of at most 80 characters and, on
// "inpNewLine", runs the line: "name = value" sets the tunable, "name" alone
// shows its value. The answer (or the line as typed) goes to a scroll-back
// of 60 lines, newest first, of which the newest 10 are drawn above the
// prompt. Opening and closing switch the keyboard into and out of character
// mode through the engine's command relay ("(evCharMode 1)" / "(evCharMode 0)").
//
// Used only on the thread that runs the flight; no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"

class CSmPropList;

class KORVEL_API CConsole : public CCommandProcessor {
  SM_DECLARE_PERSIST(CConsole)

 public:
  // The longest line that can be typed, the scroll-back's length and how
  // many of its lines are drawn.
  static constexpr int kMaxLine = 80;
  static constexpr size_t kHistoryLines = 60;
  static constexpr size_t kDrawnLines = 10;

  // Closed, with no line and an empty history.
  CConsole();
  ~CConsole() override;
  CConsole(const CConsole&) = delete;
  CConsole& operator=(const CConsole&) = delete;

  // Handles inpSetConsoleState, inpChar and inpNewLine; ignores every other
  // command.
  void ProcessCommands(CSmPropList* commands) override;

  // While open: discards the line and closes, sending nothing. While closed:
  // opens when `state` is not 0 (with an empty line), and tells the input
  // side the new character mode either way.
  void SetState(int state);
  // One typed character while open: 0 nothing, 1 closes (the line
  // discarded), 8 backspace, anything else is appended while the line has
  // room. Codes outside 0..255 are not characters and are ignored.
  void OnChar(int code);
  // Runs one typed line and answers the text that goes to the history: the
  // line as typed, or its rewritten answer ("<line> equals <value>",
  // "<line> not defined"), which may be longer than a typed line can be.
  str Execute(const char* line);
  // Draws the prompt and the newest history over the current viewport
  // (nothing while closed). Drawing belongs to the flight's views, so this
  // is defined there (views/consoledraw.cpp), above the 3D library.
  void Draw();

  // A text that Draw shows and its height as a fraction of the viewport.
  struct Text {
    str text;
    float y;
  };
  // The texts Draw shows for a text scale: the prompt first (when there is a
  // line), then the newest history lines rising above it.
  std::vector<Text> VisibleTexts(float scale) const;
  // The text scale: the tunable "hudtxtsize", added as 0.02 when missing.
  static float TextScale();

  bool IsActive() const { return m_active != 0; }
  // The line being typed, or null when there is none.
  const char* GetLine() const { return m_line; }
  int GetLength() const { return m_length; }
  // The scroll-back, newest first.
  const std::deque<str*>& GetHistory() const { return m_history; }

 private:
  void MakeLine();
  void FreeLine();
  void AddToHistory(const str& text);
  // Parses "(evCharMode <on>)" and hands it to the engine's command relay.
  static void SendCharMode(bool on);

  std::deque<str*> m_history;
  uint8_t m_active;
  char* m_line;  // kMaxLine characters and a NUL, or null
  int32_t m_length;
};
