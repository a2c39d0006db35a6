// The player of a flight: the object it flies, its side and squadron, its
// main view processor "VMain" on its own scene channel, and the slew
// position. This is the least a flight needs: taking control marks the
// object held (the vehicles take it over when they exist), the update
// places the main view's eye, commands go on to the overlays.
#pragma once

#include <cstdint>

#include "engine/flightparts.h"
#include "foundation/korvel_api.h"
#include "foundation/persist.h"
#include "scene/smtypes.h"

class CSmChannel;
class CViewProcessor;

class KORVEL_API CPlayer : public CCommandProcessor, public CFlightPlayer {
 public:
  // name: the string identifier of the player (its squadron's name).
  explicit CPlayer(int32_t name);
  ~CPlayer() override;

  void SetSlewPosition(double x, double y, double z) override;
  const double* GetSlewPosition() const { return m_slew; }
  // Makes the object the current one; the null handle releases it.
  void SetObject(SmHandle object) override;
  // Takes control of the current object when it resolves and is not held;
  // true when the player is in control.
  bool TakeControl() override;
  // Once per tick when a frame will be drawn.
  void Update() override;
  void UnInitialize() override;
  void InitWindSounds() override;
  // The object in control (or, with the flag, the current object even when
  // not in control); the null handle otherwise.
  SmHandle GetObjectID(bool evenWhenNotInControl = false) const override;
  void ProcessCommands(CSmPropList* commands) override;

  static CPlayer* FindPlayer(int32_t id);
  static CPlayer* FindPlayerByObject(SmHandle object);

  int32_t GetPlayerID() const { return m_playerID; }
  int32_t GetSide() const override { return m_side; }
  void SetSide(int32_t side) override { m_side = side; }
  int32_t GetSquadName() const { return m_squadName; }
  void SetSquadName(int32_t name) override { m_squadName = name; }
  CViewProcessor* GetViewProcessor() const { return m_view; }
  CFlightView* GetView() const override;
  CSmChannel* GetChannel() const override { return m_channel; }

 private:
  int32_t m_playerID;
  int32_t m_side = 0;
  int32_t m_squadName;
  double m_slew[3] = {0, 0, 0};
  SmHandle m_object = 0;
  bool m_inControl = false;
  CSmChannel* m_channel = nullptr;
  CViewProcessor* m_view = nullptr;
};
