/*
 * Keeps the tables of a multiplayer session and changes them as messages arrive. ProcessMessage
 * offers a message to the client first and, unless the client consumes it, files or removes the
 * object it names or stores the session variable it carries. Objects in the tables are owned by
 * the network and are deleted on removal, on clearing or in the destructor. Session variables are
 * kept as a length byte followed by the value; an incoming one raises a changed flag that a later
 * read lowers. Operations that need a transport, such as Send and CreateSession, only give fixed
 * answers here and are left for a subclass to override.
 */
#include "platform/network.h"

#include <cstdio>
#include <cstring>

CNetwork* CNetwork::m_pThis = nullptr;

CNetPlayer::~CNetPlayer() = default;
CNetGroup::~CNetGroup() = default;
CNetServer::~CNetServer() = default;
CNetTransport::~CNetTransport() = default;
CNetworkClient::~CNetworkClient() = default;
CNetCall::~CNetCall() = default;

CNetSession::CNetSession(const uint8_t guid[16], const char* name) : m_name(name) {
  if (guid)
    std::memcpy(m_guid, guid, sizeof m_guid);
  else
    std::memset(m_guid, 0, sizeof m_guid);
}

CNetSession::~CNetSession() = default;

// Each step writes three characters and a terminator that the next step overwrites, so the last
// terminator lands in byte 48 of the 49. The width of 2 pads with a space, not a zero: byte 0x05
// becomes two spaces and "5", byte 0xAB becomes " ab".
str CNetSession::GetGUIDstr() const {
  char text[16 * 3 + 1];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 3 * i, 4, " %2x", unsigned(m_guid[i]));
  return str(text, 48);
}

namespace {

// The key is a copy of the 16 bytes, so a map entry stays valid while its session object is being
// deleted.
std::vector<uint8_t> GuidKey(const CNetSession* session) {
  const uint8_t* g = session->GetGUID();
  return std::vector<uint8_t>(g, g + 16);
}

bool SameName(const str& a, const char* b) { return b && std::strcmp(a.c_str(), b) == 0; }

}  // namespace

CNetwork::CNetwork(CNetworkClient* client, unsigned short maxMessageSize)
    : m_client(client), m_maxMessage(maxMessageSize), m_sendBuffer(maxMessageSize, 0) {
  std::memset(m_changed, 0, sizeof m_changed);
  // The network constructed last becomes the default one.
  m_pThis = this;
}

CNetwork::~CNetwork() {
  for (CNetPlayer* p : m_players) delete p;
  m_players.clear();
  m_playerMap.clear();
  // Groups are deleted through the map and players through the list. Each object stands in both
  // containers, so deleting from both would free it twice.
  for (auto& [id, g] : m_groupMap) delete g;
  m_groups.clear();
  m_groupMap.clear();
  for (auto& [guid, s] : m_sessions) delete s;
  m_sessions.clear();
  for (CNetServer* s : m_servers) delete s;
  m_servers.clear();
  for (CNetTransport* t : m_transports) delete t;
  m_transports.clear();
  m_variables.clear();
  // A newer network may have taken over as default; destroying an older one must leave that
  // pointer alone.
  if (m_pThis == this) m_pThis = nullptr;
}

CNetwork* CNetwork::GetDefault() { return m_pThis; }

CNetPlayer* CNetwork::FindPlayer(uint32_t id) const {
  auto it = m_playerMap.find(id);
  return it == m_playerMap.end() ? nullptr : it->second;
}

CNetGroup* CNetwork::FindGroup(uint32_t id) const {
  auto it = m_groupMap.find(id);
  return it == m_groupMap.end() ? nullptr : it->second;
}

CNetSession* CNetwork::FindSession(const uint8_t guid[16]) const {
  if (!guid) return nullptr;
  auto it = m_sessions.find(std::vector<uint8_t>(guid, guid + 16));
  return it == m_sessions.end() ? nullptr : it->second;
}

// The range test comes first because it guards the array access: 128 bytes hold flags for 0 to
// 1023. Variable 10, for example, is bit 2 of byte 1.
bool CNetwork::IsVariableChanged(uint16_t id) const {
  return id <= kNetMaxVariableID && (m_changed[id / 8] & (1u << (id % 8))) != 0;
}

bool CNetwork::FilePlayer(CNetPlayer* player) {
  if (!player || m_playerMap.count(player->GetID())) return false;
  // The list is what the destructor deletes from, so the same object must not enter it twice,
  // under whatever identifier.
  for (CNetPlayer* p : m_players)
    if (p == player) return false;
  m_players.push_back(player);
  m_playerMap[player->GetID()] = player;
  return true;
}

bool CNetwork::FileGroup(CNetGroup* group) {
  if (!group || m_groupMap.count(group->GetID())) return false;
  m_groups.push_back(group);
  m_groupMap[group->GetID()] = group;
  return true;
}

// The block is reallocated only when the length changes; otherwise the value is overwritten in
// place. A value of size 0 still leaves a one-byte block, which tells it from a variable that was
// never stored, and its data pointer may be null.
void CNetwork::StoreVariable(uint16_t id, const uint8_t* data, uint8_t size) {
  std::vector<uint8_t>& block = m_variables[id];
  if (block.empty() || block[0] != size) block.assign(size_t(size) + 1, 0);
  block[0] = size;
  if (size) std::memcpy(block.data() + 1, data, size);
}

// Returns 1 only when the client consumed the message; a message handled here still gives 0.
// Without a client nothing is processed. Types with no case below, such as a lost session or a
// user message, have no effect beyond the client's call.
unsigned char CNetwork::ProcessMessage(CNetPlayer* from, SMSG_GENERIC* message, uint32_t size) {
  if (!m_client || !message || size < sizeof(uint16_t)) return 0;
  if (m_client->OnNetMessage(from, message)) return 1;
  // A message too short to hold the pointer yields a null target, which every object case below
  // ignores.
  const bool object = size >= sizeof(SMSG_OBJECT);
  void* const target = object ? static_cast<SMSG_OBJECT*>(message)->object : nullptr;
  switch (message->type) {
    case kNetMsgPlayerJoined:
      FilePlayer(static_cast<CNetPlayer*>(target));
      break;
    case kNetMsgPlayerLeft:
      if (target) {
        // The player is looked up by identifier, and the call is virtual, so a subclass's own
        // removal runs. The pointer in the message is cleared afterwards because the object may be
        // gone.
        DestroyPlayer(static_cast<CNetPlayer*>(target)->GetID());
        static_cast<SMSG_OBJECT*>(message)->object = nullptr;
      }
      break;
    case kNetMsgGroupCreated:
      FileGroup(static_cast<CNetGroup*>(target));
      break;
    case kNetMsgGroupDestroyed:
      if (target) {
        CNetGroup* group = static_cast<CNetGroup*>(target);
        // The count test must precede the indexing, which would otherwise insert an empty entry.
        // Only the very object filed under this identifier is deleted; a different object with the
        // same identifier is not the network's to free.
        const bool filed = m_groupMap.count(group->GetID()) && m_groupMap[group->GetID()] == group;
        m_groups.remove(group);
        if (filed) {
          m_groupMap.erase(group->GetID());
          delete group;
        }
        static_cast<SMSG_OBJECT*>(message)->object = nullptr;
      }
      break;
    case kNetMsgSessionVariable: {
      // The value comes from a peer: its length and identifier are checked
      // against what actually arrived.
      if (size < kNetVariableHeader) break;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message);
      const uint8_t length = bytes[2];
      const uint16_t id = uint16_t(bytes[4] | (bytes[5] << 8));
      // Extra bytes are accepted, since SetSessionVariable sends one past the value. A 4-byte
      // value needs at least 10 bytes and normally arrives as 11.
      if (id > kNetMaxVariableID || size < kNetVariableHeader + length) break;
      m_changed[id / 8] |= uint8_t(1u << (id % 8));
      StoreVariable(id, bytes + kNetVariableHeader, length);
      break;
    }
    case kNetMsgServerAdded:
      AddServer(static_cast<CNetServer*>(target));
      break;
    case kNetMsgServerRemoved:
      if (target) RemoveServer(static_cast<CNetServer*>(target)->GetName().c_str());
      break;
    case kNetMsgSessionAdded:
      if (target) AddSession(static_cast<CNetSession*>(target));
      break;
    case kNetMsgSessionRemoved:
      if (target) RemoveSession(static_cast<CNetSession*>(target));
      break;
    default:
      break;
  }
  return 0;
}

void CNetwork::SetOptionFlag(unsigned char flag) { m_optionFlag = flag; }

unsigned char CNetwork::ForwardCall(CNetCall* object) { return object ? object->Invoke() : 0; }

unsigned char CNetwork::WatchForSessions() { return 1; }
unsigned char CNetwork::StopWatchingForSessions() { return 1; }

void CNetwork::ClearTransports() {
  for (CNetTransport* t : m_transports) delete t;
  m_transports.clear();
}

unsigned char CNetwork::HasServer(const char* name) {
  for (CNetServer* s : m_servers)
    if (SameName(s->GetName(), name)) return 1;
  return 0;
}

void CNetwork::ClearServers() {
  for (CNetServer* s : m_servers) delete s;
  m_servers.clear();
}

unsigned char CNetwork::AddGroupMember(CNetGroup*, CNetPlayer*) { return 0; }

// When a session with the same GUID is already filed, the first one stays and the network does not
// take over the new object.
void CNetwork::AddSession(CNetSession* session) {
  if (!session) return;
  m_sessions.emplace(GuidKey(session), session);
}

// The match is by GUID, not by pointer, so the object deleted is the stored one, which may differ
// from the argument. If they are the same, the caller's pointer is dead afterwards.
void CNetwork::RemoveSession(CNetSession* session) {
  if (!session) return;
  auto it = m_sessions.find(GuidKey(session));
  if (it == m_sessions.end()) return;
  CNetSession* stored = it->second;
  m_sessions.erase(it);
  delete stored;
}

// The kept session is filed again after the map is emptied, so it ends up owned by the network
// even if it was not listed before.
void CNetwork::ClearSessions(CNetSession* keep) {
  for (auto& [guid, s] : m_sessions)
    if (s != keep) delete s;
  m_sessions.clear();
  if (keep) m_sessions.emplace(GuidKey(keep), keep);
}

// Sessions, servers, transports and stored variables survive; only players, groups and the joining
// state go. The local player pointer is cleared because its object may have been among the players
// deleted.
void CNetwork::CloseSession() {
  for (CNetPlayer* p : m_players) delete p;
  m_players.clear();
  m_localPlayer = nullptr;
  m_playerMap.clear();
  for (auto& [id, g] : m_groupMap) delete g;
  m_groups.clear();
  m_groupMap.clear();
  m_inSession = 0;
  m_joinState = 0;
}

void CNetwork::SetSessionFlags(uint32_t) {}

CNetGroup* CNetwork::CreateGroup(const char*) { return nullptr; }

// Creates nothing: it files the existing local player if its identifier is missing from the map,
// and answers null when there is none.
CNetPlayer* CNetwork::CreateLocalPlayer(const char*, const char*) {
  if (m_localPlayer && !FindPlayer(m_localPlayer->GetID())) FilePlayer(m_localPlayer);
  return m_localPlayer;
}

unsigned char CNetwork::CreateSession(const char*, unsigned long, unsigned long, const char*, void*, unsigned char,
                                      const char*) {
  return 0;
}

// Goes through the virtual CreateSession, so a transport that overrides that one serves this call
// too.
unsigned char CNetwork::CreateSessionOnServer(const char* name, unsigned long maxPlayers, unsigned long flags,
                                              const char* password, void* data, unsigned char dataSize,
                                              CNetServer* server) {
  return CreateSession(name, maxPlayers, flags, password, data, dataSize,
                       server ? server->GetName().c_str() : nullptr);
}

namespace {

// Takes the entry of an identifier out of its map and list; null when the
// identifier is not filed.
template <class T>
T* Unfile(std::map<uint32_t, T*>& map, std::list<T*>& list, unsigned long id) {
  auto it = map.find(uint32_t(id));
  if (it == map.end()) return nullptr;
  T* item = it->second;
  map.erase(it);
  list.remove(item);
  return item;
}

}  // namespace

void CNetwork::DestroyGroup(unsigned long id) { delete Unfile(m_groupMap, m_groups, id); }

void CNetwork::DestroyPlayer(unsigned long id) {
  CNetPlayer* player = Unfile(m_playerMap, m_players, id);
  // Must happen before the delete, or GetLocalPlayer would hand out a freed object.
  if (player && m_localPlayer == player) m_localPlayer = nullptr;
  delete player;
}

void CNetwork::SetPlayerName(CNetPlayer*, const char*) {}
void CNetwork::SetPlayerData(CNetPlayer*, const void*) {}
void CNetwork::SetGroupName(CNetGroup*, const char*) {}
void CNetwork::SetGroupData(CNetGroup*, const void*) {}
const CNetConnectInfo* CNetwork::GetConnectInfo() { return nullptr; }
void CNetwork::SetConnectInfo(const CNetConnectInfo*) {}

void CNetwork::AddServer(CNetServer* server) {
  if (!server) return;
  for (CNetServer* s : m_servers)
    if (s == server) return;  // listed already: it must not be owned twice
  m_servers.push_back(server);
}

void CNetwork::RemoveServer(const char* name) {
  for (auto it = m_servers.begin(); it != m_servers.end(); ++it)
    if (SameName((*it)->GetName(), name)) {
      CNetServer* server = *it;
      m_servers.erase(it);
      delete server;
      // Returning at once matters: the erase invalidated the iterator, and the name may point into
      // the server just deleted.
      return;
    }
}

CNetServer* CNetwork::FindServer(const char* name) {
  for (CNetServer* s : m_servers)
    if (SameName(s->GetName(), name)) return s;
  return nullptr;
}

unsigned char CNetwork::WatchForServers() { return 1; }
unsigned char CNetwork::StopWatchingForServers() { return 1; }
unsigned char CNetwork::JoinServer(CNetServer*) { return 0; }

// Copies at most the smaller of the stored length and the caller's room: 4 stored bytes read with
// size 2 give 2. Any read of a stored variable lowers its changed flag, even with a null buffer,
// which answers 0. An answer of 0 can therefore mean unknown, empty or no buffer.
unsigned char CNetwork::GetSessionVariable(unsigned short id, void* out, unsigned char size) {
  auto it = m_variables.find(id);
  if (it == m_variables.end() || it->second.empty()) return 0;
  const uint8_t stored = it->second[0];
  const uint8_t count = stored < size ? stored : size;
  if (count && out) std::memcpy(out, it->second.data() + 1, count);
  if (id <= kNetMaxVariableID) m_changed[id / 8] &= uint8_t(~(1u << (id % 8)));
  return out ? count : 0;
}

unsigned char CNetwork::JoinSession(CNetSession*, const char*, const char*) {
  m_joinState = 0;
  return m_inSession != 0;
}

unsigned char CNetwork::JoinSessionOnServer(CNetSession* session, const char* player, CNetServer* server) {
  return JoinSession(session, player, server ? server->GetName().c_str() : nullptr);
}

unsigned char CNetwork::IsHost() { return 1; }
unsigned char CNetwork::CanJoin() { return 1; }
unsigned char CNetwork::RemoveGroupMember(CNetGroup*, CNetPlayer*) { return 0; }
unsigned char CNetwork::Send(CNetPlayer*, const void*, uint32_t, uint32_t) { return 0; }
unsigned char CNetwork::SendEx(CNetPlayer*, const void*, uint32_t, uint32_t) { return 0; }
unsigned char CNetwork::GetSessionName(CNetSession*, str&) { return 0; }

unsigned char CNetwork::SetSessionVariable(unsigned short id, const void* data, unsigned char size) {
  // The message carries one byte past header and value (peers count on
  // that length), so it must fit the send buffer whole; identifiers past
  // the changed flags are refused.
  const uint32_t length = kNetVariableHeader + uint32_t(size) + 1;
  if (id > kNetMaxVariableID || length > m_maxMessage || (size && !data)) return 0;
  // The local copy is updated before sending and stays so even if Send answers 0. The changed flag
  // is not raised, since it marks only values that came in as messages.
  StoreVariable(id, static_cast<const uint8_t*>(data), size);
  uint8_t* b = m_sendBuffer.data();
  // Clearing the whole length sets byte 3 and the extra last byte to zero. The check above keeps
  // this inside the buffer, which has exactly the maximum message size.
  std::memset(b, 0, length);
  b[0] = uint8_t(kNetMsgSessionVariable);
  b[1] = 0;
  b[2] = size;
  b[4] = uint8_t(id & 0xFF);
  b[5] = uint8_t(id >> 8);
  if (size) std::memcpy(b + kNetVariableHeader, data, size);
  return Send(nullptr, b, length, 2);
}

// Refused during a session. A null argument selects the first listed transport, or none when the
// list is empty, and that still counts as success.
unsigned char CNetwork::SetTransport(CNetTransport* transport, const CNetConnectInfo*) {
  if (m_inSession) return 0;
  m_transport = transport ? transport : (m_transports.empty() ? nullptr : m_transports.front());
  return 1;
}

// Deletes the known servers along with dropping the selection; the listed transports remain and
// can be selected again.
unsigned char CNetwork::CloseTransport() {
  m_transport = nullptr;
  ClearServers();
  return 1;
}

extern "C" {

CTnetNetwork* CTnetNetworkConstuct(short, const char*, CNetworkClient*) { return nullptr; }

void CTnetNetworkDestroy(CNetwork*) {}
}
