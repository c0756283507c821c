#include "geometry/Geometry/vuGLErrorText.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <string>

namespace {

// Messages.
constexpr char kGLStateError[] = "vucTextureGL: OpenGL state error (before call) :";

// A lost context may report an error on every call: the count is bounded.
constexpr int kMaxGLErrors = 32;

}  // namespace

bool GLErrorText(char* buffer, size_t size) {
  std::string text;
  int count = 0;
  for (GLenum error = glGetError(); error != GL_NO_ERROR && count < kMaxGLErrors;
       error = glGetError(), ++count) {
    if (count == 0) text = kGLStateError;
    const GLubyte* name = gluErrorString(error);
    text += "\n        ";
    text += name ? reinterpret_cast<const char*>(name) : "unknown error";
  }
  if (buffer && size > 0) std::snprintf(buffer, size, "%s", text.c_str());
  return count > 0;
}
