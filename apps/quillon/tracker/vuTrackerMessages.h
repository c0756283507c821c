#pragma once
// quillon's tracking messages: numbers of the shared message table (101 to
// 136, whose texts quillon uses as they stand) and a formatter that fills a
// message's printf placeholders. A resource library loaded by the message
// manager overrides the texts; a number outside the table has no text.

#include <cstdint>
#include <string>

enum vueTrackerMessage : int32_t {
  VU_MSG_NO_VIDEO_CAPTURE = 101,
  VU_MSG_CANNOT_READ_FILE = 102,
  VU_MSG_TDIR_NO_IMAGE_SIZE = 103,
  VU_MSG_TDIR_NO_TDIR = 104,
  VU_MSG_TDIR_BAD_MATRIX = 105,
  VU_MSG_CANNOT_WRITE_FILE = 112,
  VU_MSG_PARAMETER_NOT_FILLED = 115,
  VU_MSG_FILE_MISSING = 116,
  VU_MSG_UNKNOWN_PARAMETER = 121,
  VU_MSG_CANNOT_SET_WORKING_DIRECTORY = 127,
  VU_MSG_SAVE_FAILED = 129,
  VU_MSG_PATH_NOT_SOLVED = 131,
  VU_MSG_TDIR_NO_DISTORSION = 132,
  VU_MSG_TDIR_BAD_DISTORSION = 133,
};

/// The message's text with its placeholders filled by the arguments in order;
/// empty when the number has no text. The format comes from the table, never
/// from outside input.
std::string FormatTrackerMessage(int32_t number, ...);
/// Logs the formatted message at warning level; false when it has no text.
bool LogTrackerMessage(int32_t number, ...);
