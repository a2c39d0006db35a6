// The game's side of multiplayer play: one-byte VNodes for the aircraft of
// all machines, who flies which plane, kills and scores between players,
// chat lines, and the packets that carry the objects' network data. The
// tables are class-wide; with no session (the state of this system, where
// no network is ever constructed) every query answers from the reset tables.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"
#include "platform/network.h"

// Capacities of the tables.
enum : int {
  kNetMaxPlayers = 20,      // local aircraft, assignments, player list
  kNetMaxVNodes = 16,       // packet VNode list, remote AI VNodes
  kNetPacketData = 108,     // bytes of one packet
  kNetBlockRoom = 84,       // bytes of the blocks of one packet
  kNetRawData = 110,        // bytes of one received message
  kNetChatBytes = 83,       // a chat message: type, text, terminating zero
  kNetFreeCount = 400,      // packets and raw messages made by Init
};

// Message types of the game (the first data byte).
enum : uint8_t {
  kNetObjectData = 150,
  kNetScoreRequest = 151,
  kNetScoreReply = 152,
  kNetScoreTable = 153,
  kNetChatLine = 155,
};

// One packet buffer: a header word (identifier × 256 + type), the VNode
// count, the VNode list, then one block per listed VNode (a length byte,
// data length + 1, followed by the data).
class KORVEL_API CNetPacket {
 public:
  CNetPacket();
  // Builds the data with the current packet VNode list, every block empty
  // but `vnode`'s, which gets `length` bytes. False (the packet unchanged)
  // when the data do not fit the block room.
  bool Assemble(unsigned long id, unsigned char type, unsigned char vnode, const void* data, unsigned char length);
  // The data of `vnode`'s block: null when the VNode has no block or the
  // block is empty; its length in *length.
  const uint8_t* GetBlock(unsigned char vnode, uint8_t* length) const;

  uint32_t m_vnode = 255;
  uint8_t* m_data;
  CNetPacket* m_self;
  uint8_t m_bytes[kNetPacketData];
  uint32_t m_spare = 0;
};

// One received message.
struct KORVEL_API CNetRawMessage {
  uint32_t m_sender = 0;
  uint8_t m_data[kNetRawData] = {};
  uint16_t m_length = 0xFFFF;
};

class CNetInfo;

// The local aircraft as the engine sees them.
struct CNetLocalAircraft {
  int32_t count;
  const long* indexA;
  const long* indexB;
  const uint32_t* vnodes;
};

// The part of CNetInfo that the engine holds: the started flag, the send
// settings, and the operations it drives a session through.
struct KORVEL_API CNetInterface {
  int32_t started;
  int32_t version;
  int32_t sendDelay;
  int32_t sendRate;
  uint8_t (*queueOutgoing)(CNetInterface* self, uint8_t vnode, uint8_t length, const void* data, uint8_t replace);
  CNetPacket* (*takeIncoming)(CNetInterface* self);
  void (*releaseIncoming)(CNetInterface* self, CNetPacket* packet);
  void (*destroyNetwork)(CNetInterface* self, CNetwork* network);
  CNetwork* (*createNetwork)(CNetInterface* self, short port, const char* address);
  uint8_t (*localVNode)(CNetInterface* self);
  void (*idle)(CNetInterface* self);
  void (*receive)(CNetInterface* self, CNetwork* network, uint32_t time);
  void (*send)(CNetInterface* self, CNetwork* network, uint32_t time);
  const CNetLocalAircraft* (*localAircraft)(CNetInterface* self);
  CNetInfo* owner;
};

// The kills and score of the aircraft of VNode `a` against that of VNode b.
typedef void (*NetScoreFn)(void* context, unsigned char a, unsigned char b, long* kills, long* score);

class KORVEL_API CNetInfo {
 public:
  CNetInfo();
  virtual unsigned char Init();
  virtual unsigned char Start();
  virtual unsigned char Stop();
  virtual void Update();
  virtual ~CNetInfo();

  CNetInterface* GetInterface() { return &m_interface; }
  // The local aircraft tables as they are now.
  const CNetLocalAircraft* GetLocalAircraft();
  static CNetInfo* GetInstance();

  // ---- class-wide tables ----
  static void ResetLocalSquadInfo();
  static void StaticCleanup();
  static void SetLocalAircraftIndex(long a, long b, unsigned char vnode);
  // The VNode of the new aircraft; 0 (nothing appended) when the table is full.
  static long AddAIAircraftIndex(long a, long b);
  static void AddRemoteAIVNode(unsigned char vnode);
  static unsigned char GetNextVNode();
  static unsigned char GetLocalVNode();
  static void AssignVNode(unsigned long id, unsigned char vnode);
  static unsigned char GetIndexFromID(unsigned long id);
  static unsigned char GetVNodeFromID(unsigned long id);
  static void AssignPlane(unsigned char vnode, unsigned char squad, unsigned char plane, str name);
  static long GetPlayerCount();
  static unsigned char GetVNodeFromIndex(long index);
  static unsigned char GetName(unsigned long vnode, str* name);
  static unsigned char GetScoreFromVNode(unsigned char vnode, long* kills, long* score);
  static unsigned char GetScoreFromID(unsigned long id, long* kills, long* score);
  static long GetKillsFrom(unsigned long id);
  static long GetScoreFrom(unsigned long id);
  static long GetRemoteKillsFrom(unsigned char a, unsigned char b);
  static long GetRemoteScoreFrom(unsigned char a, unsigned char b);
  static void GetPlaneAssignment(unsigned char vnode, int* squad, int* plane);
  static str GetPlayerNameFromVNode(unsigned char vnode);
  static str GetLocalPlayerName();
  static void SendChatMessage(str text);
  static bool GetNextChatMessage(str* name, str* text);
  static void PostSessionLost();
  static void SendLeavingMessage();
  static void SetScoreCallback(NetScoreFn callback, void* context);
  // The packet VNode list in block order.
  static int GetPacketVNodes(const uint8_t** list);

  // ---- queues ----
  CNetPacket* DeQFreePacket();
  void EnQInPacket(CNetPacket* packet);
  CNetRawMessage* DeQFreeRawMessage();
  void EnQRawMessage(CNetRawMessage* message);

  // The client's answer to every incoming message: always false (the
  // network then handles it too).
  static unsigned char OnNetMessage(CNetPlayer* from, SMSG_GENERIC* message);

  // The interface operations, also callable directly.
  bool QueueOutgoing(uint8_t vnode, uint8_t length, const void* data, bool replace);
  CNetPacket* TakeIncoming();
  void ReleaseIncoming(CNetPacket* packet);
  void Receive(CNetwork* network, uint32_t time);
  void Send(CNetwork* network, uint32_t time);

  size_t GetOutgoingCount() const { return m_out.size(); }
  size_t GetIncomingCount() const { return m_in.size(); }

  CNetInfo(const CNetInfo&) = delete;
  CNetInfo& operator=(const CNetInfo&) = delete;

 private:
  class Client;
  void HandleRaw(CNetwork* network, const CNetRawMessage& raw, uint32_t time);
  void AnswerScoreRequest(CNetwork* network, CNetPlayer* to, uint8_t requester);

  CNetInterface m_interface;
  CNetPacket m_packet;
  std::deque<CNetPacket*> m_in;
  std::deque<CNetPacket*> m_out;
  std::vector<CNetPacket*> m_freePackets;
  std::deque<CNetRawMessage*> m_received;
  std::vector<CNetRawMessage*> m_freeRaw;
  std::vector<std::unique_ptr<CNetPacket>> m_packets;
  std::vector<std::unique_ptr<CNetRawMessage>> m_raws;
  uint8_t m_one = 1;
  uint8_t m_localVNode = 255;
  std::unique_ptr<Client> m_client;
  CNetLocalAircraft m_aircraftView{};
  bool m_idleRemoved = false;
};
