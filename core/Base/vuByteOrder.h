#pragma once
// Little-endian packing of fixed-width values, field by field, for every
// record, cache file and packet of the engine. Independent of the host's byte
// order. Buffer reads are bounds-checked and leave the position unchanged on
// failure; stream reads report a short read as false.
//
// Supported types: int8/16/32/64, uint8/16/32/64, float, double.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vuByteOrder {

template <class T>
struct IsPackable
    : std::integral_constant<bool, (std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                    (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                     sizeof(T) == 8)) ||
                                       std::is_same<T, float>::value ||
                                       std::is_same<T, double>::value> {};

namespace detail {
template <size_t N>
struct Bits;
template <>
struct Bits<1> { using type = uint8_t; };
template <>
struct Bits<2> { using type = uint16_t; };
template <>
struct Bits<4> { using type = uint32_t; };
template <>
struct Bits<8> { using type = uint64_t; };
}  // namespace detail

/// Writes sizeof(T) bytes of value at out, least significant byte first.
template <class T>
inline void Store(uint8_t* out, T value) {
  static_assert(IsPackable<T>::value, "not a fixed-width packable type");
  using U = typename detail::Bits<sizeof(T)>::type;
  U bits;
  std::memcpy(&bits, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

/// Reads sizeof(T) little-endian bytes at in.
template <class T>
inline T Load(const uint8_t* in) {
  static_assert(IsPackable<T>::value, "not a fixed-width packable type");
  using U = typename detail::Bits<sizeof(T)>::type;
  U bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  return value;
}

/// Appends value to a byte buffer.
template <class T>
inline void Append(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  Store(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

/// Appends count values.
template <class T>
inline void AppendArray(std::vector<uint8_t>& out, const T* values, size_t count) {
  const size_t at = out.size();
  out.resize(at + count * sizeof(T));
  for (size_t i = 0; i < count; ++i) Store(&out[at + i * sizeof(T)], values[i]);
}

/// Reads a value at pos of a buffer of size bytes and advances pos; false
/// (pos unchanged) when fewer than sizeof(T) bytes remain.
template <class T>
inline bool Read(const uint8_t* data, size_t size, size_t& pos, T& value) {
  if (pos > size || size - pos < sizeof(T)) return false;
  value = Load<T>(data + pos);
  pos += sizeof(T);
  return true;
}

template <class T>
inline bool Read(const std::vector<uint8_t>& in, size_t& pos, T& value) {
  return Read(in.data(), in.size(), pos, value);
}

/// Reads count values; false (pos unchanged, values untouched) when the buffer is too short.
template <class T>
inline bool ReadArray(const uint8_t* data, size_t size, size_t& pos, T* values, size_t count) {
  if (pos > size || count > (size - pos) / sizeof(T)) return false;
  for (size_t i = 0; i < count; ++i) values[i] = Load<T>(data + pos + i * sizeof(T));
  pos += count * sizeof(T);
  return true;
}

/// Writes count values to a stream; false on a short write.
template <class T>
inline bool WriteArray(FILE* file, const T* values, size_t count) {
  if (!file) return false;
  uint8_t chunk[4096];
  const size_t perChunk = sizeof(chunk) / sizeof(T);
  while (count > 0) {
    const size_t n = count < perChunk ? count : perChunk;
    for (size_t i = 0; i < n; ++i) Store(chunk + i * sizeof(T), values[i]);
    if (std::fwrite(chunk, sizeof(T), n, file) != n) return false;
    values += n;
    count -= n;
  }
  return true;
}

template <class T>
inline bool Write(FILE* file, T value) {
  return WriteArray(file, &value, 1);
}

/// Reads count values from a stream; false on a short read (values then partly filled).
template <class T>
inline bool ReadArray(FILE* file, T* values, size_t count) {
  if (!file) return false;
  uint8_t chunk[4096];
  const size_t perChunk = sizeof(chunk) / sizeof(T);
  while (count > 0) {
    const size_t n = count < perChunk ? count : perChunk;
    if (std::fread(chunk, sizeof(T), n, file) != n) return false;
    for (size_t i = 0; i < n; ++i) values[i] = Load<T>(chunk + i * sizeof(T));
    values += n;
    count -= n;
  }
  return true;
}

template <class T>
inline bool Read(FILE* file, T& value) {
  return ReadArray(file, &value, 1);
}

/// Bytes left between the stream's position and its end, or -1 when the
/// stream cannot tell (not seekable). Lets readers refuse a count before allocating.
inline int64_t Remaining(FILE* file) {
  if (!file) return -1;
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
  return static_cast<int64_t>(end - here);
}

/// True when count records of recordSize bytes can still be read: the stream
/// holds at least that many bytes, or cannot tell.
inline bool CanRead(FILE* file, uint64_t count, uint64_t recordSize) {
  const int64_t left = Remaining(file);
  if (left < 0) return true;
  return recordSize == 0 || count <= static_cast<uint64_t>(left) / recordSize;
}

}  // namespace vuByteOrder
