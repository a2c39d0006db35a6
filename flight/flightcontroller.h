// The flying hand of an aircraft: turns a wanted direction of flight (a
// horizontal heading and a climb slope) into aileron and elevator commands
// and a wanted speed into throttle and flap commands. On top of that it
// flies towards a point, follows a line in space, and as the autopilot
// holds the heading, altitude and speed captured when it was engaged.
//
// It keeps a terrain look-ahead that pulls the aircraft up before it meets
// the ground, an automatic elevator trim, an elevator authority that shrinks
// near the stall or while the crew greys out, and the AI pilot's
// imprecision (random walks scaled by the squadron's skill).
//
// Units: feet, feet per tick, slopes as rise per horizontal foot.
#pragma once

#include <cstdint>
#include <deque>

class CAircraft;
class CSmSegment;
struct SmMatrix;

class CFlightController {
 public:
  enum : uint32_t { kInitialised = 0x1, kEngaged = 0x2, kCruise = 0x4, kJettisoned = 0x8 };

  // What the AI pilot answers for the controller; every entry may be null
  // (no AI pilot flies the aircraft).
  struct PilotHooks {
    // The order manoeuvre's autopilot step; true when it flew the aircraft.
    bool (*orderAutopilot)(CAircraft* aircraft);
    // The order manoeuvre is a take-off or a landing.
    bool (*takingOffOrLanding)(CAircraft* aircraft);
    // The dogfight manoeuvre dives at its target (its state 17, step 2).
    bool (*divingAtTarget)(CAircraft* aircraft);
  };
  static void SetPilotHooks(const PilotHooks& hooks);

  // A signal's value a twentieth of a second ago: the roll and elevator
  // commands (and the take-off run's rudder) are differenced and smoothed
  // over that time, so that they answer alike at every rate.
  class Twentieth {
   public:
    // Takes this tick's value and answers the one `ticks` ticks ago (0
    // before there was one).
    float Push(float x, uint32_t ticks) {
      m_values.push_back(x);
      while (m_values.size() > ticks + 1) m_values.pop_front();
      return m_values.size() == ticks + 1 ? m_values.front() : 0.0f;
    }
    void Reset() { m_values.clear(); }

   private:
    std::deque<float> m_values;
  };

  explicit CFlightController(CAircraft* owner);
  ~CFlightController();
  CFlightController(const CFlightController&) = delete;
  CFlightController& operator=(const CFlightController&) = delete;

  // The climb steps (the most the climb slope may fall in one tick) and the
  // value that means no limit, at the rate of the class set-up.
  static void InitStatics();
  static float ClimbStep6() { return s_climbStep6; }
  static float ClimbStep4() { return s_climbStep4; }
  static float NoClimbLimit() { return s_noLimit; }
  // 1.25 x / (1.5 |x| / (|x| + 0.5) + 0.25): slope 5 at 0, S(+-1) = +-1.
  static float Shape(float x);

  void Engage();
  // Clears the engaged flag and nothing else.
  void Disengage() { m_flags &= ~uint32_t(kEngaged); }
  bool IsEngaged() const { return (m_flags & kEngaged) != 0; }

  // One tick of the autopilot: the heading, altitude and speed it holds.
  void Hold();
  // One tick of speed control through every engine's throttle and the flaps.
  void HoldSpeed(float targetSpeed, float throttleLimit);
  // One tick of attitude control: aileron, elevator and rudder.
  void Steer(float hx, float hy, float climb, float climbStep, bool pullUp, float bankBias, bool integrate);
  // Towards the point's horizontal position with a wanted vertical speed
  // (feet per second).
  void FlyToPoint(const double point[3], float verticalSpeed, float climbStep, float climbLimit, bool pullUp,
                  float bankBias);
  // Straight at the point.
  void FlyToPoint(const double point[3], float climbStep, bool pullUp, float bankBias);
  // Onto and along the line through q, flown against the unit direction v;
  // false (only `along` written) once past the engage distance.
  bool FollowLine(float* along, float* heightError, const double q[3], const double v[3], float minimumLead,
                  float engageDistance, float climbLimit, bool pullUp, float bankBias);
  // Feet between the lower of the aircraft and its position `seconds`
  // ahead and the highest terrain the look-ahead met over its window.
  double GetClearanceAhead(float seconds, const SmMatrix* world);
  // The pilot's imprecision: one step of each random walk, once a second
  // (the aircraft's alarm), so that the walks' spread and how long they
  // keep a value are the same in seconds at every rate. The speed noise
  // moves the wanted speed by as many feet per second, the heading noise
  // turns the heading by degrees, the line-height noise is in feet.
  void UpdateNoise(float windScale);

  // The horizontal unit vector towards traffic the AI pilot keeps clear of,
  // given anew every tick it is to count; a vector of length 0 clears it.
  // While it counts and the aircraft is airborne, Steer turns any wanted
  // heading that leads within 120 degrees of it out to 120 degrees away, on
  // the side the heading already lies (to the right when it points straight
  // at the traffic, so that two aircraft meeting head-on both turn right).
  void SetAvoidance(float x, float y);
  // The direction as given last, and whether it counts on this tick.
  const float* GetAvoidance() const { return m_avoidance; }
  bool IsAvoiding() const;
  // The wanted heading (hx, hy) turned away from the avoidance direction;
  // unchanged when it points 120 degrees or more away from it.
  static void TurnAway(const float avoid[2], float* hx, float* hy);

  // ---- state read and set by the aircraft and the AI pilots ----
  uint32_t m_flags = 0;
  int32_t m_aggressive = 0;
  float m_precision = 1.0f;
  // Compared with ten times the height above ground in feet.
  float m_pullupHeight = 100.0f;
  float m_autopilotSpeed;
  int32_t m_pullupAccumulator = 0;

  float GetHeldAltitude() const { return m_heldAltitude; }
  float GetHeldSpeed() const { return m_heldSpeed; }
  const float* GetHeldHeading() const { return m_heldHeading; }
  float GetNoise(int i) const { return i == 0 ? m_headingNoise : (i == 1 ? m_lineNoise : m_speedNoise); }
  // The AI pilot's timing error in ticks: the skill-scaled random walk of
  // the speed noise, which also puts its gun lead off. The walk counts
  // twentieths of a second, so the error is as long a time at every rate.
  float GetTimingError() const;

 private:
  void Capture();
  void AgeWindow(float entry);
  float TrimOfTail();

  CAircraft* m_owner;
  CSmSegment* m_probe = nullptr;
  uint32_t m_lastHoldTick = 0;
  float m_previousClimb = 0;
  float m_lineIntegrator = 0;
  float m_pitchIntegrator = 0;
  Twentieth m_previousRoll, m_previousRawElevator;
  Twentieth m_rollError, m_rollErrorChange;
  Twentieth m_pitchTarget, m_pitchTargetChange;
  float m_speedError = 0, m_speedIntegrator = 0;
  float m_heldAltitude = 0, m_heldSpeed = 0;
  float m_heldHeading[2] = {0, 0};
  float m_periodMaximum = -52800.0f, m_windowMaximum = -52800.0f;
  std::deque<float> m_window;
  float m_headingNoise = 0, m_lineNoise = 0, m_speedNoise = 0;
  float m_avoidance[2] = {0, 0};
  uint32_t m_avoidanceTick = 0;

  static float s_climbStep6, s_climbStep4, s_noLimit;
};
