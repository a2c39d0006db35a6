/*
 * Drives the worker thread that serves mfReadAsync and checks the order, counts and thread of its
 * completion calls. Each request points through its user word at a Tagged, whose Log collects what
 * Record sees on the worker, while the test thread waits in WaitFor. Several tests hold the
 * reader's queue lock to decide when the worker may go on. Requests, buffers and logs live on the
 * test's stack, so the worker must be finished with them before the test returns.
 */
#include "foundation/asyncreader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/filemgr.h"
#include "mf_fixture.h"

namespace {

using mftest::WriteAll;

// Completion calls in the order they ran, with the worker's thread.
struct Log {
  // Guards the vectors and the thread id; calls is atomic so that WaitFor can poll it without the
  // lock.
  std::mutex m;
  std::vector<int> order;
  std::vector<uint32_t> counts;
  std::thread::id thread;
  std::atomic<int> calls{0};
};

struct Tagged {
  mfReadRequest request{};
  Log* log = nullptr;
  int tag = 0;
};

void Record(mfReadRequest* r) {
  Tagged* t = static_cast<Tagged*>(r->user);
  std::lock_guard<std::mutex> lk(t->log->m);
  t->log->order.push_back(t->tag);
  t->log->counts.push_back(r->count);
  t->log->thread = std::this_thread::get_id();
  // Counted last, when the entry is complete, so a test that has seen n calls finds n entries in
  // the log.
  ++t->log->calls;
}

// Polls about once a millisecond and gives up after 4000 rounds, so a lost completion fails the
// test instead of hanging it.
bool WaitFor(const std::atomic<int>& calls, int n) {
  for (int i = 0; i < 4000 && calls.load() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return calls.load() >= n;
}

// The fixture hides the global function of the same name, which is why calls to that function are
// written with a leading ::.
class AsyncReader : public mftest::RootsTest {};

TEST_F(AsyncReader, ManagerStartsTheWorkerAndRequestsCompleteInOrderOnIt) {
  ASSERT_NE(::AsyncReader(), nullptr);
  WriteAll(ro + "data.bin", "abcdefghijklmnop");
  mfHandle h = mfOpenFile("data.bin", MF_READ);
  ASSERT_NE(h, 0u);
  Log log;
  char a[5] = {}, b[5] = {}, c[5] = {};
  Tagged ta, tb, tc;
  struct Case {
    Tagged* t;
    char* buf;
    int32_t offset;
    uint32_t origin;
    int tag;
  } cases[] = {{&ta, a, 0, MF_SEEK_SET, 1}, {&tb, b, -4, MF_SEEK_END, 2}, {&tc, c, 8, MF_SEEK_SET, 3}};
  // Hold the queue lock so all three wait behind each other.
  {
    // The lock is recursive, so this thread can still queue requests while the worker is kept out.
    // At the closing brace all three are waiting. Their offsets jump about in the 16-byte file, to
    // 0, 12 (4 before the end) and 8, so each request has to seek for itself.
    std::lock_guard<std::recursive_timed_mutex> lk(::AsyncReader()->Lock());
    for (Case& k : cases) {
      k.t->log = &log;
      k.t->tag = k.tag;
      k.t->request.completion = Record;
      k.t->request.user = k.t;
      k.t->request.offset = k.offset;
      k.t->request.origin = k.origin;
      EXPECT_EQ(mfReadAsync(h, k.buf, 4, &k.t->request), 1u);
    }
    EXPECT_TRUE(::AsyncReader()->Raised());
  }
  ASSERT_TRUE(WaitFor(log.calls, 3));
  EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
  EXPECT_STREQ(a, "abcd");
  EXPECT_STREQ(b, "mnop");
  EXPECT_STREQ(c, "ijkl");
  EXPECT_EQ(ta.request.done, 1u);
  EXPECT_EQ(ta.request.handle, h);
  EXPECT_NE(log.thread, std::this_thread::get_id());
  // The signal may drop only after the last completion has run, so it is polled for a while before
  // it is checked.
  for (int i = 0; i < 1000 && ::AsyncReader()->Raised(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(::AsyncReader()->Raised());
  mfClose(h);
}

TEST_F(AsyncReader, ShortReadCarriesItsCount) {
  WriteAll(ro + "short.bin", "0123456789");
  mfHandle h = mfOpenFile("short.bin", MF_READ);
  Log log;
  Tagged t;
  t.log = &log;
  t.request.completion = Record;
  t.request.user = &t;
  t.request.origin = MF_SEEK_SET;
  t.request.offset = 6;
  char buf[16] = {};
  ASSERT_EQ(mfReadAsync(h, buf, 16, &t.request), 1u);
  ASSERT_TRUE(WaitFor(log.calls, 1));
  // Ten bytes less the offset of 6 leaves 4, while length keeps the 16 that were asked for.
  EXPECT_EQ(t.request.count, 4u);
  EXPECT_EQ(t.request.length, 16u);
  mfClose(h);
}

TEST_F(AsyncReader, EnqueueGivesUpWhenTheQueueLockIsHeldElsewhere) {
  WriteAll(ro + "x.bin", "xxxx");
  mfHandle h = mfOpenFile("x.bin", MF_READ);
  Log log;
  Tagged t;
  t.log = &log;
  t.request.completion = Record;
  t.request.user = &t;
  char buf[4];
  std::atomic<bool> held{false}, release{false};
  // The lock has to be held by another thread: being recursive, it would not stop a call made by
  // its own holder.
  std::thread other([&] {
    std::lock_guard<std::recursive_timed_mutex> lk(::AsyncReader()->Lock());
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mfReadAsync(h, buf, 4, &t.request), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  release = true;
  other.join();
  // Gives the worker time to run a request that was queued in spite of the returned 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(log.calls.load(), 0);
  mfClose(h);
}

TEST_F(AsyncReader, CompletionMayQueueAFurtherRead) {
  WriteAll(ro + "chain.bin", "ABCDEFGH");
  mfHandle h = mfOpenFile("chain.bin", MF_READ);
  Log log;
  struct Chain {
    Tagged first, second;
    char buf1[5] = {}, buf2[5] = {};
    mfHandle h = 0;
  } chain;
  chain.h = h;
  chain.first.log = chain.second.log = &log;
  chain.first.tag = 1;
  chain.second.tag = 2;
  chain.second.request.completion = Record;
  chain.second.request.user = &chain.second;
  chain.second.request.offset = 4;
  // The completion is a plain function pointer and its lambda can capture nothing, so it reaches
  // the chain through a static.
  static Chain* s_chain;
  s_chain = &chain;
  chain.first.request.user = &chain.first;
  // Runs on the worker and queues the second read from there, so the worker must not block itself
  // by calling completions in a state where mfReadAsync fails.
  chain.first.request.completion = [](mfReadRequest* r) {
    Record(r);
    mfReadAsync(s_chain->h, s_chain->buf2, 4, &s_chain->second.request);
  };
  ASSERT_EQ(mfReadAsync(h, chain.buf1, 4, &chain.first.request), 1u);
  ASSERT_TRUE(WaitFor(log.calls, 2));
  EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
  EXPECT_STREQ(chain.buf2, "EFGH");
  mfClose(h);
}

// Uses no fixture, because the test destroys the manager itself and so has to make its own roots
// and remove them.
TEST(AsyncReaderShutdown, DestroyingTheManagerDropsQueuedRequests) {
  char tmpl[] = "/tmp/veltaro-async.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string top = tmpl;
  WriteAll(top + "/f.bin", "12345678");
  ASSERT_TRUE(mfCreateManager());
  ASSERT_TRUE(mfSetRORoot(top.c_str()));
  ASSERT_TRUE(mfSetRWRoot(top.c_str()));
  mfHandle h = mfOpenFile("f.bin", MF_READ);
  Log log;
  Tagged t[3];
  char buf[3][4];
  std::unique_lock<std::recursive_timed_mutex> lk(::AsyncReader()->Lock());
  for (int i = 0; i < 3; ++i) {
    t[i].log = &log;
    t[i].request.completion = Record;
    t[i].request.user = &t[i];
    ASSERT_EQ(mfReadAsync(h, buf[i], 4, &t[i].request), 1u);
  }
  // The worker is told to quit while it waits for the queue lock; once it
  // has the lock it may serve one request before it sees the quit.
  std::thread stopper([] { mfDestroyManager(); });
  // Gives the stopper time to ask the worker to quit while all three requests are still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Must come before the join: the stopper waits for the worker, and the worker waits for this
  // lock.
  lk.unlock();
  stopper.join();
  EXPECT_EQ(::AsyncReader(), nullptr);
  EXPECT_LE(log.calls.load(), 1);
  std::filesystem::remove_all(top);
}

}  // namespace
