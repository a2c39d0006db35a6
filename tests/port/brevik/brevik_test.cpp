/*
 * Checks zero-filled allocation and the routing of window messages to registered callbacks. A
 * context is registered under a window with a callback, and dispatching to that window calls back
 * each context still registered. Record logs what arrives in a Seen, and can unregister another
 * context in mid-delivery.
 */
#include "port/brevik/brevik.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
  std::vector<UINT> messages;
  HWND drop_other = 0;  // unregister this window's other context on delivery
  void* other = nullptr;
};

int Record(HWND window, UINT message, WPARAM, LPARAM, void* context) {
  auto* s = static_cast<Seen*>(context);
  s->messages.push_back(message);
  if (s->drop_other) BrevikUnregister(s->drop_other, s->other);
  (void)window;
  return 1;
}

}  // namespace

TEST(Brevik, BlocksAreZeroFilled) {
  auto* p = static_cast<unsigned char*>(BrevikMemAlloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  BrevikMemFree(p);
  BrevikMemFree(nullptr);
}

TEST(Brevik, RoutesMessagesToRegisteredContexts) {
  Seen a, b;
  // Registering returns 0 on success; window 0, a null callback and a repeated pair are refused
  // with 1.
  EXPECT_EQ(BrevikRegister(0, &a, Record), 1);
  EXPECT_EQ(BrevikRegister(7, &a, nullptr), 1);
  ASSERT_EQ(BrevikRegister(7, &a, Record), 0);
  EXPECT_EQ(BrevikRegister(7, &a, Record), 1);  // already there
  ASSERT_EQ(BrevikRegister(7, &b, Record), 0);
  EXPECT_EQ(BrevikDispatch(7, 0x10, 0, 0), 2);
  EXPECT_EQ(BrevikDispatch(8, 0x10, 0, 0), 0);
  EXPECT_EQ(BrevikUnregister(7, &a), 0);
  EXPECT_EQ(BrevikUnregister(7, &a), 1);
  EXPECT_EQ(BrevikDispatch(7, 0x11, 0, 0), 1);
  EXPECT_EQ(a.messages, std::vector<UINT>{0x10});
  EXPECT_EQ((b.messages), (std::vector<UINT>{0x10, 0x11}));
  BrevikUnregister(7, &b);
}

TEST(Brevik, ContextUnregisteredDuringDeliveryHearsNoMore) {
  Seen a, b;
  a.drop_other = 9;
  a.other = &b;
  BrevikRegister(9, &a, Record);
  BrevikRegister(9, &b, Record);
  // The context registered first hears first and removes the second, so one delivery is counted.
  EXPECT_EQ(BrevikDispatch(9, 0x2, 0, 0), 1);
  EXPECT_TRUE(b.messages.empty());
  BrevikUnregister(9, &a);
}
