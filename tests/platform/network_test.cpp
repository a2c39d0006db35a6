// The session layer over a loopback transport: session variables and their
// changed flags, message dispatch, the player, group, session and server
// tables, and the empty transport family of the shipped system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/network.h"
#include "tests/platform/loopnet.h"

namespace {

// Narrows each int to one byte, so a list can hold values such as 0xFF without a cast.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

// Two joined networks with ids 1001 and 1002 and 64-byte buffers. What one side sends waits until
// the other side's PumpMessages runs, so a test can look at the receiver both before and after
// delivery.
class NetworkPair : public ::testing::Test {
 protected:
  void SetUp() override {
    a = std::make_unique<LoopNetwork>(&clientA, 64, 1001, "alpha");
    b = std::make_unique<LoopNetwork>(&clientB, 64, 1002, "bravo");
    LoopNetwork::Join(*a, *b);
  }
  // The clients are declared before the networks, so they are destroyed after them; each network
  // holds a pointer to its client for its whole life.
  RecordingClient clientA, clientB;
  std::unique_ptr<LoopNetwork> a, b;
};

// The factory hands back null and registers no default network, and destroying a null network
// leaves the default null as well.
TEST(NetworkFactory, TheShippedTransportIsNeverMade) {
  RecordingClient client;
  EXPECT_EQ(CTnetNetworkConstuct(1234, "localhost", &client), nullptr);
  EXPECT_EQ(CNetwork::GetDefault(), nullptr);
  CTnetNetworkDestroy(nullptr);
  EXPECT_EQ(CNetwork::GetDefault(), nullptr);
}

TEST(NetworkFactory, TheLastNetworkMadeIsTheDefaultUntilItGoes) {
  RecordingClient client;
  {
    // The inner scope ends this network's life before the last check, which shows that its
    // destruction withdraws it as the default.
    LoopNetwork first(&client, 32, 1, "one");
    EXPECT_EQ(CNetwork::GetDefault(), &first);
  }
  EXPECT_EQ(CNetwork::GetDefault(), nullptr);
}

TEST_F(NetworkPair, ASessionVariableReachesThePeerWithItsChangedFlag) {
  // A longer value first leaves its bytes in the send buffer.
  const uint8_t longer[9] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_TRUE(a->SetSessionVariable(0x0100, longer, 9));
  const uint8_t value[5] = {10, 20, 30, 40, 50};
  ASSERT_TRUE(a->SetSessionVariable(0x0203, value, 5));
  ASSERT_EQ(a->m_sent.size(), 2u);
  const LoopNetwork::Sent& sent = a->m_sent[1];
  EXPECT_EQ(sent.to, 0u);
  EXPECT_EQ(sent.flags, 2u);
  // The layout is a two-byte type 7, a two-byte length 5, the id 0x0203 with its low byte first,
  // the five value bytes and a closing zero, 12 bytes in all. The longer message left 0xEE where
  // that zero belongs, so the zero has to be written each time.
  EXPECT_EQ(sent.bytes, Bytes({7, 0, 5, 0, 0x03, 0x02, 10, 20, 30, 40, 50, 0}));
  // The sender stores its own value without marking it changed.
  EXPECT_FALSE(a->IsVariableChanged(0x0203));

  // Nothing has been pumped yet, so the receiver can't know of the change.
  EXPECT_FALSE(b->IsVariableChanged(0x0203));
  b->PumpMessages();
  EXPECT_TRUE(b->IsVariableChanged(0x0203));
  // The neighbouring ids stay unflagged: a change marks exactly one variable.
  EXPECT_FALSE(b->IsVariableChanged(0x0202));
  EXPECT_FALSE(b->IsVariableChanged(0x0204));
  uint8_t out[8] = {};
  EXPECT_EQ(b->GetSessionVariable(0x0203, out, sizeof out), 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), Bytes({10, 20, 30, 40, 50, 0}));
  // Reading the value cleared the flag that was still set before GetSessionVariable.
  EXPECT_FALSE(b->IsVariableChanged(0x0203));
}

TEST_F(NetworkPair, ReadingIntoASmallerBufferCopiesOnlyThatMuch) {
  const uint8_t value[5] = {1, 2, 3, 4, 5};
  a->SetSessionVariable(9, value, 5);
  b->PumpMessages();
  // The 0xEE filling shows that bytes beyond the requested three are left alone.
  uint8_t out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The result is the number of bytes copied, 3, and not the stored size of 5.
  EXPECT_EQ(b->GetSessionVariable(9, out, 3), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), Bytes({1, 2, 3, 0xEE, 0xEE}));
  // A later change by the peer sets the flag again; a new size replaces
  // the value.
  const uint8_t shorter[2] = {7, 8};
  a->SetSessionVariable(9, shorter, 2);
  b->PumpMessages();
  EXPECT_TRUE(b->IsVariableChanged(9));
  // The buffer has room for 5, but the stored value is now 2 bytes long, so nothing remains of the
  // older, longer one.
  EXPECT_EQ(b->GetSessionVariable(9, out, 5), 2);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
  EXPECT_FALSE(b->IsVariableChanged(9));
  // An id that was never set reads as zero bytes.
  EXPECT_EQ(b->GetSessionVariable(10, out, 5), 0);
}

TEST_F(NetworkPair, SessionVariablesThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    uint16_t id;
    uint8_t size;
    bool taken;
  };
  // The message is size + 7 bytes and must fit the 64-byte buffer.
  const Case cases[] = {
      {"largest that fits", 1, 57, true},   {"one byte over", 2, 58, false},
      {"far over", 3, 255, false},          {"last flagged id", 1023, 4, true},
      {"id without a flag", 1024, 4, false}, {"empty value", 5, 0, true},
  };
  uint8_t value[255];
  // The bytes run from 1 to 255, so none of them is zero.
  for (int i = 0; i < 255; ++i) value[i] = uint8_t(i + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the record makes m_sent[0] the message of this very case, and makes a count of 0
    // mean that a refused variable sent nothing.
    a->m_sent.clear();
    EXPECT_EQ(a->SetSessionVariable(c.id, value, c.size) != 0, c.taken);
    EXPECT_EQ(a->m_sent.size(), c.taken ? 1u : 0u);
    uint8_t out[255];
    // A refused variable must not be stored locally either. For the empty value this reads 0 as
    // well, so there only the return value and the sent message tell acceptance from refusal.
    EXPECT_EQ(a->GetSessionVariable(c.id, out, 255), c.taken ? c.size : 0);
    if (c.taken) {
      EXPECT_EQ(a->m_sent[0].bytes.size(), size_t(c.size) + 7);
    }
  }
}

TEST_F(NetworkPair, ShortOrLyingVariableMessagesAreIgnored) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The first two cases end inside the six-byte header. The third claims 5 value bytes but brings
  // 3. The last two are long enough, but their ids, 0x0400 = 1024 and 0xFFFF, lie beyond the last
  // flagged id 1023.
  const Case cases[] = {
      {"type only", Bytes({7, 0})},
      {"header cut", Bytes({7, 0, 1, 0, 4})},
      {"length past the bytes", Bytes({7, 0, 5, 0, 4, 0, 1, 2, 3})},
      {"id past the flags", Bytes({7, 0, 1, 0, 0x00, 0x04, 9, 0})},
      {"largest id", Bytes({7, 0, 1, 0, 0xFF, 0xFF, 9, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deliver hands the raw bytes to the receiver as if they came from 1001, which allows messages
    // that SetSessionVariable would not build.
    b->Deliver(1001, c.bytes);
    uint8_t out[8] = {};
    EXPECT_EQ(b->GetSessionVariable(4, out, 8), 0);
    EXPECT_EQ(b->GetSessionVariable(1024, out, 8), 0);
    EXPECT_EQ(b->GetSessionVariable(0xFFFF, out, 8), 0);
    EXPECT_FALSE(b->IsVariableChanged(4));
  }
  // A message that is exactly as long as its header and value is taken.
  b->Deliver(1001, Bytes({7, 0, 2, 0, 4, 0, 5, 6}));
  uint8_t out[2] = {};
  EXPECT_EQ(b->GetSessionVariable(4, out, 2), 2);
  EXPECT_EQ(out[1], 6);
}

TEST_F(NetworkPair, UserMessagesGoToTheClientFirst) {
  const uint8_t data[3] = {155, 'h', 'i'};
  // A null target reaches the peer, and the sender's own client does not hear the message.
  ASSERT_TRUE(a->Send(nullptr, data, 3, 0));
  b->PumpMessages();
  ASSERT_EQ(clientB.m_user.size(), 1u);
  EXPECT_EQ(clientB.m_user[0], Bytes({155, 'h', 'i'}));
  EXPECT_EQ(clientB.m_from.back(), 1001u);
  EXPECT_TRUE(clientA.m_user.empty());
}

TEST_F(NetworkPair, AConsumedMessageIsNotHandledByTheNetwork) {
  // While m_consume names this message type, the client claims the message: Announce returns true
  // and the player is not filed. With -1 the same object is announced again and the network files
  // it.
  clientB.m_consume = kNetMsgPlayerJoined;
  CNetPlayer* extra = new CNetPlayer(1003, "charlie");
  EXPECT_TRUE(b->Announce(extra));
  EXPECT_EQ(b->FindPlayer(1003), nullptr);
  clientB.m_consume = -1;
  EXPECT_FALSE(b->Announce(extra));
  EXPECT_EQ(b->FindPlayer(1003), extra);
}

// With no client the message counts as not consumed, yet the network's own handling is skipped
// too. The player is never filed, so the test has to delete it.
TEST(NetworkTables, WithoutAClientNothingIsHandled) {
  LoopNetwork n(nullptr, 32, 1, "one");
  CNetPlayer* p = new CNetPlayer(2, "two");
  EXPECT_FALSE(n.Announce(p));
  EXPECT_EQ(n.FindPlayer(2), nullptr);
  delete p;
}

// Each step is a message or a call; after it the tables hold the players
// and groups listed.
TEST(NetworkTables, PlayersAndGroupsFollowTheMessages) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  CNetPlayer* p2 = new CNetPlayer(2, "two");
  CNetPlayer* p3 = new CNetPlayer(3, "three");
  // Shares id 2 with p2 but is another object. It is refused, so it stays with the test, which
  // deletes it at the end.
  CNetPlayer* twin = new CNetPlayer(2, "impostor");
  CNetGroup* g7 = new CNetGroup(7);
  CNetGroup* g8 = new CNetGroup(8);
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<uint32_t> players;
    std::vector<uint32_t> groups;
  };
  // The steps share one network and run in order, so each expected list builds on the steps before
  // it. A step moved or removed changes what the later ones must expect.
  const std::vector<Step> steps = {
      {"start", [] {}, {100}, {}},
      {"two joins", [&] { n.Announce(p2); }, {2, 100}, {}},
      {"three joins", [&] { n.Announce(p3); }, {2, 3, 100}, {}},
      {"a second two is refused", [&] { n.Announce(twin); }, {2, 3, 100}, {}},
      {"two joins again", [&] { n.Announce(p2); }, {2, 3, 100}, {}},
      {"group 7", [&] { n.Object(kNetMsgGroupCreated, g7); }, {2, 3, 100}, {7}},
      {"group 8", [&] { n.Object(kNetMsgGroupCreated, g8); }, {2, 3, 100}, {7, 8}},
      {"group 7 again", [&] { n.Object(kNetMsgGroupCreated, g7); }, {2, 3, 100}, {7, 8}},
      {"group 7 goes", [&] { n.Object(kNetMsgGroupDestroyed, g7); }, {2, 3, 100}, {8}},
      {"three leaves", [&] { n.Object(kNetMsgPlayerLeft, p3); }, {2, 100}, {8}},
      {"unknown player destroyed", [&] { n.DestroyPlayer(55); }, {2, 100}, {8}},
      {"unknown group destroyed", [&] { n.DestroyGroup(55); }, {2, 100}, {8}},
      {"group 8 destroyed", [&] { n.DestroyGroup(8); }, {2, 100}, {}},
      {"the local player destroyed", [&] { n.DestroyPlayer(100); }, {2}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    // Every id is looked up in both tables, so a group filed among the players, or the reverse,
    // would show. 55 is never filed.
    for (uint32_t id : {2u, 3u, 7u, 8u, 55u, 100u}) {
      const bool player = std::find(s.players.begin(), s.players.end(), id) != s.players.end();
      const bool group = std::find(s.groups.begin(), s.groups.end(), id) != s.groups.end();
      EXPECT_EQ(n.FindPlayer(id) != nullptr, player) << "player " << id;
      EXPECT_EQ(n.FindGroup(id) != nullptr, group) << "group " << id;
    }
    // The counts catch what the lookups can't, such as p2 being filed twice after it joins again.
    EXPECT_EQ(n.GetPlayerCount(), s.players.size());
    EXPECT_EQ(n.GetGroupCount(), s.groups.size());
  }
  // The pointer comparison shows that the first player with id 2 was kept, not the twin.
  EXPECT_EQ(n.FindPlayer(2), p2);
  // Destroying player 100 also clears the local player pointer, so no caller is left with a stale
  // one.
  EXPECT_EQ(n.GetLocalPlayer(), nullptr);
  delete twin;
}

// Once a leaving or destroyed message has been handled, its object pointer is null, so later code
// can't reach an object that has left the tables.
TEST(NetworkTables, ALeavingMessageLosesItsObject) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  n.Announce(new CNetPlayer(2, "two"));
  n.Object(kNetMsgPlayerLeft, n.FindPlayer(2));
  EXPECT_EQ(n.m_lastObject, nullptr);
  CNetGroup* g = new CNetGroup(4);
  n.Object(kNetMsgGroupCreated, g);
  n.Object(kNetMsgGroupDestroyed, g);
  EXPECT_EQ(n.m_lastObject, nullptr);
  EXPECT_EQ(n.FindGroup(4), nullptr);
}

TEST(NetworkTables, ClosingTheSessionEmptiesPlayersAndGroups) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  n.Announce(new CNetPlayer(2, "two"));
  n.Object(kNetMsgGroupCreated, new CNetGroup(9));
  n.SetInSession(true);
  n.CloseSession();
  EXPECT_EQ(n.GetPlayerCount(), 0u);
  EXPECT_EQ(n.GetGroupCount(), 0u);
  EXPECT_EQ(n.GetLocalPlayer(), nullptr);
  EXPECT_FALSE(n.IsInSession());
  // The local player can be filed again only when one is set.
  EXPECT_EQ(n.CreateLocalPlayer("me", nullptr), nullptr);
}

TEST(NetworkTables, SessionsAreFiledByTheirGuid) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  uint8_t guid[16] = {1, 2, 3};
  CNetSession* first = new CNetSession(guid, "first");
  // The name differs but the 16 bytes are equal, so AddSession keeps the first entry and this one
  // remains the test's to delete.
  CNetSession* same = new CNetSession(guid, "same guid");
  n.Object(kNetMsgSessionAdded, first);
  n.AddSession(same);
  EXPECT_EQ(n.GetSessionCount(), 1u);
  EXPECT_EQ(n.FindSession(guid), first);
  EXPECT_STREQ(n.FindSession(guid)->GetName().c_str(), "first");
  delete same;

  // Differs from the first guid only in its third byte, which is enough to make a separate
  // session.
  uint8_t other[16] = {1, 2, 4};
  CNetSession* second = new CNetSession(other, "second");
  n.AddSession(second);
  // The argument is the session to keep: the others go and this one stays listed.
  n.ClearSessions(second);
  EXPECT_EQ(n.GetSessionCount(), 1u);
  EXPECT_EQ(n.FindSession(guid), nullptr);
  EXPECT_EQ(n.FindSession(other), second);
  n.Object(kNetMsgSessionRemoved, second);
  EXPECT_EQ(n.GetSessionCount(), 0u);
}

TEST(NetworkTables, ServersByName) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  n.Object(kNetMsgServerAdded, new CNetServer("north"));
  CNetServer* south = new CNetServer("south");
  n.AddServer(south);
  n.AddServer(south);  // listed once only
  // A null server is passed over without disturbing the list.
  n.AddServer(nullptr);
  EXPECT_TRUE(n.HasServer("north"));
  EXPECT_FALSE(n.HasServer("west"));
  EXPECT_FALSE(n.HasServer(nullptr));
  EXPECT_EQ(n.FindServer("south"), south);
  // This probe was never added and lives on the stack. The removal message matches by name, so it
  // takes out the listed "north" object instead.
  CNetServer probe("north");
  n.Object(kNetMsgServerRemoved, &probe);
  EXPECT_FALSE(n.HasServer("north"));
  n.RemoveServer("nowhere");
  EXPECT_TRUE(n.HasServer("south"));
  // Closing the transport also empties the server list.
  EXPECT_TRUE(n.CloseTransport());
  EXPECT_FALSE(n.HasServer("south"));
}

TEST(NetworkTables, TheTransportIsKeptWhileInSession) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  CNetTransport* listed = new CNetTransport("listed");
  CNetTransport chosen("chosen");
  n.AddTransport(listed);
  // Null asks for a listed transport, and here there is just one. An explicit choice, as below,
  // need not be in the list.
  EXPECT_TRUE(n.SetTransport(nullptr, nullptr));
  EXPECT_EQ(n.GetTransport(), listed);
  EXPECT_TRUE(n.SetTransport(&chosen, nullptr));
  EXPECT_EQ(n.GetTransport(), &chosen);
  n.SetInSession(true);
  // In a session the change is refused and the chosen transport stays in place.
  EXPECT_FALSE(n.SetTransport(nullptr, nullptr));
  EXPECT_EQ(n.GetTransport(), &chosen);
  // With a null session, the answer follows whether the network is already in a session: true
  // here, false once the flag is cleared.
  EXPECT_TRUE(n.JoinSession(nullptr, "me", nullptr));
  n.SetInSession(false);
  EXPECT_FALSE(n.JoinSession(nullptr, "me", nullptr));
  n.CloseTransport();
  EXPECT_EQ(n.GetTransport(), nullptr);
  n.ClearTransports();
  // With an empty list the call still succeeds, so callers must check GetTransport for null rather
  // than rely on the result.
  EXPECT_TRUE(n.SetTransport(nullptr, nullptr));
  EXPECT_EQ(n.GetTransport(), nullptr);
}

TEST(NetworkTables, TheBaseAnswersOfTheOperations) {
  RecordingClient client;
  LoopNetwork n(&client, 32, 100, "me");
  CNetwork& base = n;
  // The qualified name bypasses virtual dispatch, so the base class body runs even where
  // LoopNetwork overrides it.
  EXPECT_TRUE(base.CNetwork::WatchForSessions());
  EXPECT_TRUE(base.CNetwork::StopWatchingForSessions());
  EXPECT_TRUE(base.CNetwork::WatchForServers());
  EXPECT_TRUE(base.CNetwork::StopWatchingForServers());
  EXPECT_EQ(base.CNetwork::CreateGroup("g"), nullptr);
  EXPECT_FALSE(base.CNetwork::CreateSession("s", 4, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(base.CNetwork::JoinServer(nullptr));
  EXPECT_FALSE(base.CNetwork::AddGroupMember(nullptr, nullptr));
  EXPECT_FALSE(base.CNetwork::RemoveGroupMember(nullptr, nullptr));
  EXPECT_FALSE(base.CNetwork::Send(nullptr, "x", 1, 0));
  EXPECT_FALSE(base.CNetwork::SendEx(nullptr, "x", 1, 0));
  EXPECT_EQ(base.CNetwork::GetConnectInfo(), nullptr);
  str name;
  EXPECT_FALSE(base.CNetwork::GetSessionName(nullptr, name));
  // No new player is made: the base returns the local player that is already set.
  EXPECT_EQ(base.CNetwork::CreateLocalPlayer("me", nullptr), n.GetLocalPlayer());
  struct Call : CNetCall {
    unsigned char Invoke() override { return 42; }
  } call;
  // ForwardCall returns what Invoke returns, and 0 when there is no call to make.
  EXPECT_EQ(base.ForwardCall(&call), 42);
  EXPECT_EQ(base.ForwardCall(nullptr), 0);
  // A session variable goes out through the transport's send.
  const uint8_t v = 1;
  EXPECT_TRUE(base.CNetwork::SetSessionVariable(3, &v, 1));
  EXPECT_EQ(n.m_sent.size(), 1u);
}

TEST(NetworkGuid, FormatsEachByteAsABlankAndTwoPaddedHexPlaces) {
  struct Case {
    std::vector<uint8_t> guid;
    std::string text;
  };
  // Padding is a blank, not a zero: 0x05 gives a separating blank, a padding blank and "5".
  const Case cases[] = {
      {Bytes({0x05}), "  5"},
      {Bytes({0xAB, 0x10}), " ab 10"},
      {Bytes({0x00, 0xFF, 0x0F}), "  0 ff  f"},
  };
  for (const Case& c : cases) {
    uint8_t guid[16] = {};
    // Only the leading bytes are given; the rest stay zero and each formats as two blanks and "0".
    std::memcpy(guid, c.guid.data(), c.guid.size());
    CNetSession s(guid, "s");
    const str text = s.GetGUIDstr();
    // 16 bytes at three characters each make 48.
    ASSERT_EQ(text.length(), 48);
    std::string expected = c.text;
    while (expected.size() < 48) expected += "  0";
    EXPECT_EQ(std::string(text.c_str()), expected);
  }
  uint8_t all[16];
  // Bytes 0xF0 to 0xFF fill both places everywhere and show that the digits are lower case.
  for (int i = 0; i < 16; ++i) all[i] = uint8_t(0xF0 + i);
  EXPECT_EQ(std::string(CNetSession(all, "x").GetGUIDstr().c_str()),
            " f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff");
}

}  // namespace
