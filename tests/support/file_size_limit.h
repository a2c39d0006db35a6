// A limit on the size of the files the test program writes, as a full disk
// sets one: a write past it fails (and the signal it raises is ignored)
// until the limit goes out of scope.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace vtest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    m_ok = getrlimit(RLIMIT_FSIZE, &m_was) == 0;
    m_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_was;
    small.rlim_cur = bytes;
    m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_was);
    signal(SIGXFSZ, m_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return m_ok; }

 private:
  struct rlimit m_was {};
  sighandler_t m_handler = SIG_DFL;
  bool m_ok = false;
};

}  // namespace vtest
