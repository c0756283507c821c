#pragma once
// System error numbers and their texts.

#include <string>

/// The system's message for an errno value; "" when the system has none.
std::string PlatformErrorText(int error);
