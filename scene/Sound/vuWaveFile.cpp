/*
 * Reads PCM samples out of RIFF WAVE files. Open and Attach both lead to Parse, which walks the
 * chunks up to the first data chunk and records the format and where the samples lie. Read and
 * SetDataPosition then work in whole frames inside that range, relying on the nonzero blockAlign
 * that Parse has checked. A failure while opening goes back to the closed state, so a half-parsed
 * header is never left in the members.
 */
#include "scene/Sound/vuWaveFile.h"

#include <cstring>

#include "core/Base/vuByteOrder.h"
#include "core/System/vuFile.h"

namespace {

const char kCannotOpen[] = "cannot open the file";
const char kNotRiffWave[] = "not a RIFF WAVE file";
const char kTruncatedChunk[] = "truncated chunk";
const char kBadFormat[] = "malformed format chunk";
const char kUnsupportedFormat[] = "unsupported sample format (8- or 16-bit PCM only)";
const char kNoFormat[] = "no format chunk";
const char kDataBeforeFormat[] = "data chunk before the format chunk";
const char kNoData[] = "no data chunk";
const char kReadFailed[] = "cannot read the samples";

const uint16_t kFormatPcm = 1;
const uint16_t kFormatExtensible = 0xFFFE;
const uint32_t kMaxSampleRate = 768000;
// Sub-format GUID of extensible PCM after its leading 16-bit format tag.
const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// All or nothing: a short read counts as failure.
bool ReadBytes(FILE* file, uint8_t* out, size_t size) {
  return std::fread(out, 1, size, file) == size;
}

bool SeekTo(FILE* file, uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

/// Converts little-endian 16-bit samples to host order in place.
void SamplesToHost(uint8_t* bytes, size_t size, uint16_t bits) {
  // 8-bit samples are single bytes and have no byte order.
  if (bits != 16) return;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const int16_t value = vuByteOrder::Load<int16_t>(bytes + i);
    std::memcpy(bytes + i, &value, 2);
  }
}

}  // namespace

vucWaveFile::~vucWaveFile() { Close(); }

bool vucWaveFile::Open(const std::string& path, std::string* error) {
  Close();
  std::string name = path;
  NormalisePathSeparators(name);
  FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) {
    if (error) *error = kCannotOpen;
    return false;
  }
  // Ownership passes here, so a file that fails to parse is closed by Attach's failure path.
  return Attach(file, true, error);
}

bool vucWaveFile::Attach(FILE* file, bool own, std::string* error) {
  Close();
  if (!file) return Fail(kCannotOpen, error);
  m_file = file;
  m_own = own;
  return Parse(error);
}

void vucWaveFile::Close() {
  // A FILE attached without ownership stays open for its caller; the reader merely forgets it.
  if (m_file && m_own) std::fclose(m_file);
  m_file = nullptr;
  m_own = false;
  m_format = vusWaveFormat();
  m_dataOffset = m_dataSize = m_position = 0;
}

// Returns false in every case, so that callers can close, report and return in one statement.
bool vucWaveFile::Fail(const char* reason, std::string* error) {
  Close();
  if (error) *error = reason;
  return false;
}

bool vucWaveFile::Parse(std::string* error) {
  // The real length, not the size stored in the RIFF header, bounds every chunk. Offsets count
  // from the start of the file, whatever position the stream had.
  if (fseeko(m_file, 0, SEEK_END) != 0) return Fail(kCannotOpen, error);
  const off_t end = ftello(m_file);
  if (end < 0 || !SeekTo(m_file, 0)) return Fail(kCannotOpen, error);
  const uint64_t fileSize = static_cast<uint64_t>(end);

  uint8_t header[12];
  if (fileSize < sizeof(header) || !ReadBytes(m_file, header, sizeof(header)) ||
      std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return Fail(kNotRiffWave, error);

  bool haveFormat = false;
  uint64_t offset = sizeof(header);
  for (;;) {
    uint8_t chunk[8];
    // offset never exceeds fileSize here, so the unsigned subtraction cannot wrap; the check at
    // the loop's end keeps that true.
    if (fileSize - offset < sizeof(chunk)) return Fail(haveFormat ? kNoData : kNoFormat, error);
    if (!SeekTo(m_file, offset) || !ReadBytes(m_file, chunk, sizeof(chunk)))
      return Fail(kTruncatedChunk, error);
    offset += sizeof(chunk);
    const uint64_t size = vuByteOrder::Load<uint32_t>(chunk + 4);
    if (size > fileSize - offset) return Fail(kTruncatedChunk, error);

    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return Fail(kBadFormat, error);
      uint8_t body[40] = {};
      // Longer chunks are cut to the 40 bytes used here; shorter ones leave the rest of body zero.
      const size_t wanted = size < sizeof(body) ? static_cast<size_t>(size) : sizeof(body);
      if (!ReadBytes(m_file, body, wanted)) return Fail(kTruncatedChunk, error);
      vusWaveFormat format;
      format.formatTag = vuByteOrder::Load<uint16_t>(body);
      format.channels = vuByteOrder::Load<uint16_t>(body + 2);
      format.samplesPerSecond = vuByteOrder::Load<uint32_t>(body + 4);
      format.blockAlign = vuByteOrder::Load<uint16_t>(body + 12);
      format.bitsPerSample = vuByteOrder::Load<uint16_t>(body + 14);
      if (format.formatTag == kFormatExtensible) {
        // The extension's own length must be at least 22: with the 16 basic bytes and its 2-byte
        // length field that makes the 40 needed.
        if (wanted < 40 || vuByteOrder::Load<uint16_t>(body + 16) < 22 ||
            std::memcmp(body + 26, kGuidTail, sizeof(kGuidTail)) != 0)
          return Fail(kBadFormat, error);
        // The container size may exceed the valid bits; only whole 8 or 16 play.
        format.formatTag = vuByteOrder::Load<uint16_t>(body + 24);
      }
      if (format.formatTag != kFormatPcm ||
          (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return Fail(kUnsupportedFormat, error);
      // blockAlign must match exactly, 2 x 2 = 4 for 16-bit stereo. Being nonzero, it can serve as
      // a divisor from here on.
      if (format.channels == 0 || format.samplesPerSecond == 0 ||
          format.samplesPerSecond > kMaxSampleRate ||
          format.blockAlign != format.channels * (format.bitsPerSample / 8))
        return Fail(kBadFormat, error);
      // Recomputed: some writers get the stored rate wrong, and nothing else uses it.
      format.averageBytesPerSecond = format.samplesPerSecond * format.blockAlign;
      m_format = format;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Fail(kDataBeforeFormat, error);
      m_dataOffset = offset;
      // Drops an incomplete last frame: with 4-byte frames, 1002 bytes count as 1000.
      m_dataSize = size - size % m_format.blockAlign;
      m_position = 0;
      return SeekTo(m_file, m_dataOffset) ? true : Fail(kReadFailed, error);
    }
    offset += size + (size & 1);  // chunks are padded to even sizes
    // The size was checked above, so only a missing pad byte can lead past the end: a final chunk
    // of 5 bytes advances 6.
    if (offset > fileSize) return Fail(haveFormat ? kNoData : kNoFormat, error);
  }
}

bool vucWaveFile::SetDataPosition(uint64_t position) {
  // The end itself is a valid position; Read then returns 0.
  if (!m_file || position > m_dataSize) return false;
  m_position = position - position % m_format.blockAlign;
  return true;
}

int64_t vucWaveFile::Read(void* buffer, size_t size) {
  if (!m_file || !buffer) return -1;
  uint64_t count = m_dataSize - m_position;
  if (count > size) count = size;
  // A buffer smaller than one frame therefore also gives 0.
  count -= count % m_format.blockAlign;
  if (count == 0) return 0;
  // Seeks at every call, so the position is kept in m_position and not in the FILE.
  if (!SeekTo(m_file, m_dataOffset + m_position)) return -1;
  auto* bytes = static_cast<uint8_t*>(buffer);
  const size_t got = std::fread(bytes, 1, static_cast<size_t>(count), m_file);
  // After a short read the bytes of a broken frame are not counted, and the next call reads them
  // again: 1002 bytes with 4-byte frames advance 1000.
  const size_t whole = got - got % m_format.blockAlign;
  SamplesToHost(bytes, whole, m_format.bitsPerSample);
  m_position += whole;
  // Samples were due but no whole frame came; returning 0 would look like the normal end.
  if (whole == 0 && count > 0) return -1;
  return static_cast<int64_t>(whole);
}

bool vucWaveFile::ReadAll(std::vector<uint8_t>& out, std::string* error) {
  out.clear();
  if (!m_file) {
    if (error) *error = kCannotOpen;
    return false;
  }
  out.resize(static_cast<size_t>(m_dataSize));
  m_position = 0;
  // An empty data chunk succeeds without a Read, which would answer -1 if the empty vector gave a
  // null pointer. A short read fails as a whole, and no partial samples are handed out.
  if (m_dataSize > 0 && Read(out.data(), out.size()) != static_cast<int64_t>(out.size())) {
    out.clear();
    if (error) *error = kReadFailed;
    return false;
  }
  return true;
}
