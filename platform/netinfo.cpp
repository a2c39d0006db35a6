/*
 * Carries aircraft data, scores and chat between the players of a network game. Class-wide tables
 * say who flies what; Start turns them into the ordered VNode list that indexes packet blocks and
 * sequence numbers, so they must be filled before it. Outgoing data is queued as packets and
 * written out by Send. OnNetMessage copies incoming messages into pooled buffers, which Receive
 * drains through HandleRaw into packets for TakeIncoming, the score tables or the chat queue.
 * Packets and buffers come from fixed pools filled by Init and must go back to them.
 */
#include "platform/netinfo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/debug.h"
#include "foundation/idle.h"
#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "foundation/stringtable.h"
#include "port/win32/win32.h"

namespace {

SM_DECLARE_STRID_CLASS(strSessionLost);
SM_DECLARE_STRID_CLASS(strImLeaving);
CSmStrID_strSessionLost strid_strSessionLost;
CSmStrID_strImLeaving strid_strImLeaving;

// An entry's position in the player list is also its row and column in the kills and score
// matrices, so entries are appended and never moved.
struct PlayerEntry {
  uint8_t vnode = 0, squad = 0, plane = 0;
  str name;
  long kills = 0, score = 0;
};

struct ChatLine {
  unsigned long sender;
  str text;
};

// The class-wide tables; every count is kept within its table.
struct Tables {
  // Slot 0 is reserved for the player's own aircraft, so the count starts at 1 and AI aircraft
  // follow from slot 1.
  int32_t localCount = 1;
  long localA[kNetMaxPlayers] = {};
  long localB[kNetMaxPlayers] = {};
  uint32_t localVNodes[kNetMaxPlayers] = {};
  uint8_t nextVNode = 1;
  // 255 stands for "not set yet"; SetLocalAircraftIndex gives the real value.
  uint8_t localVNode = 255;
  int remoteAICount = 0;
  uint8_t remoteAI[kNetMaxVNodes] = {};
  // The two assign arrays are parallel: entry i pairs a VNode with the network ID of the player
  // who has it.
  int assignCount = 0;
  uint8_t assignVNode[kNetMaxPlayers] = {};
  unsigned long assignID[kNetMaxPlayers] = {};
  uint8_t playerCount = 0;
  PlayerEntry players[kNetMaxPlayers];
  long kills[kNetMaxPlayers][kNetMaxPlayers] = {};
  long score[kNetMaxPlayers][kNetMaxPlayers] = {};
  long killsFrom[kNetMaxPlayers] = {};
  long scoreFrom[kNetMaxPlayers] = {};
  uint32_t lastTableTime[kNetMaxPlayers] = {};
  // Tells "never sent" apart from a send at time 0, so the first request is answered with a table
  // at once.
  bool tableSent[kNetMaxPlayers] = {};
  // Both sequence arrays are indexed by the position in packetVNodes, not by the VNode itself.
  uint32_t lastSequence[kNetMaxVNodes] = {};
  uint32_t sendSequence[kNetMaxVNodes] = {};
  uint8_t packetCount = 0;
  uint8_t packetVNodes[kNetMaxVNodes] = {};
  std::deque<ChatLine> chat;
  NetScoreFn scoreCallback = nullptr;
  void* scoreContext = nullptr;
  uint32_t scoreInterval = 60;
  uint32_t lastScoreRequest = 0;
  CNetInfo* instance = nullptr;
};

Tables& T() {
  static Tables tables;
  return tables;
}

// Milliseconds between two score tables sent to one requester.
constexpr uint32_t kScoreTableInterval = 10000;
// Milliseconds between two pumps of the idle function.
constexpr uint32_t kIdlePumpInterval = 1000;
// The longest chat text sent, and the longest kept from a received line.
constexpr int kChatSent = 81;
constexpr int kChatKept = 82;
// Players a score table carries: it must fit one received message.
constexpr int kTablePlayers = (kNetRawData - 24) / 8;

// Stores the low byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02
// 01; Get32 reads it back the same way.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The player-list index of a VNode, or -1.
int PlayerIndex(uint8_t vnode) {
  Tables& t = T();
  for (int i = 0; i < t.playerCount; ++i)
    if (t.players[i].vnode == vnode) return i;
  return -1;
}

// Finds the first position of a VNode in the packet list, or -1. Since the list can hold
// duplicates, readers and writers both rely on getting the first one.
int PacketIndex(uint8_t vnode) {
  Tables& t = T();
  for (int i = 0; i < t.packetCount; ++i)
    if (t.packetVNodes[i] == vnode) return i;
  return -1;
}

void AppendPacketVNode(uint8_t vnode) {
  Tables& t = T();
  if (t.packetCount < kNetMaxVNodes) t.packetVNodes[t.packetCount++] = vnode;
}

// Answers 0 when there is no network or no local player; Receive takes that 0 as "filter nothing
// out".
uint32_t LocalPlayerID() {
  CNetwork* network = CNetwork::GetDefault();
  CNetPlayer* local = network ? network->GetLocalPlayer() : nullptr;
  return local ? local->GetID() : 0;
}

// Recomputes the results of one local aircraft against every local
// aircraft and its totals (the sums of its rows).
void RecomputeTotals(int aircraft) {
  // Works in two steps: the callback refreshes the cells against the local aircraft, then the
  // whole row is summed, so cells for remote players keep the values received earlier. Without a
  // callback the sum is still redone from the stored cells. An aircraft that is not in the player
  // list has no row and is passed over.
  Tables& t = T();
  const int row = PlayerIndex(uint8_t(t.localVNodes[aircraft]));
  if (row < 0) return;
  if (t.scoreCallback)
    for (int j = 0; j < t.localCount; ++j) {
      const int col = PlayerIndex(uint8_t(t.localVNodes[j]));
      if (col < 0) continue;
      t.scoreCallback(t.scoreContext, uint8_t(t.localVNodes[aircraft]), uint8_t(t.localVNodes[j]),
                      &t.kills[row][col], &t.score[row][col]);
    }
  long kills = 0, score = 0;
  for (int c = 0; c < t.playerCount; ++c) {
    kills += t.kills[row][c];
    score += t.score[row][c];
  }
  t.players[row].kills = kills;
  t.players[row].score = score;
}

// The string-table text with the first "%s" replaced by `name` and "%%" by
// "%"; nothing else of the text is taken as a format.
std::string FillName(const char* text, const char* name) {
  std::string out;
  bool used = false;
  for (const char* p = text; p && *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      out += name ? name : "";
      used = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Keeps messages flowing between Start and the first Receive, when nothing else here pumps the
// network. The first call pumps at once because last is still 0; later ones wait until a second
// has passed.
void IdlePump(uintptr_t) {
  static uint32_t last = 0;
  const uint32_t now = timeGetTime();
  if (last && now - last < kIdlePumpInterval) return;
  last = now;
  if (CNetwork* network = CNetwork::GetDefault()) network->PumpMessages();
}

}  // namespace

// ---- packets ----

CNetPacket::CNetPacket() : m_data(m_bytes), m_self(this) { std::memset(m_bytes, 0, sizeof m_bytes); }

// Lays out a header of 6 bytes, the VNode list, then one block per listed VNode, whose first byte
// counts itself. With the list 5, 1, 2 and 4 bytes for VNode 1, the blocks are 1, then 5 and the
// data, then 1: 16 bytes in all. A VNode outside the list yields a packet without data and still
// succeeds; false means that the data does not fit, and the old contents are then untouched.
bool CNetPacket::Assemble(unsigned long id, unsigned char type, unsigned char vnode, const void* data,
                          unsigned char length) {
  const Tables& t = T();
  const int n = t.packetCount;
  // The list may name a VNode more than once (AI aircraft are numbered from
  // 1 whatever the local VNode); only its first block, the one readers find,
  // carries the data, so the data is written once and the room check holds.
  const int slot = PacketIndex(vnode);
  const int own = slot >= 0 && data ? length : 0;
  if (n + own > kNetBlockRoom) return false;
  std::memset(m_bytes, 0, sizeof m_bytes);
  // The type takes the low byte and the low 24 bits of the id sit above it: id 5 with type 2 gives
  // 1282. The top byte of a larger id is lost.
  Put32(m_bytes, uint32_t(id) * 256u + type);
  m_bytes[4] = uint8_t(n);
  m_bytes[5] = 0;
  std::memcpy(m_bytes + 6, t.packetVNodes, size_t(n));
  uint8_t* p = m_bytes + 6 + n;
  for (int i = 0; i < n; ++i) {
    if (i == slot && own) {
      *p++ = uint8_t(own + 1);
      std::memcpy(p, data, size_t(own));
      p += own;
    } else {
      *p++ = 1;
    }
  }
  return true;
}

// Walks the blocks by their length bytes until the position of the VNode is reached. A block of
// length 1 holds nothing and answers null, as does an unknown VNode. A length of 0 would never
// advance and one past the end would leave the buffer, so both stop the walk. The pointer returned
// lies inside the packet and lasts only as long as its contents.
const uint8_t* CNetPacket::GetBlock(unsigned char vnode, uint8_t* length) const {
  if (length) *length = 0;
  const int n = m_bytes[4] | (m_bytes[5] << 8);
  if (n > kNetMaxVNodes) return nullptr;
  const uint8_t* p = m_bytes + 6 + n;
  const uint8_t* const end = m_bytes + kNetPacketData;
  for (int i = 0; i < n && p < end; ++i) {
    const int l = *p;
    if (l < 1 || p + l > end) return nullptr;
    if (m_bytes[6 + i] == vnode) {
      if (l == 1) return nullptr;
      if (length) *length = uint8_t(l - 1);
      return p + 1;
    }
    p += l;
  }
  return nullptr;
}

// ---- the client given to the network ----

class CNetInfo::Client : public CNetworkClient {
 public:
  unsigned char OnNetMessage(CNetPlayer* from, SMSG_GENERIC* message) override {
    return CNetInfo::OnNetMessage(from, message);
  }
};

// Only copies the message and leaves its meaning to Receive, so the network's buffer is not needed
// after the return. When the pool is empty, or no CNetInfo exists, a user message is dropped.
unsigned char CNetInfo::OnNetMessage(CNetPlayer* from, SMSG_GENERIC* message) {
  if (!message) return 0;
  if (message->type == kNetMsgSessionLost) {
    PostSessionLost();
  } else if (message->type == kNetMsgUser) {
    CNetInfo* self = T().instance;
    CNetRawMessage* raw = self ? self->DeQFreeRawMessage() : nullptr;
    if (!raw) return 0;
    const SMSG_USER* user = static_cast<const SMSG_USER*>(message);
    raw->m_sender = from ? from->GetID() : 0;
    // The full length is kept even when the copy below is cut to kNetRawData, which lets HandleRaw
    // recognise a message that did not fit.
    raw->m_length = user->data ? user->length : 0;
    std::memset(raw->m_data, 0, sizeof raw->m_data);
    if (user->data) std::memcpy(raw->m_data, user->data, std::min<size_t>(user->length, kNetRawData));
    self->EnQRawMessage(raw);
  }
  return 0;
}

// ---- the interface record's operations ----

namespace {

// The owner stays null from the constructor until Start sets it, so operations called earlier
// answer null or 0, or do nothing.
CNetInfo* Owner(CNetInterface* self) { return self ? self->owner : nullptr; }

uint8_t OpQueue(CNetInterface* self, uint8_t vnode, uint8_t length, const void* data, uint8_t replace) {
  CNetInfo* o = Owner(self);
  return o && o->QueueOutgoing(vnode, length, data, replace != 0);
}
CNetPacket* OpTake(CNetInterface* self) { return Owner(self) ? Owner(self)->TakeIncoming() : nullptr; }
void OpRelease(CNetInterface* self, CNetPacket* packet) {
  if (CNetInfo* o = Owner(self)) o->ReleaseIncoming(packet);
}
// Does nothing, but keeps the slot in the record callable.
void OpDestroy(CNetInterface*, CNetwork*) {}
CNetwork* OpCreate(CNetInterface*, short port, const char* address) {
  return CTnetNetworkConstuct(port, address, nullptr);
}
uint8_t OpLocalVNode(CNetInterface*) { return CNetInfo::GetLocalVNode(); }
void OpIdle(CNetInterface*) {}
void OpReceive(CNetInterface* self, CNetwork* network, uint32_t time) {
  if (CNetInfo* o = Owner(self)) o->Receive(network, time);
}
void OpSend(CNetInterface* self, CNetwork* network, uint32_t time) {
  if (CNetInfo* o = Owner(self)) o->Send(network, time);
}
const CNetLocalAircraft* OpLocalAircraft(CNetInterface* self);

}  // namespace

// ---- the object ----

CNetInfo::CNetInfo() {
  // Clears the whole record, so that its owner, operations and started mark are zero until Init
  // and Start fill them in.
  std::memset(&m_interface, 0, sizeof m_interface);
  T().packetCount = 0;
  T().instance = this;
}

CNetInfo::~CNetInfo() {
  // The idler and the client pointer are withdrawn before the members go, because both would
  // otherwise outlive this object. The client is detached only if it is still ours; another one
  // stays in place.
  RemoveIdler(IdlePump);
  if (CNetwork* network = CNetwork::GetDefault())
    if (network->GetClient() == m_client.get()) network->SetClient(nullptr);
  m_in.clear();
  m_out.clear();
  m_freePackets.clear();
  m_received.clear();
  m_freeRaw.clear();
  // StaticCleanup or a newer object may already have changed the instance, so it is cleared only
  // when it still names this one.
  if (T().instance == this) T().instance = nullptr;
}

CNetInfo* CNetInfo::GetInstance() { return T().instance; }

// Picks the send delay, the rate and the score interval from the preferences, with fixed slow
// values when there are none, and fills the pools.
unsigned char CNetInfo::Init() {
  m_interface.version = 6;
  const CPreferences* prefs = CPreferences::GetDefault();
  if (prefs && prefs->NetFast) {
    m_interface.sendDelay = prefs->NetFastDelay;
    m_interface.sendRate = prefs->NetFastHertz;
    T().scoreInterval = 20;
  } else {
    m_interface.sendDelay = prefs ? prefs->NetSlowDelay : 20;
    m_interface.sendRate = prefs ? prefs->NetSlowHertz : 2;
    T().scoreInterval = 60;
  }
  // A second Init changes the rates but must not fill the pools again. m_packets and m_raws own
  // the objects; the free lists and queues only hold pointers to them.
  if (m_packets.empty()) {
    for (int i = 0; i < kNetFreeCount; ++i) {
      m_packets.push_back(std::make_unique<CNetPacket>());
      m_freePackets.push_back(m_packets.back().get());
      m_raws.push_back(std::make_unique<CNetRawMessage>());
      m_freeRaw.push_back(m_raws.back().get());
    }
  }
  return 1;
}

namespace {
const CNetLocalAircraft* OpLocalAircraft(CNetInterface* self) {
  CNetInfo* o = Owner(self);
  return o ? o->GetLocalAircraft() : nullptr;
}
}  // namespace

// Must run after the local, assigned and AI VNodes are known, since the packet list is built here
// once and later additions do not reach it.
unsigned char CNetInfo::Start() {
  m_interface.owner = this;
  m_interface.queueOutgoing = OpQueue;
  m_interface.takeIncoming = OpTake;
  m_interface.releaseIncoming = OpRelease;
  m_interface.destroyNetwork = OpDestroy;
  m_interface.createNetwork = OpCreate;
  m_interface.localVNode = OpLocalVNode;
  m_interface.idle = OpIdle;
  m_interface.receive = OpReceive;
  m_interface.send = OpSend;
  m_interface.localAircraft = OpLocalAircraft;
  m_idleRemoved = !AddIdler(IdlePump, 0, 0);
  Tables& t = T();
  // Slots may now belong to other VNodes, so the numbers of an earlier session cannot be kept; a
  // stale high value would make new packets look old.
  std::memset(t.lastSequence, 0, sizeof t.lastSequence);
  std::memset(t.sendSequence, 0, sizeof t.sendSequence);
  t.packetCount = 0;
  // The order is assigned players, the local VNode, local AI, then remote AI. With two assigned
  // players and one local AI, the local VNode has slot 2 and the AI slot 3. Slot 0 of the local
  // table is skipped below because the local VNode is already in.
  for (int i = 0; i < t.assignCount; ++i) AppendPacketVNode(t.assignVNode[i]);
  AppendPacketVNode(t.localVNode);
  for (int i = 1; i < t.localCount; ++i) AppendPacketVNode(uint8_t(t.localVNodes[i]));
  for (int i = 0; i < t.remoteAICount; ++i) AppendPacketVNode(t.remoteAI[i]);
  m_localVNode = t.localVNode;
  m_client = std::make_unique<Client>();
  if (CNetwork* network = CNetwork::GetDefault()) network->SetClient(m_client.get());
  GetLocalAircraft();
  // Set last, when the operations, the packet list and the client are all in place.
  m_interface.started = 1;
  return 1;
}

// The view points into the shared tables, but its count is the one at the time of the call, so it
// must be fetched again after an aircraft is added.
const CNetLocalAircraft* CNetInfo::GetLocalAircraft() {
  const Tables& t = T();
  m_aircraftView = {t.localCount, t.localA, t.localB, t.localVNodes};
  return &m_aircraftView;
}

unsigned char CNetInfo::Stop() { return 1; }

void CNetInfo::Update() {}

// ---- queues ----

namespace {

// Takes from the end, which moves no other element; the order of free items does not matter,
// unlike that of the message queues.
template <class T>
T* TakeLast(std::vector<T*>& list) {
  if (list.empty()) return nullptr;
  T* item = list.back();
  list.pop_back();
  return item;
}

}  // namespace

CNetPacket* CNetInfo::DeQFreePacket() { return TakeLast(m_freePackets); }

void CNetInfo::EnQInPacket(CNetPacket* packet) {
  if (packet) m_in.push_back(packet);
}

CNetRawMessage* CNetInfo::DeQFreeRawMessage() { return TakeLast(m_freeRaw); }

void CNetInfo::EnQRawMessage(CNetRawMessage* message) {
  if (message) m_received.push_back(message);
}

// Packs the data into a pooled packet and appends it for Send. False means null data with a
// length, an empty pool or data too large for a packet.
bool CNetInfo::QueueOutgoing(uint8_t vnode, uint8_t length, const void* data, bool replace) {
  if (length && !data) return false;
  // The first data byte acts as the kind of the data: queued packets of the same VNode and kind
  // are superseded and return to the pool. Doing this first can free the very packet that is
  // needed below.
  if (replace && length) {
    const uint8_t first = *static_cast<const uint8_t*>(data);
    for (auto it = m_out.begin(); it != m_out.end();) {
      uint8_t l = 0;
      const uint8_t* block = (*it)->m_vnode == vnode ? (*it)->GetBlock(vnode, &l) : nullptr;
      if (block && block[0] == first) {
        m_freePackets.push_back(*it);
        it = m_out.erase(it);
      } else {
        ++it;
      }
    }
  }
  CNetPacket* packet = DeQFreePacket();
  if (!packet) return false;
  if (!packet->Assemble(0, 0, vnode, data, length)) {
    m_freePackets.push_back(packet);
    return false;
  }
  packet->m_vnode = vnode;
  m_out.push_back(packet);
  return true;
}

// The caller holds the packet until it passes it to ReleaseIncoming; one that is never returned is
// lost to the pool.
CNetPacket* CNetInfo::TakeIncoming() {
  if (m_in.empty()) return nullptr;
  CNetPacket* p = m_in.front();
  m_in.pop_front();
  return p;
}

void CNetInfo::ReleaseIncoming(CNetPacket* packet) {
  if (!packet) return;
  packet->m_vnode = 255;
  m_freePackets.push_back(packet);
}

// ---- sending and receiving ----

void CNetInfo::Send(CNetwork* network, uint32_t time) {
  if (!network) return;
  Tables& t = T();
  // A packet leaves the queue only after the network has accepted it, so a failed send stops the
  // loop and the packet is tried again on the next call, with the order kept.
  while (!m_out.empty()) {
    CNetPacket* packet = m_out.front();
    const uint8_t vnode = uint8_t(packet->m_vnode);
    uint8_t length = 0;
    const uint8_t* block = packet->GetBlock(vnode, &length);
    uint8_t message[8 + kNetBlockRoom] = {};
    // The message is the type, the VNode and the length, one unused byte, the sequence number in
    // bytes 4 to 7, and the data from byte 8.
    message[0] = kNetObjectData;
    message[1] = vnode;
    message[2] = length;
    const int slot = PacketIndex(vnode);
    // The number is raised before use, so the first packet of a slot carries 1. A failed send
    // leaves a gap in the numbers, which the receiver accepts because it refuses only lower ones.
    Put32(message + 4, slot >= 0 ? ++t.sendSequence[slot] : 0);
    if (block) std::memcpy(message + 8, block, length);
    if (!network->Send(nullptr, message, 8u + length, 0)) break;
    m_out.pop_front();
    packet->m_vnode = 255;
    m_freePackets.push_back(packet);
  }
  // The interval is in the units of the time passed in. Totals are refreshed first, then one
  // request goes out for each local aircraft, naming its VNode.
  if (time - t.lastScoreRequest > t.scoreInterval) {
    for (int i = 0; i < t.localCount; ++i) RecomputeTotals(i);
    for (int i = 0; i < t.localCount; ++i) {
      const uint8_t request[2] = {kNetScoreRequest, uint8_t(t.localVNodes[i])};
      network->Send(nullptr, request, sizeof request, 0);
    }
    t.lastScoreRequest = time;
  }
  network->PumpMessages();
  network->FlushMessages();
}

void CNetInfo::Receive(CNetwork* network, uint32_t time) {
  // From the first Receive on, pumping happens here and in Send, so the idle pump is no longer
  // needed.
  if (!m_idleRemoved) {
    RemoveIdler(IdlePump);
    m_idleRemoved = true;
  }
  if (network) network->PumpMessages();
  const uint32_t local = LocalPlayerID();
  while (!m_received.empty()) {
    CNetRawMessage* message = m_received.front();
    m_received.pop_front();
    // Works on a copy so that the buffer can return to the pool before the message is handled. The
    // 0xFFFF marks the buffer as empty, and HandleRaw counts it as length 0.
    const CNetRawMessage raw = *message;
    message->m_length = 0xFFFF;
    m_freeRaw.push_back(message);
    // Our own messages are skipped, since their effects are already in the tables.
    if (local && raw.m_sender == local) continue;
    HandleRaw(network, raw, time);
  }
}

void CNetInfo::HandleRaw(CNetwork* network, const CNetRawMessage& raw, uint32_t time) {
  Tables& t = T();
  // The bytes that actually arrived; a message longer than the buffer was
  // cut and counts only with what was kept.
  const int length = raw.m_length == 0xFFFF ? 0 : raw.m_length;
  const int kept = std::min(length, int(kNetRawData));
  const uint8_t* d = raw.m_data;
  if (kept < 1) return;
  switch (d[0]) {
    case kNetObjectData: {
      if (kept < 8) return;
      const uint8_t vnode = d[1];
      const int l = d[2];
      // The stated length is checked against the bytes that arrived, so a cut message is dropped
      // and not read past its end.
      if (8 + l > kept) return;
      const int slot = PacketIndex(vnode);
      if (slot < 0) return;
      const uint32_t sequence = Get32(d + 4);
      // After 7, a packet numbered 6 is dropped while 7 and 9 pass. Each slot has its own count,
      // so one aircraft's traffic does not hold back another's.
      if (sequence < t.lastSequence[slot]) {
        debug_message("dropping net packet from %Xh [%p]", unsigned(raw.m_sender),
                      reinterpret_cast<void*>(uintptr_t(sequence)));
        return;
      }
      t.lastSequence[slot] = sequence;
      CNetPacket* packet = DeQFreePacket();
      if (!packet) return;
      // The receive time goes into the packet as its id, and the data moves to this machine's own
      // slot for the VNode, as the sender's list may be in another order.
      if (!packet->Assemble(time, 0, vnode, d + 8, uint8_t(l))) {
        m_freePackets.push_back(packet);
        return;
      }
      packet->m_vnode = vnode;
      EnQInPacket(packet);
      return;
    }
    case kNetScoreRequest: {
      if (kept < 2 || !network) return;
      AnswerScoreRequest(network, network->FindPlayer(raw.m_sender), d[1]);
      return;
    }
    case kNetScoreReply: {
      if (kept < 20) return;
      const int row = PlayerIndex(d[1]);
      const int col = PlayerIndex(d[2]);
      if (row < 0 || col < 0) return;
      t.kills[row][col] = long(int32_t(Get32(d + 4)));
      t.score[row][col] = long(int32_t(Get32(d + 8)));
      // The totals belong to the aircraft that answered, named in byte 2, while byte 1 names the
      // one that asked.
      t.players[col].kills = long(int32_t(Get32(d + 12)));
      t.players[col].score = long(int32_t(Get32(d + 16)));
      return;
    }
    case kNetScoreTable: {
      // The sender's player count follows from the length (c × 8 + 24);
      // a table that was cut cannot be read and is dropped.
      if (length > kNetRawData || kept < 24 || (kept - 24) % 8) return;
      // A table of 48 bytes holds 3 players: VNodes from byte 2, kills from byte 24 and scores
      // from byte 36.
      const int sent = (kept - 24) / 8;
      const int row = PlayerIndex(d[1]);
      if (row < 0) return;
      const int count = std::min(sent, int(t.playerCount));
      for (int i = 0; i < count; ++i) {
        const int col = PlayerIndex(d[2 + i]);
        if (col < 0) continue;
        t.kills[row][col] = long(int32_t(Get32(d + 24 + 4 * i)));
        // The scores begin after the sender's full count of kills, so the offset uses sent even
        // when fewer entries are read here.
        t.score[row][col] = long(int32_t(Get32(d + 24 + 4 * sent + 4 * i)));
      }
      return;
    }
    case kNetChatLine: {
      // The text ends at its zero or at the line's room, whichever is first.
      const int room = std::min(kept - 1, kChatKept);
      int n = 0;
      while (n < room && d[1 + n]) ++n;
      t.chat.push_back({raw.m_sender, str(reinterpret_cast<const char*>(d + 1), n)});
      return;
    }
    default:
      return;
  }
}

// Answers for each local aircraft with its result against the requester and its totals. On top of
// that goes the aircraft's whole row, at most once per interval for a requester in the player
// list.
void CNetInfo::AnswerScoreRequest(CNetwork* network, CNetPlayer* to, uint8_t requester) {
  Tables& t = T();
  if (!to) return;
  const int requesterRow = PlayerIndex(requester);
  const uint32_t now = timeGetTime();
  // The unsigned difference stays right when the millisecond clock wraps around to 0.
  const bool table = requesterRow >= 0 && (!t.tableSent[requesterRow] ||
                                           now - t.lastTableTime[requesterRow] > kScoreTableInterval);
  for (int i = 0; i < t.localCount; ++i) {
    const uint8_t vnode = uint8_t(t.localVNodes[i]);
    long kills = 0, score = 0;
    if (t.scoreCallback) t.scoreCallback(t.scoreContext, vnode, requester, &kills, &score);
    const int row = PlayerIndex(vnode);
    if (row >= 0 && requesterRow >= 0) {
      t.kills[row][requesterRow] = kills;
      t.score[row][requesterRow] = score;
    }
    RecomputeTotals(i);
    uint8_t reply[20] = {kNetScoreReply, requester, vnode, 0};
    // Negative values survive the trip: -3 is sent as 0xFFFFFFFD, and the reader's int32_t cast
    // makes it -3 again.
    Put32(reply + 4, uint32_t(kills));
    Put32(reply + 8, uint32_t(score));
    Put32(reply + 12, uint32_t(row >= 0 ? t.players[row].kills : 0));
    Put32(reply + 16, uint32_t(row >= 0 ? t.players[row].score : 0));
    network->Send(to, reply, sizeof reply, 0);
    if (table && row >= 0) {
      const int c = std::min(int(t.playerCount), kTablePlayers);
      uint8_t message[kNetRawData] = {kNetScoreTable, vnode};
      for (int j = 0; j < c; ++j) {
        message[2 + j] = t.players[j].vnode;
        Put32(message + 24 + 4 * j, uint32_t(t.kills[row][j]));
        Put32(message + 24 + 4 * c + 4 * j, uint32_t(t.score[row][j]));
      }
      network->Send(to, message, uint32_t(24 + 8 * c), 0);
    }
  }
  // Stamped after the loop, so that one decision covers the tables of all local aircraft in this
  // answer.
  if (table) {
    t.lastTableTime[requesterRow] = now;
    t.tableSent[requesterRow] = true;
  }
}

// ---- class-wide tables ----

void CNetInfo::ResetLocalSquadInfo() {
  Tables& t = T();
  t.localCount = 1;
  std::memset(t.localA, 0, sizeof t.localA);
  std::memset(t.localB, 0, sizeof t.localB);
  std::memset(t.localVNodes, 0, sizeof t.localVNodes);
  t.nextVNode = 1;
  t.localVNode = 255;
  t.remoteAICount = 0;
  t.assignCount = 0;
  std::memset(t.assignVNode, 0, sizeof t.assignVNode);
  std::memset(t.assignID, 0, sizeof t.assignID);
  t.playerCount = 0;
  for (PlayerEntry& p : t.players) p = PlayerEntry();
  std::memset(t.kills, 0, sizeof t.kills);
  std::memset(t.score, 0, sizeof t.score);
  std::memset(t.killsFrom, 0, sizeof t.killsFrom);
  std::memset(t.scoreFrom, 0, sizeof t.scoreFrom);
  // The send times need no clearing, because they are not read while this mark is false.
  std::memset(t.tableSent, 0, sizeof t.tableSent);
  t.chat.clear();
}

// Also drops the callback, its context and the instance pointer, which a plain reset keeps.
void CNetInfo::StaticCleanup() {
  ResetLocalSquadInfo();
  Tables& t = T();
  t.scoreCallback = nullptr;
  t.scoreContext = nullptr;
  t.scoreInterval = 60;
  t.lastScoreRequest = 0;
  t.packetCount = 0;
  t.instance = nullptr;
}

// Fills the reserved slot 0 and sets the local VNode, which AssignVNode and AssignPlane compare
// against; so it belongs before them.
void CNetInfo::SetLocalAircraftIndex(long a, long b, unsigned char vnode) {
  Tables& t = T();
  t.localA[0] = a;
  t.localB[0] = b;
  t.localVNodes[0] = vnode;
  t.localVNode = vnode;
}

// Answers the new VNode, or 0 when the table is full. AI aircraft share one counter with
// GetNextVNode: after a reset the first one gets 1, and if GetNextVNode then takes 2, the next
// gets 3.
long CNetInfo::AddAIAircraftIndex(long a, long b) {
  Tables& t = T();
  if (t.localCount >= kNetMaxPlayers) return 0;
  const uint8_t vnode = t.nextVNode++;
  t.localA[t.localCount] = a;
  t.localB[t.localCount] = b;
  t.localVNodes[t.localCount] = vnode;
  ++t.localCount;
  return vnode;
}

void CNetInfo::AddRemoteAIVNode(unsigned char vnode) {
  Tables& t = T();
  if (t.remoteAICount < kNetMaxVNodes) t.remoteAI[t.remoteAICount++] = vnode;
}

unsigned char CNetInfo::GetNextVNode() { return T().nextVNode++; }

unsigned char CNetInfo::GetLocalVNode() { return T().localVNode; }

// The local VNode is left out, because Start adds it to the packet list on its own.
void CNetInfo::AssignVNode(unsigned long id, unsigned char vnode) {
  Tables& t = T();
  if (vnode == t.localVNode || t.assignCount >= kNetMaxPlayers) return;
  t.assignVNode[t.assignCount] = vnode;
  t.assignID[t.assignCount] = id;
  ++t.assignCount;
}

// An ID that is not found gives assignCount, one past the last entry, so callers must check the
// range before using it.
unsigned char CNetInfo::GetIndexFromID(unsigned long id) {
  const Tables& t = T();
  for (int i = 0; i < t.assignCount; ++i)
    if (t.assignID[i] == id) return uint8_t(i);
  return uint8_t(t.assignCount);
}

// For an unknown ID the index points at an entry not yet filled, which holds 0, or past a full
// table, which also answers 0.
unsigned char CNetInfo::GetVNodeFromID(unsigned long id) {
  const Tables& t = T();
  const int i = GetIndexFromID(id);
  return i < kNetMaxPlayers ? t.assignVNode[i] : 0;
}

// Appends a player. The network's name wins over the given one when the VNode belongs to a known
// player; the given name serves otherwise, as for AI aircraft. A full list ignores the call.
void CNetInfo::AssignPlane(unsigned char vnode, unsigned char squad, unsigned char plane, str name) {
  Tables& t = T();
  if (t.playerCount >= kNetMaxPlayers) return;
  CNetwork* network = CNetwork::GetDefault();
  CNetPlayer* player = nullptr;
  if (network) {
    if (vnode == t.localVNode) {
      player = network->GetLocalPlayer();
    } else {
      for (int i = 0; i < t.assignCount && !player; ++i)
        if (t.assignVNode[i] == vnode) player = network->FindPlayer(uint32_t(t.assignID[i]));
    }
  }
  PlayerEntry& e = t.players[t.playerCount++];
  e = PlayerEntry();
  e.vnode = vnode;
  e.squad = squad;
  e.plane = plane;
  e.name = player ? player->GetName() : name;
}

long CNetInfo::GetPlayerCount() { return T().playerCount; }

// An index outside the list answers VNode 1, not an error.
unsigned char CNetInfo::GetVNodeFromIndex(long index) {
  const Tables& t = T();
  if (index < 0 || index >= t.playerCount) return 1;
  return t.players[index].vnode;
}

unsigned char CNetInfo::GetName(unsigned long vnode, str* name) {
  if (!name) return 1;
  const Tables& t = T();
  if (t.playerCount == 0) {
    *name = "";
    return 1;
  }
  // Values above 255 are refused before the cast, which would turn 256 into VNode 0. A VNode not
  // in the list gets the first player's name.
  const int i = vnode <= 255 ? PlayerIndex(uint8_t(vnode)) : -1;
  *name = t.players[i < 0 ? 0 : i].name;
  return 1;
}

unsigned char CNetInfo::GetScoreFromVNode(unsigned char vnode, long* kills, long* score) {
  const Tables& t = T();
  const int i = PlayerIndex(vnode);
  if (i < 0) return 0;
  // The cell of the aircraft against itself is taken off: a total of 5 with 1 on the diagonal
  // reports 4. The score keeps its diagonal.
  if (kills) *kills = t.players[i].kills - t.kills[i][i];
  if (score) *score = t.players[i].score;
  return 1;
}

unsigned char CNetInfo::GetScoreFromID(unsigned long id, long* kills, long* score) {
  const Tables& t = T();
  const int i = GetIndexFromID(id);
  if (i >= t.playerCount) return 0;
  if (kills) *kills = t.players[i].kills;
  if (score) *score = t.players[i].score;
  return 1;
}

long CNetInfo::GetKillsFrom(unsigned long id) {
  const int i = GetIndexFromID(id);
  return i < kNetMaxPlayers ? T().killsFrom[i] : 0;
}

long CNetInfo::GetScoreFrom(unsigned long id) {
  const int i = GetIndexFromID(id);
  return i < kNetMaxPlayers ? T().scoreFrom[i] : 0;
}

long CNetInfo::GetRemoteKillsFrom(unsigned char a, unsigned char b) {
  // Unknown VNodes fall back to index 0, so the answer is then the first player's cell and not a
  // sign of failure.
  const int i = std::max(PlayerIndex(a), 0), j = std::max(PlayerIndex(b), 0);
  return T().kills[i][j];
}

long CNetInfo::GetRemoteScoreFrom(unsigned char a, unsigned char b) {
  const int i = std::max(PlayerIndex(a), 0), j = std::max(PlayerIndex(b), 0);
  return T().score[i][j];
}

void CNetInfo::GetPlaneAssignment(unsigned char vnode, int* squad, int* plane) {
  const Tables& t = T();
  // An unknown VNode reads the first entry; with an empty list that entry holds zeros.
  const int i = std::max(PlayerIndex(vnode), 0);
  if (squad) *squad = t.players[i].squad;
  if (plane) *plane = t.players[i].plane;
}

// Asks the network through the assignment table, so AI aircraft and the local VNode, which
// AssignVNode leaves out, give an empty name. An entry whose player is gone does not end the
// search.
str CNetInfo::GetPlayerNameFromVNode(unsigned char vnode) {
  const Tables& t = T();
  CNetwork* network = CNetwork::GetDefault();
  if (!network) return str();
  for (int i = 0; i < t.assignCount; ++i)
    if (t.assignVNode[i] == vnode)
      if (CNetPlayer* player = network->FindPlayer(uint32_t(t.assignID[i]))) return player->GetName();
  return str();
}

str CNetInfo::GetLocalPlayerName() {
  CNetwork* network = CNetwork::GetDefault();
  CNetPlayer* local = network ? network->GetLocalPlayer() : nullptr;
  return local ? local->GetName() : str();
}

void CNetInfo::SendChatMessage(str text) {
  CNetwork* network = CNetwork::GetDefault();
  if (!network) return;
  // The message has a fixed size whatever the text; the bytes after the text stay zero, and that
  // is where the receiver stops.
  uint8_t message[kNetChatBytes] = {kNetChatLine};
  const int n = std::min(text.length(), kChatSent);
  std::memcpy(message + 1, text.c_str(), size_t(n));
  network->Send(nullptr, message, sizeof message, 0);
}

// Takes the oldest line. The name is left unchanged when the sender is no longer known to the
// network, so the caller should set it beforehand.
bool CNetInfo::GetNextChatMessage(str* name, str* text) {
  Tables& t = T();
  if (t.chat.empty()) return false;
  const ChatLine line = t.chat.front();
  t.chat.pop_front();
  if (CNetwork* network = CNetwork::GetDefault())
    if (CNetPlayer* sender = network->FindPlayer(uint32_t(line.sender)))
      if (name) *name = sender->GetName();
  if (text) *text = line.text;
  return true;
}

void CNetInfo::PostSessionLost() {
  const char* text = PlatformGetString(strid_strSessionLost.GetID());
  std::string line = text ? text : "";
  if (line.size() > size_t(kChatKept)) line.resize(kChatKept);
  // Queued like a received line under the local player's ID, so the notice comes out through
  // GetNextChatMessage in its turn.
  T().chat.push_back({LocalPlayerID(), str(line.c_str())});
}

void CNetInfo::SendLeavingMessage() {
  const char* text = PlatformGetString(strid_strImLeaving.GetID());
  SendChatMessage(str(FillName(text, GetLocalPlayerName().c_str()).c_str()));
}

void CNetInfo::SetScoreCallback(NetScoreFn callback, void* context) {
  T().scoreCallback = callback;
  T().scoreContext = context;
}

// Gives a pointer into the shared table, not a copy; entries are valid up to the count returned,
// and Start rebuilds them.
int CNetInfo::GetPacketVNodes(const uint8_t** list) {
  if (list) *list = T().packetVNodes;
  return T().packetCount;
}
