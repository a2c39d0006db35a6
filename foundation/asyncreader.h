// The file manager's read worker: one thread that serves asynchronous reads
// (mfReadAsync) first in, first out, and runs each request's completion
// routine on its own thread once the bytes are in the caller's buffer.
//
// Lock order: the engine thread holds a file's lock when it queues (file,
// then queue) and waits at most 2 ms for the queue lock; the worker holds
// the queue lock while it reads (queue, then file). A completion routine runs
// with the queue lock held: it may queue a further request (the lock is
// recursive) but must not wait for the engine thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/diskfile.h"
#include "foundation/korvel_api.h"

// A manual-reset event: stays signalled until reset.
class CAsyncEvent {
 public:
  void Set();
  void Reset();
  void Wait();
  bool IsSet();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
};

class KORVEL_API CAsyncFileReader : public mfAsyncQueue {
 public:
  // Starts the worker; throws std::system_error when no thread can be made.
  CAsyncFileReader();
  // Stops the worker and waits for it; requests still queued are dropped
  // without a completion call.
  ~CAsyncFileReader() override;
  CAsyncFileReader(const CAsyncFileReader&) = delete;
  CAsyncFileReader& operator=(const CAsyncFileReader&) = delete;

  // Appends the request; false (nothing queued) when the queue lock could
  // not be had within 2 ms.
  bool Enqueue(mfReadRequest* request) override;

  // True from the first enqueue until the queue is empty again (the worker
  // runs raised while requests wait, lowered when idle).
  bool Raised() const { return m_raised.load(); }
  // The queue lock (recursive).
  std::recursive_timed_mutex& Lock() { return m_lock; }

  // The worker's loop.
  static int ThreadProc(CAsyncFileReader* reader);

 private:
  std::recursive_timed_mutex m_lock;
  mfReadRequest* m_queue = nullptr;
  CAsyncEvent m_quit, m_exited, m_work;
  std::atomic<bool> m_raised{false};
  std::atomic<bool> m_running{false};
  std::thread m_thread;
};

// Made by mfCreateManager for its first user and deleted by mfDestroyManager
// for its last one; without a worker (its thread could not be started),
// asynchronous reads happen at once.
KORVEL_API void CreateAsyncReader();
KORVEL_API void DestroyAsyncReader();
// The running worker, or null.
KORVEL_API CAsyncFileReader* AsyncReader();
