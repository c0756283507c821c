/*
 * Provides file output and text formatting that use system calls and caller or stack memory in
 * place of stdio and the heap. vucPlatformCrashWriter::Print formats through PlatformSafeFormatV
 * into a local array and appends the result to the pending buffer; Flush passes that buffer to
 * PlatformCrashWriteFile. A failed write is remembered in the writer and not reported by the call
 * that met it, so callers ask Failed afterwards. The writer has no destructor that flushes: call
 * Flush before closing the descriptor or writing to it directly.
 */
#include "platform/vuPlatformCrashWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kWriterPathSize = 4096;

}  // namespace

int PlatformCrashOpenFile(const char* path) {
  // A null or empty path gives -1 without a system call, so errno is not set in that case.
  if (!path || !*path) return -1;
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool PlatformCrashWriteFile(int fd, const void* data, size_t size) {
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked. If it takes 6 of 10, p moves on by 6 and the next
    // turn offers the remaining 4. A size of 0 succeeds without a call.
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PlatformCrashCloseFile(int fd) {
  if (fd >= 0) close(fd);
}

int PlatformCrashMakeDirectories(const char* path) {
  if (!path || !*path) return EINVAL;
  char buffer[kWriterPathSize];
  size_t length = strlen(path);
  if (length >= sizeof buffer) return ENAMETOOLONG;
  // The path is cut at each separator in turn, which needs a writable copy.
  memcpy(buffer, path, length + 1);
  // Starting at 1 passes over the leading slash of an absolute path. For "a//b" it creates "a" at
  // index 1, skips the second slash because a slash precedes it, and creates "a//b" at the
  // terminator.
  for (size_t i = 1; i <= length; ++i) {
    if (buffer[i] != '/' && buffer[i] != '\0') continue;
    if (buffer[i - 1] == '/') continue;
    const char saved = buffer[i];
    buffer[i] = '\0';
    // An existing name is accepted here even if it is not a directory; the stat at the end settles
    // that for the full path.
    if (mkdir(buffer, 0777) != 0 && errno != EEXIST) return errno;
    buffer[i] = saved;
  }
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

void PlatformCrashWriteError(const char* text) {
  if (text) PlatformCrashWriteFile(STDERR_FILENO, text, strlen(text));
}

// ---------------------------------------------------------------------------
// Text.

int PlatformSafeFormatV(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  const size_t limit = size - 1;
  size_t n = 0;
  auto put = [&](char c) {
    // Characters past the limit are dropped but formatting goes on. The result counts only what
    // was stored, unlike snprintf: "abcdef" into size 4 gives "abc" and 3.
    if (n < limit) buffer[n++] = c;
  };
  auto putRepeated = [&](char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  };

  for (const char* f = format ? format : ""; *f; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    // Remembers the '%' so that an unknown conversion can be copied out unchanged.
    const char* start = f++;
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else
        break;
    }
    int width = 0;
    if (*f == '*') {
      width = va_arg(args, int);
      // As in printf, a negative width argument means left alignment with its absolute value.
      if (width < 0) {
        left = true;
        width = -width;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    }
    // -1 stands for no precision, and a negative '*' argument has the same effect. Only %s uses
    // the value.
    int precision = -1;
    if (*f == '.') {
      ++f;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') precision = precision * 10 + (*f++ - '0');
      }
    }
    int longs = 0;
    bool sizeType = false;
    while (*f == 'l') ++longs, ++f;
    while (*f == 'h') ++f;
    if (*f == 'z') sizeType = true, ++f;

    char digits[32];
    const char* text = digits;
    size_t length = 0;
    bool negative = false;
    const char* prefix = "";
    unsigned long long value = 0;
    int base = 10;
    bool upper = false;

    switch (*f) {
      case 'd':
      case 'i': {
        // The type fetched must match the type passed, or this argument and those after it are
        // misread.
        long long v = longs >= 2   ? va_arg(args, long long)
                      : longs == 1 ? va_arg(args, long)
                      : sizeType   ? static_cast<long long>(va_arg(args, ssize_t))
                                   : va_arg(args, int);
        negative = v < 0;
        // Negating in unsigned arithmetic gives the right magnitude even for the smallest long
        // long, whose positive value does not fit the signed type.
        value = negative ? 0ULL - static_cast<unsigned long long>(v)
                         : static_cast<unsigned long long>(v);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
        value = longs >= 2   ? va_arg(args, unsigned long long)
                : longs == 1 ? va_arg(args, unsigned long)
                : sizeType   ? va_arg(args, size_t)
                             : va_arg(args, unsigned int);
        base = *f == 'u' ? 10 : 16;
        upper = *f == 'X';
        break;
      case 'p':
        value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        base = 16;
        prefix = "0x";
        break;
      case 's': {
        text = va_arg(args, const char*);
        if (!text) text = "(null)";
        while (text[length] && (precision < 0 || length < static_cast<size_t>(precision))) ++length;
        break;
      }
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        length = 1;
        break;
      case '%':
        put('%');
        continue;
      default:
        // Unknown or cut conversion: copy it as it stands.
        for (const char* c = start; c <= f && *c; ++c) put(*c);
        // Steps back so that the loop's own increment lands on the terminator and not beyond it. A
        // format ending in "%5" is copied as "%5" and ends there.
        if (!*f) --f;
        continue;
    }

    if (*f != 's' && *f != 'c') {
      char reversed[32];
      size_t count = 0;
      const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      // Digits come out lowest first and are then reversed: 26 in base 16 yields 'a', '1' and
      // becomes "1a". The loop runs at least once, so 0 prints as "0".
      do {
        reversed[count++] = table[value % static_cast<unsigned>(base)];
        value /= static_cast<unsigned>(base);
      } while (value);
      for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
      length = count;
    }

    const int fixed = static_cast<int>(length + strlen(prefix) + (negative ? 1 : 0));
    const int pad = width > fixed ? width - fixed : 0;
    // Zeros go after the sign or prefix, blanks before it: -42 prints as "-00042" with %06d and as
    // "   -42" with %6d. Left alignment overrides the zero flag.
    const bool zeroPad = zero && !left && *f != 's' && *f != 'c';
    if (!left && !zeroPad) putRepeated(' ', pad);
    if (negative) put('-');
    for (const char* c = prefix; *c; ++c) put(*c);
    if (zeroPad) putRepeated('0', pad);
    for (size_t i = 0; i < length; ++i) put(text[i]);
    if (left) putRepeated(' ', pad);
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int PlatformSafeFormat(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = PlatformSafeFormatV(buffer, size, format, args);
  va_end(args);
  return n;
}

void vucPlatformCrashWriter::Print(const char* format, ...) {
  // Room for a whole Print is left after the threshold.
  if (m_count > kFlushThreshold) Flush();
  char text[kMaxPrint + 1];
  va_list args;
  va_start(args, format);
  const int length = PlatformSafeFormatV(text, sizeof text, format, args);
  va_end(args);
  // Fits without a further check: at most 7168 characters are pending here and at most 1024 are
  // added, which is exactly the 8192 of the buffer.
  memcpy(m_buffer + m_count, text, static_cast<size_t>(length));
  m_count += static_cast<size_t>(length);
}

void vucPlatformCrashWriter::Write(const char* text) {
  if (!text) return;
  size_t length = strlen(text);
  while (length > 0) {
    // Flushes only when the buffer is full, so 10000 characters written to an empty writer send
    // 8192 to the file and leave 1808 pending.
    if (m_count == kBufferSize) Flush();
    const size_t take = length < kBufferSize - m_count ? length : kBufferSize - m_count;
    memcpy(m_buffer + m_count, text, take);
    m_count += take;
    text += take;
    length -= take;
  }
}

void vucPlatformCrashWriter::Flush() {
  if (m_count == 0) return;
  // The flag is never cleared, so one check at the end covers all writes. The count is reset even
  // after a failure: that text is dropped and the buffer has room again.
  if (!PlatformCrashWriteFile(m_fd, m_buffer, m_count)) m_failed = true;
  m_count = 0;
}
