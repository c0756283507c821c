#pragma once
// The pending OpenGL errors of the current context as one message.

#include <cstddef>

/// Collects every pending OpenGL error into buffer: the heading
/// "vucTextureGL: OpenGL state error (before call) :" once, then per error a
/// line feed, eight spaces and its text. True when there was one. The text is
/// cut to size - 1 characters; an empty text when there was none.
bool GLErrorText(char* buffer, size_t size);
