#pragma once
// File and text helpers the tests share.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

/// The whole file as bytes; empty when it cannot be read.
inline std::string vuReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

/// Succeeds when `text` ends with `end`; a failure shows the tail it has.
inline ::testing::AssertionResult vuEndsWith(const std::string& text, const std::string& end) {
  const std::string tail = text.substr(text.size() - std::min(text.size(), end.size()));
  if (tail == end) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ends with \"" << tail << "\"";
}
