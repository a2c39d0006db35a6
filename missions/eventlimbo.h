// The referee of the limbo event: the pilot flies the model under a tape
// stretched between two posts as often as possible within the event time,
// 1 point for an upright pass, 3 for an inverted one. The referee places
// the posts and the tape (and an optional lower tape) at a gate 150 feet
// from the mission's equipment origin, makes the pilot close the throttle
// and start the engine, counts down 3 seconds, times the event, judges
// every crossing of the gate, hears of a cut tape, a broken aircraft or
// throttle given too early, and offers restart and quit at the end.
//
// World axes: z up; the posts stand on a line along y; a pass crosses the
// vertical plane x = gate x between the posts and under the tape.
#pragma once

#include <cstddef>
#include <vector>

#include "missions/eventai.h"

class CListPanel;

class KORVEL_API CEventLimboAI : public CEventAI {
  SM_DECLARE_PERSIST(CEventLimboAI)

 public:
  enum : int {
    kWelcome = 0,
    kWaitBegin = 1,
    kCheckoutRunning = 2,
    kCheckoutFailed = 3,
    kStart = 4,
    kCloseThrottle = 5,
    kStartEngine = 6,
    kWaitEngine = 7,
    kSayWhen = 8,
    kWaitPilot = 9,
    kCountdown = 10,
    kGo = 11,
    kRunning = 12,
    kTapeCut = 13,
    kTimeUp = 14,
    kWaitResult = 15,
    kResult = 16,
    kEventOver = 17,
    kAcknowledge = 18,
    kThrottleTooEarly = 19,
    kBroken = 20,
    kOutOfBounds = 21,
    kRespawned = 22,
    kOfferRestart = 23,
    kWaitRestart = 24,
  };

  // Adds a list panel with two rows: the event clock and the score.
  CEventLimboAI();
  // Cancels its alarms, removes the course and its rows.
  ~CEventLimboAI() override;

  void Setup(CMission* mission) override;
  void Update() override;

  // The list panel's row fill: row 0 the clock, row 1 the score.
  static bool LimboRowText(void* row, char* text, size_t size, uint8_t* colour, float* textSize);
  // The tape hook's callback.
  static void OnTapeCut(void* data, SmHandle tape);

  void PlaceCourse();
  void RemoveCourse();
  // Judges the crossing since the previous tick.
  void JudgePass();

  int GetScore() const { return m_passes + 3 * m_invertedPasses; }
  int GetPasses() const { return m_passes; }
  int GetInvertedPasses() const { return m_invertedPasses; }
  const double* GetGatePoint() const { return m_gate; }
  SmHandle GetPost(int i) const { return i == 0 ? m_post1 : m_post2; }
  SmHandle GetTopTape() const { return m_topTape; }
  SmHandle GetBottomTape() const { return m_bottomTape; }
  int GetEventAlarm() const { return m_eventAlarm; }
  CListPanel* GetListPanel() const { return m_panel; }
  // The event's settings as Setup reads them from the mission.
  void SetCourse(int eventTime, int top, int bottom, int width, const double origin[3]);

 private:
  struct RowRecord {
    CEventLimboAI* referee;
    int row;
  };
  static bool OnEventAlarm(void* data, CAlarm* alarm);
  static bool OnPassTextAlarm(void* data, CAlarm* alarm);
  void CancelAlarms();
  bool Tapped() { return TakeKeyTap() || DetectThrottleBlip(); }
  void AddTapKeyPrompt() { AddInfoText(TapKeyText()); }
  void Running();
  SmHandle PlaceTape(double z);
  bool IsOutOfBounds() { return false; }

  std::vector<int> m_rowIds;
  std::vector<RowRecord*> m_rowRecords;
  CListPanel* m_panel = nullptr;
  int m_eventAlarm = 0;
  int m_passTextAlarm = 0;
  int m_countdownMinutes = 0;
  int m_countdownSeconds = 0;
  uint8_t m_goTextShowing = 0;
  uint8_t m_removing = 0;
  double m_origin[3] = {0, 0, 0};
  int m_eventTime = 0;
  int m_top = 0;
  int m_bottom = 0;
  int m_width = 0;
  double m_gate[3] = {0, 0, 0};
  SmHandle m_post1 = 0, m_post2 = 0, m_topTape = 0, m_bottomTape = 0;
  CEventLimboAI** m_hookRecord = nullptr;
  double m_previous[3] = {0, 0, 0};
  int m_passes = 0;
  int m_invertedPasses = 0;
};
