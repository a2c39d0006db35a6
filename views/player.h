// The local pilot of a flight: owns the main view manager "VMain" on a scene
// channel of its own, remembers the object the pilot flies, switches between
// flying it and the free slew camera, feeds the wind noise in every tick
// before a drawn frame, and keeps the pilot's score tallies. All live players
// are in one list.
#pragma once

#include <cstdint>
#include <map>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CInertia;
class CSmChannel;
class CViewProcessor;

class KORVEL_API CPlayer : public CCommandProcessor, public CFlightPlayer {
  SM_DECLARE_PERSIST(CPlayer)

 public:
  enum : int { kSlew = 1, kInControl = 2 };

  // squadron: the configuration's player squadron (0 when none).
  explicit CPlayer(int32_t squadron = 0);
  ~CPlayer() override;
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // inpSetSlewMode toggles the slew camera; then the view manager gets the
  // list, and in control the object flown too.
  void ProcessCommands(CSmPropList* commands) override;
  void SetObject(SmHandle object) override;
  bool TakeControl() override;
  void ReleaseControl();
  void ToggleSlewMode() override;
  void SetSlewPosition(double x, double y, double z) override;
  // The object flown; 0 in slew unless the flag asks for it anyway.
  SmHandle GetObjectID(bool evenWhenNotInControl = false) const override;
  void GetEyeVelocity(double out[3]) const;
  void Update() override;
  void InitWindSounds() override;
  void UnInitialize() override;

  // Score tallies: points 0 books nothing; a key booked again only counts.
  void AddScoreEntry(int32_t key, int points);
  // Adds (not sets) the count and the points of a key's entries.
  void SumScore(int32_t key, int* count, int* points) const;

  static CPlayer* FindPlayer(int32_t id);
  static CPlayer* FindPlayerByScoreKey(int key);
  static CPlayer* FindPlayerByObject(SmHandle object);
  static bool PlayerHasLiveObject(int32_t id);
  // Deletes every player still listed.
  static void StaticTerm();

  int32_t GetPlayerID() const override { return m_playerID; }
  int GetControlState() const { return m_control; }
  int32_t GetSide() const override { return m_side; }
  void SetSide(int32_t side) override { m_side = side; }
  int32_t GetSquadName() const { return m_squadron; }
  void SetSquadName(int32_t name) override { m_squadron = name; }
  int GetScoreKey() const { return m_scoreKey; }
  void SetScoreKey(int key) { m_scoreKey = key; }
  CViewProcessor* GetViewProcessor() const { return m_view; }
  CFlightView* GetView() const override;
  CSmChannel* GetChannel() const override { return m_channel; }
  int32_t GetWindSound(int i) const { return m_sounds[i & 3]; }

 public:
  // The load factor the HUD shows for a rigid body whose object has the
  // world matrix m: 1.0 without a body, a mass or gravity.
  static double LoadFactor(CInertia* body, const SmMatrix* m);

 private:
  struct TallyEntry {
    int32_t key;
    int points;
    int32_t keyAgain;
    int count;
  };

  bool WindNoiseOn() const;
  void StopWind1();
  void PlayWind(int32_t id, double wind, double level, SmHandle source);

  int32_t m_sounds[4] = {0, 0, 0, 0};  // wind 1, wind 2, gust 1, gust 2
  SmHandle m_object = 0;
  int m_control = kSlew;
  CViewProcessor* m_view = nullptr;
  int32_t m_playerID = 0;
  int32_t m_squadron = 0;
  int32_t m_side = 0;
  int m_scoreKey = 0;
  CSmChannel* m_channel = nullptr;
  std::map<int32_t, TallyEntry> m_negative;
  std::map<int32_t, TallyEntry> m_positive;
  bool m_listed = false;
};

// The running engine's player, or null.
KORVEL_API CPlayer* EnginePlayer();
