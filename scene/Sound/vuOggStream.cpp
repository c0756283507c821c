/*
 * Decodes Ogg Vorbis files through libvorbisfile, either piecewise for streaming or whole into one
 * OpenAL buffer. Open hands the FILE to the decoder and derives rate, format and buffer size from
 * its header; Read then delivers interleaved 16-bit samples, and the seek and tell calls work on
 * the same decoder state. The open flag guards that state: on a closed stream these calls answer 0
 * or false without touching the decoder.
 */
#include "scene/Sound/vuOggStream.h"

#include <AL/al.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/System/vuFile.h"
#include "scene/Sound/vuALFormat.h"

namespace {

// libvorbisfile reads the file through these; the datasource is the FILE.
size_t ReadFile(void* out, size_t size, size_t count, void* file) {
  return std::fread(out, size, count, static_cast<FILE*>(file));
}
// libvorbisfile probes this once at opening; a failure there, as on a pipe, makes ov_seekable
// answer false.
int SeekFile(void* file, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<FILE*>(file), static_cast<off_t>(offset), whence);
}
int CloseFile(void* file) { return std::fclose(static_cast<FILE*>(file)); }
long TellFile(void* file) { return static_cast<long>(ftello(static_cast<FILE*>(file))); }

const ov_callbacks kFileCallbacks = {ReadFile, SeekFile, CloseFile, TellFile};

/// Decoder order (front left, centre, front right, rear left, rear right, LFE)
/// to OpenAL's (front left, front right, centre, LFE, rear left, rear right).
void ReorderSixChannels(char* bytes, int size) {
  const int frame = 6 * 2;
  // A tail shorter than one 12-byte frame is left as it is.
  for (int at = 0; at + frame <= size; at += frame) {
    int16_t in[6];
    std::memcpy(in, bytes + at, frame);
    // For example the LFE, sixth from the decoder at in[5], moves to the fourth place.
    const int16_t out[6] = {in[0], in[2], in[1], in[5], in[3], in[4]};
    std::memcpy(bytes + at, out, frame);
  }
}

}  // namespace

vucOggStream::vucOggStream() : m_file(std::make_unique<OggVorbis_File>()) {}

// Freeing the struct alone would leave the decoder's memory and the FILE behind.
vucOggStream::~vucOggStream() { Close(); }

bool vucOggStream::IsOpen() const { return m_open; }

bool vucOggStream::Open(const std::string& fileName, int32_t& frequency, uint32_t& bufferSize,
                        int32_t& format) {
  Close();
  std::string name = fileName;
  NormalisePathSeparators(name);
  FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return false;
  if (ov_open_callbacks(file, m_file.get(), nullptr, 0, kFileCallbacks) != 0) {
    // Once opening succeeds, ov_clear closes the file through CloseFile instead.
    std::fclose(file);  // not taken over on failure
    return false;
  }
  m_open = true;
  const vorbis_info* info = ov_info(m_file.get(), -1);
  const int channels = info ? info->channels : 0;
  const int32_t layout = ALFormatForLayout(channels, 16);
  const long rate = info ? info->rate : 0;
  // Stereo at 44100 Hz passes 176400 bytes per second and a frame of 4 bytes.
  const uint32_t size = rate > 0 ? QuarterSecondBytes(static_cast<uint32_t>(rate) * 2u *
                                                          static_cast<uint32_t>(channels),
                                                      2u * static_cast<uint32_t>(channels))
                                 : 0;
  // The caller's output values are written only after this check, so a failed Open leaves them
  // unchanged.
  if (layout == 0 || size == 0) {
    Close();
    return false;
  }
  m_channels = channels;
  frequency = static_cast<int32_t>(rate);
  bufferSize = size;
  format = layout;
  return true;
}

void vucOggStream::Close() {
  if (m_open) ov_clear(m_file.get());
  m_open = false;
  m_channels = 0;
}

int vucOggStream::Read(char* buffer, int size) {
  if (!m_open || !buffer || size <= 0) return 0;
  int done = 0;
  while (done < size) {
    int section = 0;
    // The arguments ask for little-endian, 2-byte, signed samples. One call may give far less than
    // asked, hence the loop; it gives whole frames only, so a remainder smaller than a frame ends
    // it.
    const long got = ov_read(m_file.get(), buffer + done, size - done, 0, 2, 1, &section);
    if (got <= 0) break;
    done += static_cast<int>(got);
  }
  if (m_channels == 6) ReorderSixChannels(buffer, done);
  return done;
}

bool vucOggStream::SeekRaw(int64_t position) {
  return m_open && ov_seekable(m_file.get()) && ov_raw_seek(m_file.get(), position) == 0;
}

bool vucOggStream::SeekTime(double seconds) {
  return m_open && ov_seekable(m_file.get()) && ov_time_seek(m_file.get(), seconds) == 0;
}

int64_t vucOggStream::TellRaw() const { return m_open ? ov_raw_tell(m_file.get()) : 0; }

double vucOggStream::TellTime() const { return m_open ? ov_time_tell(m_file.get()) : 0.0; }

bool vucOggStream::LoadToBuffer(const std::string& fileName, uint32_t buffer) {
  if (!FileExists(fileName)) return false;
  int32_t frequency = 0, format = 0;
  uint32_t bufferSize = 0;
  if (!Open(fileName, frequency, bufferSize, format)) return false;
  // Sized from the stream's length (within reason: the header may lie), grown
  // when the file holds more.
  const size_t kMaxReserve = size_t(16) << 20;
  const size_t frameBytes = 2 * static_cast<size_t>(m_channels);
  const ogg_int64_t frames = ov_pcm_total(m_file.get(), -1);
  size_t reserve = bufferSize;
  // Stereo frames take 4 bytes, so lengths below 4194304 frames are believed. The spare frame
  // leaves room for the Read that reports the end, which avoids a doubling just to find it.
  if (frames > 0 && static_cast<uint64_t>(frames) < kMaxReserve / frameBytes)
    reserve = (static_cast<size_t>(frames) + 1) * frameBytes;
  std::vector<char> pcm(reserve);
  size_t used = 0;
  for (;;) {
    if (used == pcm.size()) pcm.resize(pcm.size() * 2);
    // At most 1 MiB a turn, which fits Read's int; six channels round it down to 1048572 bytes.
    const size_t room = std::min(pcm.size() - used, size_t(1) << 20);
    const int got = Read(pcm.data() + used, static_cast<int>(room - room % frameBytes));
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  if (used > static_cast<size_t>(INT_MAX)) {
    Close();
    return false;
  }
  // Clears any earlier error, so that the check at the end tells of alBufferData alone.
  alGetError();
  alBufferData(buffer, format, pcm.data(), static_cast<ALsizei>(used), frequency);
  Close();
  return alGetError() == AL_NO_ERROR;
}
