#pragma once
// An application-layer failure that is nothing but its text (the main
// routine turns it into a message box). Thrown by value.

#include <stdexcept>
#include <string>

class vucApplicationError : public std::runtime_error {
 public:
  explicit vucApplicationError(const std::string& text) : std::runtime_error(text) {}
};
