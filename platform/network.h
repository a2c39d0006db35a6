// The session layer of multiplayer play. A CNetwork keeps the players,
// groups, sessions, servers and transports that its transport reports, the
// session variables that every machine shares (with a changed flag per
// variable), and dispatches each incoming message first to its client and
// then to its own handlers. Sending and pumping belong to a transport, a
// subclass of CNetwork; the one transport family of this system,
// CTnetNetwork, has no implementation and its factory answers null, so no
// network is ever constructed in a flight.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

// Message types of the session layer.
enum : uint16_t {
  kNetMsgPlayerJoined = 0,
  kNetMsgPlayerLeft = 1,
  kNetMsgGroupCreated = 3,
  kNetMsgGroupDestroyed = 4,
  kNetMsgSessionVariable = 7,
  kNetMsgSessionLost = 8,
  kNetMsgServerAdded = 9,
  kNetMsgServerRemoved = 10,
  kNetMsgSessionAdded = 12,
  kNetMsgSessionRemoved = 13,
  kNetMsgUser = 17,
};

// Session-variable identifiers that carry a changed flag (0..1023); larger
// ones are refused.
enum : uint16_t { kNetMaxVariableID = 1023 };

// Bytes of a session-variable message before its value: type (16 bits),
// value length (8 bits), a zero byte, identifier (16 bits).
enum : uint32_t { kNetVariableHeader = 6 };

// The header every message starts with; the rest depends on the type.
struct SMSG_GENERIC {
  uint16_t type;
};

// Types 0, 1, 3, 4, 9, 10, 12 and 13: the object concerned. These messages
// are built by the transport itself in memory; the pointer never comes from
// the wire.
struct SMSG_OBJECT : SMSG_GENERIC {
  void* object;
};

// Type 7 as it travels: value length at byte 2, identifier at byte 4, the
// value from byte 6 (little-endian).
struct SMSG_SESSIONVAR : SMSG_GENERIC {
  uint8_t length;
  uint8_t zero;
  uint16_t id;
  uint8_t value[1];
};

// Type 17: a user message; its data stay with the transport.
struct SMSG_USER : SMSG_GENERIC {
  uint16_t reserved[3];
  uint16_t length;
  const void* data;
};

class KORVEL_API CNetPlayer {
 public:
  CNetPlayer(uint32_t id, const char* name) : m_name(name), m_id(id) {}
  virtual ~CNetPlayer();
  const str& GetName() const { return m_name; }
  uint32_t GetID() const { return m_id; }

 protected:
  str m_name;
  uint32_t m_id;
};

class KORVEL_API CNetGroup {
 public:
  explicit CNetGroup(uint32_t id) : m_id(id) {}
  virtual ~CNetGroup();
  uint32_t GetID() const { return m_id; }

 protected:
  uint32_t m_id;
};

class KORVEL_API CNetSession {
 public:
  CNetSession(const uint8_t guid[16], const char* name);
  virtual ~CNetSession();
  const str& GetName() const { return m_name; }
  const uint8_t* GetGUID() const { return m_guid; }
  // The 16 GUID bytes in order, each as " %2x": 48 characters.
  str GetGUIDstr() const;

 protected:
  str m_name;
  uint8_t m_guid[16];
};

class KORVEL_API CNetServer {
 public:
  explicit CNetServer(const char* name) : m_name(name) {}
  virtual ~CNetServer();
  const str& GetName() const { return m_name; }

 protected:
  str m_name;
};

class KORVEL_API CNetTransport {
 public:
  explicit CNetTransport(const char* name) : m_name(name) {}
  virtual ~CNetTransport();
  const str& GetName() const { return m_name; }

 protected:
  str m_name;
};

// Whatever a transport needs to connect; opaque to the session layer.
struct CNetConnectInfo {
  const void* data;
  uint32_t length;
};

// The game's side of a network: it sees every incoming message first.
class KORVEL_API CNetworkClient {
 public:
  virtual ~CNetworkClient();
  // True when the message was consumed and the network should not handle it.
  virtual unsigned char OnNetMessage(CNetPlayer* from, SMSG_GENERIC* message) = 0;
};

// An operation that a transport hands back to the network to run.
class KORVEL_API CNetCall {
 public:
  virtual ~CNetCall();
  virtual unsigned char Invoke() = 0;
};

// Return codes of a transport's pump.
enum eNetRC : int { eNetRCError = -1, eNetRCOK = 0 };

class KORVEL_API CNetwork {
 public:
  static CNetwork* GetDefault();

  CNetPlayer* FindPlayer(uint32_t id) const;
  CNetPlayer* GetLocalPlayer() const { return m_localPlayer; }
  CNetTransport* GetTransport() const { return m_transport; }
  CNetworkClient* GetClient() const { return m_client; }
  void SetClient(CNetworkClient* client) { m_client = client; }
  uint16_t GetMaxMessageSize() const { return m_maxMessage; }
  bool IsInSession() const { return m_inSession != 0; }
  // Whether a peer changed the variable since it was last read.
  bool IsVariableChanged(uint16_t id) const;
  size_t GetPlayerCount() const { return m_players.size(); }
  size_t GetGroupCount() const { return m_groupMap.size(); }
  size_t GetSessionCount() const { return m_sessions.size(); }
  CNetGroup* FindGroup(uint32_t id) const;
  CNetSession* FindSession(const uint8_t guid[16]) const;

  // Handles one incoming message of `size` bytes (the bytes the transport
  // received; for the in-memory object messages their own size). Answers
  // true when the client consumed it.
  virtual unsigned char ProcessMessage(CNetPlayer* from, SMSG_GENERIC* message, uint32_t size);
  virtual ~CNetwork();
  virtual void SetOptionFlag(unsigned char flag);
  // Runs the object's operation and answers its result (false for null).
  virtual unsigned char ForwardCall(CNetCall* object);
  virtual unsigned char WatchForSessions();
  virtual unsigned char StopWatchingForSessions();
  virtual void ClearTransports();
  virtual unsigned char HasServer(const char* name);
  virtual void ClearServers();
  virtual unsigned char AddGroupMember(CNetGroup* group, CNetPlayer* player);
  virtual void AddSession(CNetSession* session);
  virtual void RemoveSession(CNetSession* session);
  virtual void ClearSessions(CNetSession* keep);
  virtual void CloseSession();
  virtual void SetSessionFlags(uint32_t flags);
  virtual CNetGroup* CreateGroup(const char* name);
  virtual CNetPlayer* CreateLocalPlayer(const char* name, const char* data);
  virtual unsigned char CreateSession(const char* name, unsigned long maxPlayers, unsigned long flags,
                                      const char* password, void* data, unsigned char dataSize, const char* server);
  virtual unsigned char CreateSessionOnServer(const char* name, unsigned long maxPlayers, unsigned long flags,
                                              const char* password, void* data, unsigned char dataSize,
                                              CNetServer* server);
  virtual void DestroyGroup(unsigned long id);
  virtual void DestroyPlayer(unsigned long id);
  virtual void SetPlayerName(CNetPlayer* player, const char* name);
  virtual void SetPlayerData(CNetPlayer* player, const void* data);
  virtual void SetGroupName(CNetGroup* group, const char* name);
  virtual void SetGroupData(CNetGroup* group, const void* data);
  virtual const CNetConnectInfo* GetConnectInfo();
  virtual void SetConnectInfo(const CNetConnectInfo* info);
  virtual void AddServer(CNetServer* server);
  virtual void RemoveServer(const char* name);
  virtual CNetServer* FindServer(const char* name);
  virtual unsigned char WatchForServers();
  virtual unsigned char StopWatchingForServers();
  virtual unsigned char JoinServer(CNetServer* server);
  virtual unsigned char GetSessionVariable(unsigned short id, void* out, unsigned char size);
  virtual unsigned char JoinSession(CNetSession* session, const char* player, const char* password);
  virtual unsigned char JoinSessionOnServer(CNetSession* session, const char* player, CNetServer* server);
  virtual unsigned char IsHost();
  virtual unsigned char CanJoin();
  virtual unsigned char RemoveGroupMember(CNetGroup* group, CNetPlayer* player);
  virtual unsigned char Send(CNetPlayer* to, const void* data, uint32_t length, uint32_t flags);
  virtual unsigned char SendEx(CNetPlayer* to, const void* data, uint32_t length, uint32_t flags);
  virtual unsigned char GetSessionName(CNetSession* session, str& out);
  virtual unsigned char SetSessionVariable(unsigned short id, const void* data, unsigned char size);
  virtual unsigned char SetTransport(CNetTransport* transport, const CNetConnectInfo* info);
  virtual unsigned char CloseTransport();
  virtual unsigned char Init() = 0;
  // Receives the transport's messages and dispatches them (eNetRC).
  virtual int PumpMessages() = 0;
  // Follows the pump after the game sent its messages of a tick.
  virtual void FlushMessages() = 0;

  CNetwork(const CNetwork&) = delete;
  CNetwork& operator=(const CNetwork&) = delete;

 protected:
  CNetwork(CNetworkClient* client, unsigned short maxMessageSize);

  // Files a player in the list and the map; refused (false) when that
  // player or its identifier is already filed.
  bool FilePlayer(CNetPlayer* player);
  bool FileGroup(CNetGroup* group);
  void StoreVariable(uint16_t id, const uint8_t* data, uint8_t size);

  struct GuidLess {
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const { return a < b; }
  };

  uint8_t m_changed[128];
  std::map<uint16_t, std::vector<uint8_t>> m_variables;  // length byte, then the value
  std::map<std::vector<uint8_t>, CNetSession*, GuidLess> m_sessions;
  std::list<CNetPlayer*> m_players;
  std::map<uint32_t, CNetPlayer*> m_playerMap;
  std::list<CNetGroup*> m_groups;
  std::map<uint32_t, CNetGroup*> m_groupMap;
  std::list<CNetTransport*> m_transports;
  std::list<CNetServer*> m_servers;
  CNetworkClient* m_client;
  uint16_t m_maxMessage;
  std::vector<uint8_t> m_sendBuffer;
  CNetTransport* m_transport = nullptr;
  uint32_t m_inSession = 0;
  CNetPlayer* m_localPlayer = nullptr;
  uint32_t m_joinState = 0;
  uint8_t m_optionFlag = 0;

  static CNetwork* m_pThis;
};

// The transport family of this system: it has no implementation.
class KORVEL_API CTnetNetwork : public CNetwork {
 public:
  unsigned char Init() override { return 0; }
  unsigned char WatchForSessions() override { return 0; }
  unsigned char StopWatchingForSessions() override { return 0; }
  unsigned char WatchForServers() override { return 0; }
  unsigned char StopWatchingForServers() override { return 0; }
  unsigned char CloseTransport() override { return 0; }
  CNetGroup* CreateGroup(const char*) override { return nullptr; }
  CNetPlayer* CreateLocalPlayer(const char*, const char*) override { return nullptr; }
  unsigned char CreateSession(const char*, unsigned long, unsigned long, const char*, void*, unsigned char,
                              const char*) override {
    return 0;
  }
  unsigned char JoinSession(CNetSession*, const char*, const char*) override { return 0; }
  int PumpMessages() override { return eNetRCError; }
  void FlushMessages() override {}
  void CloseSession() override {}
  void DestroyGroup(unsigned long) override {}
  void DestroyPlayer(unsigned long) override {}
  unsigned char AddGroupMember(CNetGroup*, CNetPlayer*) override { return 0; }
  unsigned char RemoveGroupMember(CNetGroup*, CNetPlayer*) override { return 0; }
  unsigned char SetTransport(CNetTransport*, const CNetConnectInfo*) override { return 0; }

 protected:
  CTnetNetwork(CNetworkClient* client, unsigned short maxMessageSize) : CNetwork(client, maxMessageSize) {}
};

extern "C" {
// The transport family's factory: this system has no transport, so null.
KORVEL_API CTnetNetwork* CTnetNetworkConstuct(short port, const char* address, CNetworkClient* client);
// Does nothing.
KORVEL_API void CTnetNetworkDestroy(CNetwork* network);
}
