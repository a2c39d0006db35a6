#include "foundation/asyncreader.h"

#include <chrono>
#include <new>
#include <system_error>

#include "foundation/debug.h"

void CAsyncEvent::Set() {
  std::lock_guard<std::mutex> lk(m_mutex);
  m_set = true;
  m_cv.notify_all();
}

void CAsyncEvent::Reset() {
  std::lock_guard<std::mutex> lk(m_mutex);
  m_set = false;
}

void CAsyncEvent::Wait() {
  std::unique_lock<std::mutex> lk(m_mutex);
  m_cv.wait(lk, [this] { return m_set; });
}

bool CAsyncEvent::IsSet() {
  std::lock_guard<std::mutex> lk(m_mutex);
  return m_set;
}

// Thread priorities are not changed on this system: an unprivileged thread
// cannot raise itself again once lowered. The worker blocks while idle, so
// it takes no time from the simulation; Raised() tells the state it would
// have.
CAsyncFileReader::CAsyncFileReader() {
  m_running = true;
  try {
    m_thread = std::thread(&CAsyncFileReader::ThreadProc, this);
  } catch (...) {
    m_running = false;
    throw;
  }
}

CAsyncFileReader::~CAsyncFileReader() {
  if (m_thread.joinable()) {
    if (m_running.load()) {
      m_quit.Set();
      m_work.Set();
      m_exited.Wait();
    }
    m_thread.join();
  }
  m_queue = nullptr;
}

bool CAsyncFileReader::Enqueue(mfReadRequest* request) {
  if (!request) return false;
  std::unique_lock<std::recursive_timed_mutex> lk(m_lock, std::defer_lock);
  if (!lk.try_lock_for(std::chrono::milliseconds(2))) return false;
  request->next = nullptr;
  mfReadRequest** tail = &m_queue;
  while (*tail) tail = &(*tail)->next;
  *tail = request;
  lk.unlock();
  m_raised = true;
  m_work.Set();
  return true;
}

int CAsyncFileReader::ThreadProc(CAsyncFileReader* reader) {
  for (;;) {
    reader->m_work.Wait();
    if (reader->m_quit.IsSet()) break;
    std::lock_guard<std::recursive_timed_mutex> lk(reader->m_lock);
    mfReadRequest* r = reader->m_queue;
    if (r) {
      // The count goes with the request, so a caller can tell a short read.
      r->count = r->file ? r->file->ReadAt(r->buffer, r->length, r->offset, r->origin) : 0;
      r->done = 1;
      // Unlinked before the completion runs: the routine may free or reuse it.
      reader->m_queue = r->next;
      if (r->completion) r->completion(r);
    }
    if (!reader->m_queue) {
      reader->m_work.Reset();
      reader->m_raised = false;
    }
  }
  reader->m_running = false;
  reader->m_exited.Set();
  return 0;
}

namespace {
CAsyncFileReader* g_reader = nullptr;
}

void CreateAsyncReader() {
  if (g_reader) return;
  try {
    g_reader = new CAsyncFileReader();
  } catch (const std::exception& e) {
    debug_message("CreateAsyncReader: no read worker (%s)", e.what());
    g_reader = nullptr;
    return;
  }
  mfFile::SetAsyncQueue(g_reader);
}

void DestroyAsyncReader() {
  CAsyncFileReader* r = g_reader;
  if (!r) return;
  mfFile::SetAsyncQueue(nullptr);
  g_reader = nullptr;
  delete r;
}

CAsyncFileReader* AsyncReader() { return g_reader; }
