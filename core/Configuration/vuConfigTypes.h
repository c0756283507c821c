#pragma once
// Shared vocabulary of the configuration framework: the type codes of the
// binder parameters and the print function of the INI-style dumps.

#include <cstdint>

/// Type codes of vucConfigParameter. For the vector types the element count is
/// the number of components, 1 standing for 3.
enum vucConfigType : uint32_t {
  VU_CONFIG_INT = 1,            ///< int32_t
  VU_CONFIG_FLOAT = 2,          ///< float
  VU_CONFIG_DOUBLE = 3,         ///< double
  VU_CONFIG_STRING = 4,         ///< std::string
  VU_CONFIG_BOOL = 5,           ///< bool (one byte)
  VU_CONFIG_ULONG = 6,          ///< uint32_t ("long")
  VU_CONFIG_UINT = 7,           ///< uint32_t
  VU_CONFIG_ENUM = 8,           ///< int32_t index into a vucEnumNames table
  VU_CONFIG_FLOAT_VECTOR = 9,   ///< float[count]
  VU_CONFIG_DOUBLE_VECTOR = 10  ///< double[count]
};

/// Parameter flag: the parameter is left out of vucConfigBinder::Dump.
constexpr uint32_t VU_CONFIG_NO_DUMP = 0x1;

/// printf-like output of the dumps; context is the print function's own (a FILE*
/// for PrintToStream).
using vucPrintFunction = int (*)(void* context, const char* format, ...);

/// vucPrintFunction over a C stream given as context; -1 without a stream.
int PrintToStream(void* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// A vucPrintFunction over the engine log: each call one raw line (the
/// context is not used).
int PrintToLog(void* unused, const char* format, ...) __attribute__((format(printf, 2, 3)));
