// Cockpit instruments: scene objects of a vehicle's model that show values
// they ask of other objects of the same vehicle (CGameObject::Query). A dial
// (CDial) turns its own DOFs, a gyro horizon (CGyroHorizon) moves the
// texture of its surface, and a gun sight (CGunSight) holds the sight
// settings of a crew station and makes itself known to it. Instruments move
// in the frame's pre-draw pass.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gameobject.h"
#include "foundation/korvel_api.h"

class CDOF;

// One animated part of a dial.
struct DialChannel {
  int32_t sourceName = 0;
  SmHandle source = 0;
  CSmPropList* query = nullptr;  // owned
  CDOF* dof = nullptr;
  float minimum = 0;
  float maximum = 0;
  float rateOfChange = 3.0f;  // seconds for a full sweep; a fraction per tick once initialised
  float delay = 1.0f;
  uint32_t lastTick = 0;
  bool loop = false;
  bool dependent = false;
  int32_t dependentName = 0;
  SmHandle dependentHandle = 0;
};

class KORVEL_API CDial : public CGameObject {
  SM_DECLARE_PERSIST(CDial)

 public:
  CDial();
  ~CDial() override;

  void ProcessCommands(CSmPropList* list) override;
  // Moves each channel's DOF toward the value its source answers.
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;

  const std::vector<DialChannel>& GetChannels() const { return m_channels; }

 private:
  void Initialize();
  // Makes `count` channels unless the dial has some already.
  void SetChannelCount(size_t count);
  // Channel i's field for each value of a float or float-array node.
  void SetFloats(const CSmPropNode* n, float DialChannel::*field);
  void MoveChannel(DialChannel& c, CGameObject* root, uint32_t now);

  std::vector<DialChannel> m_channels;
};

struct GyroChannel {
  int32_t kind = 1;  // 2 vertical shift, 6 turn
  float minimum = 0;
  float maximum = 0;
  float scale = 1.0f;
  SmHandle source = 0;
  CSmPropList* query = nullptr;  // owned
};

class KORVEL_API CGyroHorizon : public CGameObject {
  SM_DECLARE_PERSIST(CGyroHorizon)

 public:
  CGyroHorizon();
  ~CGyroHorizon() override;

  void ProcessCommands(CSmPropList* list) override;
  // Sets the texture matrix (a shift for pitch, a turn about (0.5, 0) for
  // bank) before the frame is drawn, so the face shows this frame's attitude.
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;
  // The texture matrix the channels make now.
  void BuildTextureMatrix(SmMatrix* out);

  const std::vector<GyroChannel>& GetChannels() const { return m_channels; }

 private:
  void Initialize();

  std::vector<GyroChannel> m_channels;
};

class KORVEL_API CGunSight : public CGameObject {
  SM_DECLARE_PERSIST(CGunSight)

 public:
  CGunSight();
  ~CGunSight() override;

  void ProcessCommands(CSmPropList* list) override;
  // A sight adjustment from the station's commands; the sight keeps the
  // settings its properties gave it.
  void Adjust(float value);

  SmHandle GetDependent() const { return m_dependent; }
  float m_xScale = 1.0f, m_minX = 0, m_maxX = 0;
  float m_yScale = 1.0f, m_minY = 0, m_maxY = 0;

 private:
  void Initialize();

  int32_t m_dependentName = 0;
  SmHandle m_dependent = 0;
};
