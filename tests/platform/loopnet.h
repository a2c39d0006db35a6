// A transport for tests: networks joined on loopback deliver each sent
// message into the peers' inboxes; PumpMessages hands them to the session
// layer the way a real transport would (session variables as they arrived,
// everything else as a user message).
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/network.h"

class LoopNetwork : public CNetwork {
 public:
  struct Sent {
    uint32_t to;  // player id, 0 for everyone
    std::vector<uint8_t> bytes;
    uint32_t flags;
  };
  struct Arrived {
    uint32_t from;
    std::vector<uint8_t> bytes;
  };

  LoopNetwork(CNetworkClient* client, uint16_t maxMessage, uint32_t localId, const char* localName)
      : CNetwork(client, maxMessage) {
    m_localPlayer = new CNetPlayer(localId, localName);
    FilePlayer(m_localPlayer);
  }

  // Both networks learn of each other's local player.
  static void Join(LoopNetwork& a, LoopNetwork& b) {
    a.m_peers.push_back(&b);
    b.m_peers.push_back(&a);
    a.Announce(new CNetPlayer(b.m_localPlayer->GetID(), b.m_localPlayer->GetName().c_str()));
    b.Announce(new CNetPlayer(a.m_localPlayer->GetID(), a.m_localPlayer->GetName().c_str()));
  }

  // A player-joined message as the transport reports one.
  unsigned char Announce(CNetPlayer* player) { return Object(kNetMsgPlayerJoined, player); }
  unsigned char Object(uint16_t type, void* object) {
    SMSG_OBJECT m{};
    m.type = type;
    m.object = object;
    const unsigned char consumed = ProcessMessage(nullptr, &m, sizeof m);
    m_lastObject = m.object;
    return consumed;
  }

  // Hands bytes to the session layer as if they came from `from`.
  void Deliver(uint32_t from, const std::vector<uint8_t>& bytes) {
    CNetPlayer* sender = FindPlayer(from);
    std::vector<uint8_t> copy = bytes;
    if (copy.size() >= 2 && copy[0] == kNetMsgSessionVariable && copy[1] == 0) {
      ProcessMessage(sender, reinterpret_cast<SMSG_GENERIC*>(copy.data()), uint32_t(copy.size()));
      return;
    }
    SMSG_USER m{};
    m.type = kNetMsgUser;
    m.length = uint16_t(copy.size());
    m.data = copy.data();
    ProcessMessage(sender, &m, sizeof m);
  }

  unsigned char Send(CNetPlayer* to, const void* data, uint32_t length, uint32_t flags) override {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    m_sent.push_back({to ? to->GetID() : 0, std::vector<uint8_t>(b, b + length), flags});
    if (!m_sendAnswer) return 0;
    for (LoopNetwork* peer : m_peers)
      if (!to || to->GetID() == peer->m_localPlayer->GetID())
        peer->m_inbox.push_back({m_localPlayer->GetID(), m_sent.back().bytes});
    return 1;
  }

  unsigned char Init() override { return 1; }
  int PumpMessages() override {
    ++m_pumps;
    while (!m_inbox.empty()) {
      const Arrived a = m_inbox.front();
      m_inbox.pop_front();
      Deliver(a.from, a.bytes);
    }
    return eNetRCOK;
  }
  void FlushMessages() override { ++m_flushes; }

  void SetInSession(bool on) { m_inSession = on; }
  void AddTransport(CNetTransport* t) { m_transports.push_back(t); }

  std::vector<Sent> m_sent;
  std::deque<Arrived> m_inbox;
  std::vector<LoopNetwork*> m_peers;
  bool m_sendAnswer = true;
  void* m_lastObject = nullptr;
  int m_pumps = 0;
  int m_flushes = 0;
};

// A score reply as a peer sends it: requester's and aircraft's VNodes, then
// kills, score and the two totals (32-bit little-endian each).
inline std::vector<uint8_t> ScoreReply(uint8_t requester, uint8_t aircraft, std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> m(20, 0);
  m[0] = 152;
  m[1] = requester;
  m[2] = aircraft;
  size_t at = 4;
  for (uint32_t w : words) {
    for (int i = 0; i < 4 && at + i < m.size(); ++i) m[at + i] = uint8_t(w >> (8 * i));
    at += 4;
  }
  return m;
}

// A client that records what it saw and consumes the types it is told to.
class RecordingClient : public CNetworkClient {
 public:
  unsigned char OnNetMessage(CNetPlayer* from, SMSG_GENERIC* message) override {
    m_types.push_back(message->type);
    m_from.push_back(from ? from->GetID() : 0);
    if (message->type == kNetMsgUser) {
      const SMSG_USER* u = static_cast<const SMSG_USER*>(message);
      const uint8_t* b = static_cast<const uint8_t*>(u->data);
      m_user.emplace_back(b, b + u->length);
    }
    return message->type == m_consume;
  }
  std::vector<uint16_t> m_types;
  std::vector<uint32_t> m_from;
  std::vector<std::vector<uint8_t>> m_user;
  int m_consume = -1;
};
