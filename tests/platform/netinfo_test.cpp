// The network info tables and packets: the answers with no session, and a
// session over the loopback transport in which a peer's messages (object
// data, score requests, replies and tables, chat) arrive, short, long and
// lying ones among them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform.h"
#include "platform/netinfo.h"
#include "platform/network.h"
#include "tests/platform/loopnet.h"

namespace {

// Runs CNetInfo's static tables and packet queues first without a network, then over a LoopNetwork
// carrying hand-made bytes. Incoming bytes pass from Deliver to the client that Start installed,
// and Receive turns them into chat lines, score entries or packets; outgoing data goes from
// QueueOutgoing through Send and is read back from m_sent. The tables are static and outlive a
// test, so they are cleared before each setup. The platform class here keeps log lines for the
// test that checks a dropped packet.
class LogPlatform : public CPlatform {
 public:
  uint8_t Message(const char* text, uint32_t) override {
    m_lines.emplace_back(text ? text : "");
    return 32;
  }
  std::vector<std::string> m_lines;
};

// Takes ints so that characters, message types and plain numbers mix without casts at the call;
// each keeps its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

// Lowest byte first: 1100 (0x44C) is stored as 4C 04 00 00. The vector must already reach at + 4,
// since nothing here grows it.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// Builds a well-formed message: type, VNode, data length, an unused zero, the sequence in bytes 4
// to 7, then the data. VNode 7, sequence 5 and data 1, 2, 3 give 11 bytes: type, 7, 3, 0, 5, 0, 0,
// 0, 1, 2, 3. Damaged cases start from this and change a byte.
std::vector<uint8_t> ObjectData(uint8_t vnode, uint32_t sequence, std::vector<uint8_t> data) {
  std::vector<uint8_t> m(8 + data.size());
  m[0] = kNetObjectData;
  m[1] = vnode;
  m[2] = uint8_t(data.size());
  Put32(m, 4, sequence);
  std::memcpy(m.data() + 8, data.data(), data.size());
  return m;
}

TEST(NetInfoNoSession, EveryQueryAnswersFromTheEmptyTables) {
  CNetInfo::StaticCleanup();
  CNetInfo::ResetLocalSquadInfo();
  EXPECT_EQ(CNetInfo::GetPlayerCount(), 0);
  // The indexes cover both ends of the 20-entry table and one step outside each; an unfilled or
  // invalid index answers 1, not an error.
  for (long index : {0L, 1L, 19L, 20L, -1L}) EXPECT_EQ(CNetInfo::GetVNodeFromIndex(index), 1) << index;
  long kills = -5, score = -6;
  EXPECT_FALSE(CNetInfo::GetScoreFromVNode(1, &kills, &score));
  EXPECT_FALSE(CNetInfo::GetScoreFromID(1001, &kills, &score));
  // A failed score lookup leaves the caller's variables as they were, so the return value has to
  // be checked.
  EXPECT_EQ(kills, -5);
  EXPECT_EQ(score, -6);
  int squad = -1, plane = -1;
  CNetInfo::GetPlaneAssignment(7, &squad, &plane);
  // Unlike the score lookup, this one does write for an unknown VNode, replacing -1 with zeros.
  EXPECT_EQ(squad, 0);
  EXPECT_EQ(plane, 0);
  EXPECT_TRUE(CNetInfo::GetPlayerNameFromVNode(1).empty());
  EXPECT_TRUE(CNetInfo::GetLocalPlayerName().empty());
  str name = "kept", text = "kept";
  EXPECT_FALSE(CNetInfo::GetNextChatMessage(&name, &text));
  EXPECT_STREQ(text.c_str(), "kept");
  str shown = "old";
  // True does not mean that a player was found: the string is merely overwritten, here with an
  // empty name.
  EXPECT_TRUE(CNetInfo::GetName(1, &shown));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(CNetInfo::GetLocalVNode(), 255);
  EXPECT_EQ(CNetInfo::GetKillsFrom(1001), 0);
  EXPECT_EQ(CNetInfo::GetRemoteScoreFrom(1, 2), 0);
  // Sending without a network goes nowhere.
  CNetInfo::SendChatMessage("hello");
  CNetInfo::SendLeavingMessage();
  EXPECT_FALSE(CNetInfo::GetNextChatMessage(&name, &text));
}

TEST(NetInfoNoSession, TheEngineInterfaceCreatesNoNetwork) {
  CNetInfo::StaticCleanup();
  CNetInfo info;
  ASSERT_TRUE(info.Init());
  ASSERT_TRUE(info.Start());
  CNetInterface* i = info.GetInterface();
  EXPECT_EQ(i->started, 1);
  EXPECT_EQ(i->version, 6);
  EXPECT_EQ(i->createNetwork(i, 0, "host"), nullptr);
  EXPECT_EQ(CNetwork::GetDefault(), nullptr);
  // Receive and send with no network do nothing.
  i->receive(i, nullptr, 100);
  i->send(i, nullptr, 100);
  EXPECT_EQ(i->takeIncoming(i), nullptr);
  EXPECT_EQ(i->localVNode(i), 255);
  // The player's own aircraft counts even before any session exists.
  EXPECT_EQ(i->localAircraft(i)->count, 1);
}

TEST(NetInfoTables, VNodesAndTheirLimits) {
  CNetInfo::StaticCleanup();
  CNetInfo::ResetLocalSquadInfo();
  // Local AI aircraft are numbered from 1, because the player's own aircraft takes the first place
  // in the table.
  EXPECT_EQ(CNetInfo::AddAIAircraftIndex(10, 11), 1);
  EXPECT_EQ(CNetInfo::AddAIAircraftIndex(12, 13), 2);
  EXPECT_EQ(CNetInfo::GetNextVNode(), 3);
  // The local table holds 20 aircraft, the player's own among them.
  for (int i = 3; i < 20; ++i) EXPECT_NE(CNetInfo::AddAIAircraftIndex(i, i), 0) << i;
  // VNodes 1 to 19 plus the player's own entry fill the 20 places, so 0 means that the table is
  // full.
  EXPECT_EQ(CNetInfo::AddAIAircraftIndex(99, 99), 0);
  // Offers 25 planes; the last five are ignored.
  for (int i = 0; i < 25; ++i) CNetInfo::AssignPlane(uint8_t(100 + i), 0, 0, "p");
  EXPECT_EQ(CNetInfo::GetPlayerCount(), 20);
  for (int i = 0; i < 25; ++i) CNetInfo::AssignVNode(5000 + i, uint8_t(40 + i));
  // The twentieth assignment, 5000 + 19 with VNode 40 + 19, is the last one kept.
  EXPECT_EQ(CNetInfo::GetVNodeFromID(5019), 59);
  // For an ID that is not in the table the index equals the number of entries, one past the last,
  // so callers must compare it before using it. The VNode answer for such an ID is 0.
  EXPECT_EQ(CNetInfo::GetIndexFromID(5020), 20);
  EXPECT_EQ(CNetInfo::GetVNodeFromID(5020), 0);
  EXPECT_EQ(CNetInfo::GetKillsFrom(5020), 0);
  // The local VNode is never assigned to another player.
  CNetInfo::ResetLocalSquadInfo();
  CNetInfo::SetLocalAircraftIndex(0, 0, 4);
  CNetInfo::AssignVNode(77, 4);
  // The reset emptied the table, so the not-found index is now 0, just as it was 20 for the full
  // one.
  EXPECT_EQ(CNetInfo::GetIndexFromID(77), 0);
  EXPECT_EQ(CNetInfo::GetVNodeFromID(77), 0);
  CNetInfo::ResetLocalSquadInfo();
  EXPECT_EQ(CNetInfo::GetLocalVNode(), 255);
  EXPECT_EQ(CNetInfo::GetPlayerCount(), 0);
}

// A session of two machines: this one (player 1001, VNode 3, with a remote
// AI aircraft of VNode 9) and a peer (player 1002, VNode 7).
class NetInfoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    CNetInfo::StaticCleanup();
    CNetInfo::ResetLocalSquadInfo();
    // The network has to exist before Start, which replaces the client given here. Setting it up
    // later would leave boot receiving the peer's messages.
    net = std::make_unique<LoopNetwork>(&boot, 128, 1001, "me");
    net->Announce(new CNetPlayer(1002, "peer"));
    CNetInfo::SetLocalAircraftIndex(50, 51, 3);
    CNetInfo::AssignVNode(1002, 7);
    CNetInfo::AddRemoteAIVNode(9);
    // These names differ from those of the network players on purpose, so a test can see which
    // source a name came from.
    CNetInfo::AssignPlane(3, 1, 2, "given");
    CNetInfo::AssignPlane(7, 4, 5, "other");
    info = std::make_unique<CNetInfo>();
    ASSERT_TRUE(info->Init());
    ASSERT_TRUE(info->Start());
    ASSERT_NE(net->GetClient(), &boot);  // Start gave the network its client
  }
  void TearDown() override {
    // The info goes before the network it works with, and the static tables are cleared once
    // neither is left to use them.
    info.reset();
    net.reset();
    CNetInfo::StaticCleanup();
  }
  // Hands the peer's bytes to the network and lets the info take them in.
  void FromPeer(const std::vector<uint8_t>& bytes, uint32_t time = 500) {
    net->Deliver(1002, bytes);
    info->Receive(net.get(), time);
  }

  // Declared first, so it is built before the network and info and destroyed after them.
  LogPlatform platform;
  // Only fills the client argument until Start; it must outlive net, which is built with a pointer
  // to it.
  RecordingClient boot;
  std::unique_ptr<LoopNetwork> net;
  std::unique_ptr<CNetInfo> info;
};

TEST_F(NetInfoSession, NamesComeFromTheNetworkPlayers) {
  // Only VNodes given a plane count as players: 3 and 7 do, the AI aircraft 9 does not.
  EXPECT_EQ(CNetInfo::GetPlayerCount(), 2);
  str name;
  CNetInfo::GetName(7, &name);
  EXPECT_STREQ(name.c_str(), "peer");
  CNetInfo::GetName(3, &name);
  EXPECT_STREQ(name.c_str(), "me");
  CNetInfo::GetName(200, &name);  // absent: the first entry
  EXPECT_STREQ(name.c_str(), "me");
  EXPECT_STREQ(CNetInfo::GetPlayerNameFromVNode(7).c_str(), "peer");
  // VNode 9 has no network player behind it, so this lookup stays empty, whereas GetName falls
  // back to the first entry.
  EXPECT_TRUE(CNetInfo::GetPlayerNameFromVNode(9).empty());
  EXPECT_STREQ(CNetInfo::GetLocalPlayerName().c_str(), "me");
  int squad = 0, plane = 0;
  CNetInfo::GetPlaneAssignment(7, &squad, &plane);
  EXPECT_EQ(squad, 4);
  EXPECT_EQ(plane, 5);
  EXPECT_EQ(CNetInfo::GetVNodeFromIndex(1), 7);
}

TEST_F(NetInfoSession, PacketsCarryOneBlockPerVNode) {
  const uint8_t* list = nullptr;
  ASSERT_EQ(CNetInfo::GetPacketVNodes(&list), 3);
  // The peer's aircraft comes first, then the local one, then the remote AI. Blocks follow this
  // same order, so a packet can only be read together with its list.
  EXPECT_EQ(std::vector<uint8_t>(list, list + 3), Bytes({7, 3, 9}));
  CNetPacket packet;
  const uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
  ASSERT_TRUE(packet.Assemble(0x123456, 2, 3, data, 4));
  // The first four bytes are 0x123456 * 256 + 2, lowest byte first. Then come the count 3, a zero,
  // the VNodes 7, 3 and 9, and one block for each. A block's length byte counts itself: 1 is an
  // empty block and 5 is four bytes of data. The final 0 lies after the blocks.
  EXPECT_EQ(std::vector<uint8_t>(packet.m_data, packet.m_data + 17),
            Bytes({0x02, 0x56, 0x34, 0x12, 3, 0, 7, 3, 9, 1, 5, 0xA1, 0xA2, 0xA3, 0xA4, 1, 0}));
  uint8_t length = 0;
  // Offset 11 is 6 header bytes, 3 list bytes, the empty block of VNode 7 and the length byte of
  // VNode 3's own block.
  EXPECT_EQ(packet.GetBlock(3, &length), packet.m_data + 11);
  EXPECT_EQ(length, 4);
  // An empty block is reported as null, not as a pointer with length 0.
  EXPECT_EQ(packet.GetBlock(7, &length), nullptr);
  // The blocks share 84 bytes: three length bytes and at most 81 of data.
  uint8_t big[84] = {};
  EXPECT_TRUE(packet.Assemble(1, 0, 9, big, 81));
  EXPECT_FALSE(packet.Assemble(1, 0, 9, big, 82));
  // The refused call with 82 bytes must not disturb the packet: the block of 81 from the call
  // before is still there.
  EXPECT_TRUE(packet.GetBlock(9, &length));
  EXPECT_EQ(length, 81);
}

TEST_F(NetInfoSession, ObjectDataOutOfOrderIsDroppedWithALogLine) {
  FromPeer(ObjectData(7, 5, Bytes({1, 2, 3})));
  ASSERT_EQ(info->GetIncomingCount(), 1u);
  CNetPacket* p = info->TakeIncoming();
  EXPECT_EQ(p->m_vnode, 7u);
  // The time given to Receive ends up in the upper three bytes of the stamp, so 500 reads as
  // 128000.
  EXPECT_EQ(Get32(std::vector<uint8_t>(p->m_data, p->m_data + 4), 0), 500u * 256u);
  uint8_t length = 0;
  const uint8_t* block = p->GetBlock(7, &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(block, block + length), Bytes({1, 2, 3}));
  // TakeIncoming passes the packet to the caller, who has to give it back when done.
  info->ReleaseIncoming(p);

  platform.m_lines.clear();
  // Sequence 4 after 5 is late and is dropped.
  FromPeer(ObjectData(7, 4, Bytes({9})));
  EXPECT_EQ(info->GetIncomingCount(), 0u);
  ASSERT_EQ(platform.m_lines.size(), 1u);
  // 3EAh is 1002 in hexadecimal, the player ID of the sender.
  EXPECT_NE(platform.m_lines[0].find("dropping net packet from 3EAh ["), std::string::npos) << platform.m_lines[0];
  // An equal sequence is accepted; only a lower one counts as out of order.
  FromPeer(ObjectData(7, 5, Bytes({9})));
  EXPECT_EQ(info->GetIncomingCount(), 1u);
  // Another VNode keeps its own sequence.
  FromPeer(ObjectData(9, 1, Bytes({9})));
  EXPECT_EQ(info->GetIncomingCount(), 2u);
}

TEST_F(NetInfoSession, ShortLongAndLyingPacketsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> lyingLength = ObjectData(7, 1, Bytes({1, 2, 3}));
  // The header now claims 60 bytes while 3 follow; trusting it would read past the end of the
  // message.
  lyingLength[2] = 60;
  // The length is honest this time, but 90 bytes exceed the 81 that three blocks leave for data.
  std::vector<uint8_t> tooLongForBlocks = ObjectData(7, 1, std::vector<uint8_t>(90, 1));
  // Tables and replies whose values would land in the matrices if read.
  std::vector<uint8_t> cutTable(200, 5);
  cutTable[0] = kNetScoreTable;
  cutTable[1] = 7;
  cutTable[2] = 7;
  cutTable[3] = 3;
  // A table for two VNodes takes 24 + 8 * 2 = 40 bytes. The 4 extra bytes do not make up another
  // VNode's kills and score. The filler 5 would show up as a large number if any of it were
  // stored.
  std::vector<uint8_t> oddTable(24 + 8 * 2 + 4, 5);
  oddTable[0] = kNetScoreTable;
  oddTable[1] = 7;
  oddTable[2] = 7;
  oddTable[3] = 3;
  // One byte short of a full reply of 20.
  std::vector<uint8_t> shortReply(19, 5);
  shortReply[0] = kNetScoreReply;
  shortReply[1] = 3;
  shortReply[2] = 7;
  std::vector<uint8_t> longObject = ObjectData(7, 1, std::vector<uint8_t>(120, 1));
  const Case cases[] = {
      {"empty", {}},
      {"object data header cut", Bytes({150, 7, 0, 0, 1})},
      {"object data longer than it says", lyingLength},
      {"object data past the block room", tooLongForBlocks},
      {"object data past the message", longObject},
      {"object data of an unknown VNode", ObjectData(77, 1, Bytes({1}))},
      {"score reply cut", shortReply},
      {"score table cut in transit", cutTable},
      {"score table of an odd length", oddTable},
      {"score request cut", Bytes({151})},
      {"unknown type", Bytes({154, 1, 2, 3})},
  };
  // Nothing is reset between cases, so a value let in by one of them would also show in those that
  // follow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FromPeer(c.bytes);
    EXPECT_EQ(info->GetIncomingCount(), 0u);
    long kills = 0, score = 0;
    EXPECT_TRUE(CNetInfo::GetScoreFromVNode(7, &kills, &score));
    EXPECT_EQ(kills, 0);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(CNetInfo::GetRemoteKillsFrom(3, 7), 0);
    EXPECT_EQ(CNetInfo::GetRemoteKillsFrom(7, 3), 0);
    str name, text;
    EXPECT_FALSE(CNetInfo::GetNextChatMessage(&name, &text));
  }
  // None of them was taken as a packet, so every free packet is still free.
  int free = 0;
  while (info->DeQFreePacket()) ++free;
  // Draining the pool counts it: a packet taken for a bad message and not returned would make the
  // number too small.
  EXPECT_EQ(free, kNetFreeCount);
}

TEST_F(NetInfoSession, ChatLinesAreCutAndAlwaysEnd) {
  const std::string hundred(100, 'x');
  CNetInfo::SendChatMessage(str(hundred.c_str()));
  ASSERT_EQ(net->m_sent.size(), 1u);
  const std::vector<uint8_t>& sent = net->m_sent[0].bytes;
  // One type byte, 81 characters and the closing zero: the 100 characters are cut so that the zero
  // still fits.
  ASSERT_EQ(sent.size(), 83u);
  EXPECT_EQ(sent[0], kNetChatLine);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data() + 1)), std::string(81, 'x'));
  EXPECT_EQ(sent[82], 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // One type byte and 109 characters without a zero. The receiver keeps 82 of them and must supply
  // the end itself.
  std::vector<uint8_t> unterminated(110, 'y');
  unterminated[0] = kNetChatLine;
  // The two letters after the zero have to be ignored, although they are within the message.
  std::vector<uint8_t> hello = Bytes({155, 'h', 'e', 'l', 'l', 'o', 0, 'z', 'z'});
  const Case cases[] = {
      {"ended by its zero", hello, "hello"},
      {"no zero in 110 bytes", unterminated, std::string(82, 'y')},
      {"no text", Bytes({155}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FromPeer(c.bytes);
    str name = "unset", text;
    ASSERT_TRUE(CNetInfo::GetNextChatMessage(&name, &text));
    EXPECT_STREQ(name.c_str(), "peer");
    EXPECT_EQ(std::string(text.c_str()), c.text);
    EXPECT_FALSE(CNetInfo::GetNextChatMessage(&name, &text));
  }
}

TEST_F(NetInfoSession, MessagesOfTheLocalPlayerAreSkipped) {
  // Calls Deliver directly because FromPeer uses the peer's ID. The line is valid chat, so the
  // sender alone decides that it is skipped.
  net->Deliver(1001, Bytes({155, 'm', 'e', 0}));
  info->Receive(net.get(), 10);
  str name, text;
  EXPECT_FALSE(CNetInfo::GetNextChatMessage(&name, &text));
}

TEST_F(NetInfoSession, ALostSessionAndTheLeavingLineAreChat) {
  SMSG_GENERIC lost{kNetMsgSessionLost};
  // No Receive follows: the chat line is there as soon as the network reports the loss. With no
  // sending player, it carries the local player's name.
  net->ProcessMessage(nullptr, &lost, sizeof lost);
  str name, text;
  ASSERT_TRUE(CNetInfo::GetNextChatMessage(&name, &text));
  EXPECT_STREQ(name.c_str(), "me");
  EXPECT_LE(text.length(), 82);
  CNetInfo::SendLeavingMessage();
  ASSERT_EQ(net->m_sent.size(), 1u);
  EXPECT_EQ(net->m_sent[0].bytes[0], kNetChatLine);
  // The same size as a chat line cut to its limit.
  EXPECT_EQ(net->m_sent[0].bytes.size(), 83u);
}

// Puts both VNodes into the digits, so swapped arguments show: VNodes 3 and 7 give 37 kills and
// score 307, while 7 and 3 would give 73 and 703.
void PeerScores(void*, unsigned char a, unsigned char b, long* kills, long* score) {
  *kills = a * 10 + b;
  *score = a * 100 + b;
}

TEST_F(NetInfoSession, ScoreRequestsAreAnsweredWithRepliesAndATable) {
  CNetInfo::SetScoreCallback(PeerScores, nullptr);
  FromPeer(Bytes({kNetScoreRequest, 7}));
  // One request brings two messages, the reply first and then the table.
  ASSERT_EQ(net->m_sent.size(), 2u);
  const std::vector<uint8_t>& reply = net->m_sent[0].bytes;
  // Addressed to the player who asked; 0 would mean everyone.
  EXPECT_EQ(net->m_sent[0].to, 1002u);
  ASSERT_EQ(reply.size(), 20u);
  EXPECT_EQ(reply[0], kNetScoreReply);
  EXPECT_EQ(reply[1], 7);
  EXPECT_EQ(reply[2], 3);
  EXPECT_EQ(Get32(reply, 4), 37u);
  EXPECT_EQ(Get32(reply, 8), 307u);
  // Totals: the row of VNode 3 holds 3 against itself and 3 against 7.
  EXPECT_EQ(Get32(reply, 12), 33u + 37u);
  EXPECT_EQ(Get32(reply, 16), 303u + 307u);
  const std::vector<uint8_t>& table = net->m_sent[1].bytes;
  // A fixed part of 24 bytes, then 4 bytes of kills for each of the two VNodes, followed by 4
  // bytes of score for each.
  ASSERT_EQ(table.size(), 24u + 8u * 2u);
  EXPECT_EQ(table[0], kNetScoreTable);
  // Byte 1 names the aircraft whose row this is; the VNodes from byte 2 on name the columns, in
  // the order the values follow.
  EXPECT_EQ(table[1], 3);
  EXPECT_EQ(table[2], 3);
  EXPECT_EQ(table[3], 7);
  EXPECT_EQ(Get32(table, 24), 33u);
  EXPECT_EQ(Get32(table, 28), 37u);
  EXPECT_EQ(Get32(table, 32), 303u);
  EXPECT_EQ(Get32(table, 36), 307u);
  long kills = 0, score = 0;
  ASSERT_TRUE(CNetInfo::GetScoreFromVNode(3, &kills, &score));
  EXPECT_EQ(kills, 37);  // the self entry is not counted
  // The score does include the self entry, 303 + 307, unlike the kills above.
  EXPECT_EQ(score, 610);
  // A second request within ten seconds gets the reply only.
  net->m_sent.clear();
  FromPeer(Bytes({kNetScoreRequest, 7}));
  // Both requests arrive at time 500, so the ten seconds cannot have passed.
  EXPECT_EQ(net->m_sent.size(), 1u);
}

TEST_F(NetInfoSession, RepliesAndTablesFromThePeerFillTheMatrices) {
  // The first two numbers go into the entry of VNode 3 against 7; the last two are the totals of
  // VNode 7.
  FromPeer(ScoreReply(3, 7, {2, 250, 6, 900}));
  EXPECT_EQ(CNetInfo::GetRemoteKillsFrom(3, 7), 2);
  EXPECT_EQ(CNetInfo::GetRemoteScoreFrom(3, 7), 250);
  long kills = 0, score = 0;
  ASSERT_TRUE(CNetInfo::GetScoreFromVNode(7, &kills, &score));
  EXPECT_EQ(kills, 6);
  EXPECT_EQ(score, 900);

  std::vector<uint8_t> table(24 + 8 * 2, 0);
  table[0] = kNetScoreTable;
  table[1] = 7;
  // Columns 7 and 3, so the kills 11 and 12 and the scores 1100 and 1200 belong to them in that
  // order.
  table[2] = 7;
  table[3] = 3;
  Put32(table, 24, 11);
  Put32(table, 28, 12);
  Put32(table, 32, 1100);
  Put32(table, 36, 1200);
  FromPeer(table);
  EXPECT_EQ(CNetInfo::GetRemoteKillsFrom(7, 7), 11);
  EXPECT_EQ(CNetInfo::GetRemoteKillsFrom(7, 3), 12);
  EXPECT_EQ(CNetInfo::GetRemoteScoreFrom(7, 3), 1200);
  ASSERT_TRUE(CNetInfo::GetScoreFromVNode(7, &kills, &score));
  // The total of 6 still stands from the reply, while the table has set the self entry to 11.
  // Subtracting it gives -5, and the result is not held at zero.
  EXPECT_EQ(kills, 6 - 11);
}

TEST_F(NetInfoSession, OutgoingDataIsSentInOrderAndKeptWhenTheSendFails) {
  const uint8_t first[2] = {0x10, 1}, second[2] = {0x20, 2}, third[2] = {0x10, 3};
  ASSERT_TRUE(info->QueueOutgoing(3, 2, first, false));
  ASSERT_TRUE(info->QueueOutgoing(3, 2, second, false));
  // With the last argument true, the queued data starting with the same byte, 0x10, gives way. The
  // new data joins at the end, so 0x20 is now sent first.
  ASSERT_TRUE(info->QueueOutgoing(3, 2, third, true));  // replaces the first
  EXPECT_EQ(info->GetOutgoingCount(), 2u);
  const uint8_t tooBig[90] = {};
  EXPECT_FALSE(info->QueueOutgoing(3, 90, tooBig, false));
  EXPECT_EQ(info->GetOutgoingCount(), 2u);

  net->m_sendAnswer = false;
  info->Send(net.get(), 1);
  // A refused send must leave both entries queued for the next call.
  EXPECT_EQ(info->GetOutgoingCount(), 2u);
  net->m_sendAnswer = true;
  // The loopback network records a message before it refuses it, so the failed attempts have to be
  // cleared away first.
  net->m_sent.clear();
  info->Send(net.get(), 1000);
  EXPECT_EQ(info->GetOutgoingCount(), 0u);
  ASSERT_GE(net->m_sent.size(), 2u);
  const std::vector<uint8_t>& a = net->m_sent[0].bytes;
  const std::vector<uint8_t>& b = net->m_sent[1].bytes;
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 3), Bytes({kNetObjectData, 3, 2}));
  EXPECT_EQ(std::vector<uint8_t>(a.begin() + 8, a.end()), Bytes({0x20, 2}));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.end()), Bytes({0x10, 3}));
  // Sequences must rise in sending order, because the receiver drops a lower one.
  EXPECT_LT(Get32(a, 4), Get32(b, 4));
  // The score interval passed: a score request for the local aircraft.
  ASSERT_EQ(net->m_sent.size(), 3u);
  EXPECT_EQ(net->m_sent[2].bytes, Bytes({kNetScoreRequest, 3}));
  EXPECT_GT(net->m_flushes, 0);
}

TEST_F(NetInfoSession, NoFreeRawMessageDropsTheMessage) {
  std::vector<CNetRawMessage*> taken;
  while (CNetRawMessage* m = info->DeQFreeRawMessage()) taken.push_back(m);
  // Holding every raw message leaves the pool empty for the delivery below.
  EXPECT_EQ(taken.size(), size_t(kNetFreeCount));
  FromPeer(Bytes({155, 'a', 0}));
  str name, text;
  EXPECT_FALSE(CNetInfo::GetNextChatMessage(&name, &text));
}

}  // namespace

// A session whose packet list names VNode 1 three times: the local aircraft,
// the first local AI aircraft (numbered from 1 whatever the local VNode) and
// a remote AI aircraft all have it.
class NetInfoRepeatedVNode : public NetInfoSession {
 protected:
  // Takes the place of the base setup instead of extending it, but fills the same members, so the
  // inherited TearDown still fits.
  void SetUp() override {
    CNetInfo::StaticCleanup();
    CNetInfo::ResetLocalSquadInfo();
    net = std::make_unique<LoopNetwork>(&boot, 128, 1001, "me");
    net->Announce(new CNetPlayer(1002, "peer"));
    CNetInfo::SetLocalAircraftIndex(50, 51, 1);
    // Local AI numbering starts at 1 without looking at the local VNode, which is how the first
    // repeat comes about.
    ASSERT_EQ(CNetInfo::AddAIAircraftIndex(60, 61), 1);
    CNetInfo::AssignVNode(1002, 7);
    CNetInfo::AddRemoteAIVNode(1);
    info = std::make_unique<CNetInfo>();
    ASSERT_TRUE(info->Init());
    ASSERT_TRUE(info->Start());
    const uint8_t* list = nullptr;
    ASSERT_EQ(CNetInfo::GetPacketVNodes(&list), 4);
    ASSERT_EQ(std::vector<uint8_t>(list, list + 4), Bytes({7, 1, 1, 1}));
  }
  // The packet data as it must be: the list, the data in VNode 1's first
  // block, every other block empty, nothing after the blocks.
  static std::vector<uint8_t> Expected(const std::vector<uint8_t>& data) {
    // A zero stamp, the count 4, a zero, the four VNodes, the empty block of VNode 7, then the
    // length byte of the first VNode 1 block. For 80 bytes of data that length is 81.
    std::vector<uint8_t> v = Bytes({0, 0, 0, 0, 4, 0, 7, 1, 1, 1, 1, int(data.size() + 1)});
    v.insert(v.end(), data.begin(), data.end());
    v.push_back(1);
    v.push_back(1);
    // Zero padding makes the comparison cover the whole packet, so stray bytes after the blocks
    // are caught.
    v.resize(kNetPacketData, 0);
    return v;
  }
};

TEST_F(NetInfoRepeatedVNode, ThePeersDataIsWrittenOnceIntoTheFirstBlock) {
  std::vector<uint8_t> data(80);
  // Rising values from 0x40 make a shifted or repeated copy visible.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
  // Time 0 gives the zero stamp that Expected starts with.
  FromPeer(ObjectData(1, 1, data), 0);
  ASSERT_EQ(info->GetIncomingCount(), 1u);
  CNetPacket* p = info->TakeIncoming();
  // The blocks take 1 + 81 + 1 + 1 = 84 bytes, exactly the room there is. Writing the data for
  // each VNode 1 would need 1 + 3 * 81 = 244.
  EXPECT_EQ(std::vector<uint8_t>(p->m_data, p->m_data + kNetPacketData), Expected(data));
  EXPECT_EQ(p->m_spare, 0u);
  uint8_t length = 0;
  const uint8_t* block = p->GetBlock(1, &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(block, block + length), data);
  info->ReleaseIncoming(p);
  // One byte more than the room left by the four length bytes is refused.
  FromPeer(ObjectData(1, 2, std::vector<uint8_t>(81, 1)), 0);
  EXPECT_EQ(info->GetIncomingCount(), 0u);
}

TEST_F(NetInfoRepeatedVNode, QueuedDataIsWrittenOnceAndSentWhole) {
  // Different fills show which entry was sent first.
  std::vector<uint8_t> a(80, 0xA5), b(80, 0x5B);
  ASSERT_TRUE(info->QueueOutgoing(1, 80, a.data(), false));
  ASSERT_TRUE(info->QueueOutgoing(1, 80, b.data(), false));
  // Four length bytes leave 84 - 4 = 80 for data, so the limit is checked when queueing, not when
  // sending.
  EXPECT_FALSE(info->QueueOutgoing(1, 81, a.data(), false));
  CNetPacket local;
  ASSERT_TRUE(local.Assemble(0, 0, 1, a.data(), 80));
  EXPECT_EQ(std::vector<uint8_t>(local.m_data, local.m_data + kNetPacketData), Expected(a));
  EXPECT_EQ(local.m_spare, 0u);
  info->Send(net.get(), 1);
  ASSERT_GE(net->m_sent.size(), 2u);
  // The data starts after the 8-byte header; comparing up to the end also catches a message that
  // is too long.
  EXPECT_EQ(std::vector<uint8_t>(net->m_sent[0].bytes.begin() + 8, net->m_sent[0].bytes.end()), a);
  EXPECT_EQ(std::vector<uint8_t>(net->m_sent[1].bytes.begin() + 8, net->m_sent[1].bytes.end()), b);
}
