// The pre-flight checkout of a model aircraft, run by a referee before an
// event: frequency board, batteries and fuel, the travel of each control
// surface and of the throttle, starting the engine at part throttle, a
// full-throttle warm-up and the throttle setting for the event. A 22-row
// checklist in the overlays' first list panel marks the current step; the
// current step's instructions go to the info panel. Everything is drawn
// through the current referee, so a checkout works only while one lives.
//
// Installing this file's maker (done at start-up) is what makes referees
// offer the checkout at all.
//
// Runs on the flight thread inside the referee's tick; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "foundation/str.h"
#include "missions/eventai.h"

class CGameObject;
class CSmPropList;

// The control readings the checkout measures, -1 to 1; any entry may be
// null (reading 0). The default reads the flight model's aircraft.
struct CheckoutControlOps {
  float (*aileron)(CGameObject* vehicle);
  float (*elevator)(CGameObject* vehicle);
  float (*rudder)(CGameObject* vehicle);
  // True for an aircraft without ailerons whose aileron input drives the
  // rudder.
  bool (*ailRudSwapped)(CGameObject* vehicle);
};
// Installs the readings (copied); null restores the aircraft's own.
KORVEL_API void SetCheckoutControlOps(const CheckoutControlOps* ops);

class KORVEL_API CTrainingPreflightAI : public CPersistObject, public CEventCheckout {
  SM_DECLARE_PERSIST(CTrainingPreflightAI)

 public:
  enum State {
    kStart = 0,
    kFrequencyBoard,
    kPreServo,
    kAileronServoCheck,
    kElevatorServoCheck,
    kRudderServoCheck,
    kThrottleServoCheck,
    kPreEngine,
    kThrottleToStart,
    kStartEngine,
    kStartStopwatch,
    kThrottleToFull,
    kWarmup,
    kFinishUp,
    kThrottleToFinal,
    kSuccessful,
    kPlaneRespawned,
    kDidNotFinishCheckout,
    kAcknowledgeMistake,
    kUnsuccessful,
  };
  static constexpr int kRows = 22;

  // A bare checkout: no rows, final window 0 to 1.
  CTrainingPreflightAI();
  // The checkout a referee runs: its rows join the overlays' first list
  // panel; the window's bounds are exclusive.
  CTrainingPreflightAI(float finalMin, float finalMax);
  ~CTrainingPreflightAI() override;
  CTrainingPreflightAI(const CTrainingPreflightAI&) = delete;
  CTrainingPreflightAI& operator=(const CTrainingPreflightAI&) = delete;

  void Setup() {}
  void ProcessCommands(CSmPropList* commands) override;
  void Update() override;
  void OnPlayerReplaced() override { m_respawned = 1; }
  bool IsDone() const override { return m_state == kSuccessful; }
  bool HasFailed() const override { return m_state == kUnsuccessful; }

  int GetState() const { return m_state; }
  // The row's state: 0 for a row number outside 1 to 22.
  static int RowState(int row);
  // The text, colour (0xBBGGRR) and size of a row (1 to 22); false for a
  // row outside 0 to 23.
  bool RowText(int row, str* text, uint32_t* colour, float* size) const;

 private:
  struct RowRecord {
    CTrainingPreflightAI* checkout;
    int row;
  };
  static bool ChecklistRowText(void* owner, char* text, size_t size, uint8_t* colour, float* textSize);
  void TravelCheck(float reading, float* min, float* max, bool throttle);
  void StartThrottle();
  void StartEngine();
  void FullThrottle();
  void Warmup();
  void FinalThrottle();
  void Fail(int32_t key);
  bool GoesOn();
  void ShowTitle();
  void AddLine(const str& text, uint32_t colour);
  void AddKeyLine(int32_t key, uint32_t colour);
  void ShowFailure(const str& text);
  void AddPrompt();
  void AddTravelLine(float min, float current, float max, bool ok);
  void PlayCheckoutSound(const char* name);
  void PlayOkay() { PlayCheckoutSound("TrainingPreflightOkay.wav"); }
  bool IsEngineOn();
  void DeleteWarmupWatch();

  int m_state = kStart;
  int m_warmupWatch = 0;
  uint8_t m_respawned = 0;
  uint8_t m_keyTapped = 0;
  uint8_t m_autoContinue = 0;
  int32_t m_soundHandle = 0;
  std::vector<int> m_rowIds;
  std::vector<RowRecord*> m_records;
  float m_finalMin = 0, m_finalMax = 1;
  float m_aileronMin = 0, m_aileronMax = 0;
  float m_elevatorMin = 0, m_elevatorMax = 0;
  float m_rudderMin = 0, m_rudderMax = 0;
  float m_throttleMin = 0, m_throttleMax = 0;
  float m_warmupTime = 5;
};
