#pragma once
// A full disk for the tests: while a FileSizeLimit lives, the process may
// write files of at most the given size; a write beyond fails with EFBIG
// (SIGXFSZ is ignored meanwhile).

#include <signal.h>
#include <sys/resource.h>

namespace vuTest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &m_previous);
    rlimit small = m_saved;
    small.rlim_cur = bytes;
    m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    sigaction(SIGXFSZ, &m_previous, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  /// False when the limit could not be set.
  bool Set() const { return m_set; }

 private:
  rlimit m_saved{};
  struct sigaction m_previous {};
  bool m_set = false;
};

}  // namespace vuTest
