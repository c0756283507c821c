/*
 * Creates OpenGL contexts that need no window, through EGL pbuffers or an OSMesa library loaded at
 * run time, and reads their pixels back. CreateOffscreen tries the backends in turn, each on a
 * fresh Impl, and wraps the first that succeeds; the reasons of failed attempts gather in one
 * error text. The Impl owns the native handles and releases them in its destructor, even after a
 * half-finished creation. Callers make the context current, draw, read the pixels and release it,
 * and each of these steps branches on the backend kind.
 */
#include "platform/vuPlatformGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

// Takes a code already fetched: eglGetError() resets the error as it reads it, so callers fetch it
// once, directly after the failing call. Codes without a case get the general text.
const char* EglErrorName(EGLint e) {
  switch (e) {
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    default: return "EGL error";
  }
}

// Joins the reasons with "; ", so two failed attempts read "EGL surfaceless: no display; EGL: no
// display". A null error is allowed and drops the text.
void AppendError(std::string* error, const std::string& text) {
  if (!error) return;
  if (!error->empty()) *error += "; ";
  *error += text;
}

// OSMesa is reached through dlopen: linking it beside libGL would make one of
// the two own every gl* symbol of the process.
typedef void* (*OSMesaCreateContextExtFn)(GLenum format, GLint depth, GLint stencil, GLint accum,
                                          void* share);
// dlsym() yields untyped addresses, so the compiler cannot check these signatures; they have to
// agree with the library's own.
typedef GLboolean (*OSMesaMakeCurrentFn)(void* ctx, void* buffer, GLenum type, GLsizei width,
                                         GLsizei height);
typedef void (*OSMesaDestroyContextFn)(void* ctx);
typedef void* (*OSMesaGetCurrentContextFn)();

}  // namespace

// The native handles behind one context. Handles start out as null or EGL's "none" values and are
// filled in as creation proceeds, so the destructor releases just what was obtained. It goes by
// the handles, not by kind, which is set only once creation has succeeded.
struct vucPlatformGLContext::Impl {
  enum Kind { EGL_SURFACELESS, EGL_DEFAULT, OSMESA } kind = EGL_SURFACELESS;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  void* osmesaLibrary = nullptr;
  void* osmesaContext = nullptr;
  // Colour buffer OSMesa draws into, 4 bytes per pixel. It must keep its size and address while
  // the context uses it; as a member it outlives the destructor body, which destroys the context.
  std::vector<uint8_t> osmesaBuffer;
  OSMesaMakeCurrentFn osmesaMakeCurrent = nullptr;
  OSMesaDestroyContextFn osmesaDestroy = nullptr;
  OSMesaGetCurrentContextFn osmesaGetCurrent = nullptr;

  ~Impl() {
    if (context != EGL_NO_CONTEXT) {
      // A context that is still current would only be marked for deletion by EGL, so it is
      // released from this thread first.
      if (eglGetCurrentContext() == context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    // The display stays initialised: EGL displays are process-wide and other
    // contexts may still use it.
    if (osmesaContext && osmesaDestroy) osmesaDestroy(osmesaContext);
    // Last, because osmesaDestroy points into this library.
    if (osmesaLibrary) dlclose(osmesaLibrary);
  }

  // Makes a pbuffer and a context on d, with what naming the attempt in error texts. The display
  // member is set only at full success; until then it is EGL_NO_DISPLAY, so a failure after the
  // surface exists must clean up here with d rather than leave it to the destructor.
  bool CreateEgl(EGLDisplay d, int width, int height, std::string* error, const char* what) {
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY) {
      AppendError(error, std::string(what) + ": no display");
      return false;
    }
    if (!eglInitialize(d, &major, &minor)) {
      AppendError(error, std::string(what) + ": eglInitialize " + EglErrorName(eglGetError()));
      return false;
    }
    // EGL starts each thread with OpenGL ES bound; without this call the context would be created
    // for that API.
    if (!eglBindAPI(EGL_OPENGL_API)) {
      AppendError(error, std::string(what) + ": eglBindAPI " + EglErrorName(eglGetError()));
      return false;
    }
    // Sizes are minimums: EGL may pick a configuration with more bits, but none with fewer.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                    EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Finding no match is not an error for eglChooseConfig, which then succeeds with a count of 0;
    // hence both tests.
    if (!eglChooseConfig(d, configAttribs, &config, 1, &count) || count < 1) {
      AppendError(error, std::string(what) + ": no RGBA8 pbuffer configuration with depth");
      return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(d, config, surfaceAttribs);
    if (surface == EGL_NO_SURFACE) {
      AppendError(error,
                  std::string(what) + ": eglCreatePbufferSurface " + EglErrorName(eglGetError()));
      return false;
    }
    // No version or core profile is asked for, since the fixed-function calls have to keep
    // working.
    context = eglCreateContext(d, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
      AppendError(error, std::string(what) + ": eglCreateContext " + EglErrorName(eglGetError()));
      eglDestroySurface(d, surface);
      surface = EGL_NO_SURFACE;
      return false;
    }
    display = d;
    return true;
  }

  // Loads the library, resolves its entry points, creates the context and tries it out. Every
  // failure just returns: the library handle and context are already members, so the destructor
  // releases them.
  bool CreateOsmesa(int width, int height, std::string* error) {
    osmesaLibrary = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
    if (!osmesaLibrary) osmesaLibrary = dlopen("libOSMesa.so", RTLD_NOW | RTLD_LOCAL);
    if (!osmesaLibrary) {
      const char* text = dlerror();
      AppendError(error, std::string("OSMesa: dlopen ") + (text ? text : "failed"));
      return false;
    }
    auto create = reinterpret_cast<OSMesaCreateContextExtFn>(
        dlsym(osmesaLibrary, "OSMesaCreateContextExt"));
    osmesaMakeCurrent =
        reinterpret_cast<OSMesaMakeCurrentFn>(dlsym(osmesaLibrary, "OSMesaMakeCurrent"));
    osmesaDestroy =
        reinterpret_cast<OSMesaDestroyContextFn>(dlsym(osmesaLibrary, "OSMesaDestroyContext"));
    osmesaGetCurrent = reinterpret_cast<OSMesaGetCurrentContextFn>(
        dlsym(osmesaLibrary, "OSMesaGetCurrentContext"));
    // The four are needed together; with all of them present the other methods can call through
    // these pointers without testing them.
    if (!create || !osmesaMakeCurrent || !osmesaDestroy || !osmesaGetCurrent) {
      AppendError(error, "OSMesa: dlsym: entry points missing");
      return false;
    }
    // 24 depth bits as in the EGL configuration, no stencil and no accumulation buffer; nothing is
    // shared with another context.
    osmesaContext = create(GL_RGBA, 24, 0, 0, nullptr);
    if (!osmesaContext) {
      AppendError(error, "OSMesa: OSMesaCreateContextExt failed");
      return false;
    }
    // The cast comes first so that the product is computed in size_t. At the largest size, 8192 x
    // 8192 x 4, it is 268435456 bytes.
    osmesaBuffer.assign(static_cast<size_t>(width) * height * 4, 0);
    // The engine calls OpenGL through the process's libGL; an OSMesa context
    // that those entry points do not reach cannot serve it.
    void* previous = osmesaGetCurrent();
    if (!osmesaMakeCurrent(osmesaContext, osmesaBuffer.data(), GL_UNSIGNED_BYTE, width, height)) {
      AppendError(error, "OSMesa: OSMesaMakeCurrent failed");
      return false;
    }
    // This call goes through the process's own library, not the one loaded above; a null version
    // is taken to mean that it sees no current context.
    const bool reached = glGetString(GL_VERSION) != nullptr;
    if (!previous) osmesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    if (!reached) {
      AppendError(error, "OSMesa: the process's OpenGL entry points do not reach its context");
      return false;
    }
    kind = OSMESA;
    return true;
  }
};

vucPlatformGLContext::vucPlatformGLContext(std::unique_ptr<Impl> impl, int width, int height)
    : m_impl(std::move(impl)), m_width(width), m_height(height) {}

vucPlatformGLContext::~vucPlatformGLContext() = default;

std::unique_ptr<vucPlatformGLContext> vucPlatformGLContext::CreateOffscreen(int width, int height,
                                                                            std::string* error) {
  // Cleared here because the attempts below only append.
  if (error) error->clear();
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    AppendError(error, "offscreen size out of range");
    return nullptr;
  }
  const char* only = std::getenv("VU_GL_BACKEND");
  // Unset or empty tries both families, EGL before OSMesa; "egl" or "osmesa" leaves out the other.
  const bool tryEgl = !only || !*only || std::strcmp(only, "egl") == 0;
  const bool tryOsmesa = !only || !*only || std::strcmp(only, "osmesa") == 0;

  if (tryEgl) {
    // An extension function, so it is looked up at run time; if it is absent, the attempt is noted
    // and the default display is tried next.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      auto impl = std::make_unique<Impl>();
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (impl->CreateEgl(d, width, height, error, "EGL surfaceless")) {
        impl->kind = Impl::EGL_SURFACELESS;
        // The constructor is private, which rules out std::make_unique here.
        return std::unique_ptr<vucPlatformGLContext>(
            new vucPlatformGLContext(std::move(impl), width, height));
      }
    } else {
      AppendError(error, "EGL surfaceless: eglGetPlatformDisplayEXT missing");
    }
    // A new Impl, so that nothing from the surfaceless attempt carries over.
    auto impl = std::make_unique<Impl>();
    if (impl->CreateEgl(eglGetDisplay(EGL_DEFAULT_DISPLAY), width, height, error, "EGL")) {
      impl->kind = Impl::EGL_DEFAULT;
      return std::unique_ptr<vucPlatformGLContext>(
          new vucPlatformGLContext(std::move(impl), width, height));
    }
  }
  if (tryOsmesa) {
    auto impl = std::make_unique<Impl>();
    if (impl->CreateOsmesa(width, height, error))
      return std::unique_ptr<vucPlatformGLContext>(
          new vucPlatformGLContext(std::move(impl), width, height));
  }
  return nullptr;
}

bool vucPlatformGLContext::MakeCurrent() {
  if (m_impl->kind == Impl::OSMESA)
    return m_impl->osmesaMakeCurrent(m_impl->osmesaContext, m_impl->osmesaBuffer.data(),
                                     GL_UNSIGNED_BYTE, m_width, m_height) != GL_FALSE;
  // The bound API is a setting of each thread, and the caller may be on another thread than the
  // one that created the context.
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  return eglMakeCurrent(m_impl->display, m_impl->surface, m_impl->surface, m_impl->context) ==
         EGL_TRUE;
}

// Acts only if this context is the current one, so another context that has since taken its place
// on the thread is left alone.
void vucPlatformGLContext::DoneCurrent() {
  if (m_impl->kind == Impl::OSMESA) {
    if (m_impl->osmesaGetCurrent() == m_impl->osmesaContext)
      m_impl->osmesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    return;
  }
  if (eglGetCurrentContext() == m_impl->context)
    eglMakeCurrent(m_impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

const char* vucPlatformGLContext::GetBackendName() const {
  switch (m_impl->kind) {
    case Impl::EGL_SURFACELESS: return "EGL surfaceless pbuffer";
    case Impl::EGL_DEFAULT: return "EGL pbuffer";
    case Impl::OSMESA: return "OSMesa";
  }
  return "";
}

// Reads the whole buffer and turns it upside down, as OpenGL delivers the bottom row first. When
// the context is not current it answers false before any OpenGL call, since the pixels would come
// from some other context, and out stays as it was.
bool vucPlatformGLContext::ReadPixelsRGBA(std::vector<uint8_t>& out) const {
  const bool current = m_impl->kind == Impl::OSMESA
                           ? m_impl->osmesaGetCurrent() == m_impl->osmesaContext
                           : eglGetCurrentContext() == m_impl->context;
  if (!current) return false;
  const size_t row = static_cast<size_t>(m_width) * 4;
  std::vector<uint8_t> bottomUp(row * m_height);
  glFinish();
  // Rows must follow each other without padding for the copy below. An alignment of 8 would
  // stretch a 3-pixel row from 12 to 16 bytes. The setting remains in the context afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  out.resize(bottomUp.size());
  // With a height of 3, output row 0 comes from row 2, row 1 from row 1 and row 2 from row 0.
  for (int y = 0; y < m_height; ++y)
    std::memcpy(&out[y * row], &bottomUp[(m_height - 1 - y) * row], row);
  return true;
}

// Asks whichever window-system library has a context on this thread, EGL before GLX. A non-null
// address does not prove that the driver supports the function; check the version or extension as
// well.
void* PlatformGLGetProcAddress(const char* name) {
  if (!name) return nullptr;
  if (eglGetCurrentContext() != EGL_NO_CONTEXT)
    return reinterpret_cast<void*>(eglGetProcAddress(name));
  if (glXGetCurrentContext())
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
  return nullptr;
}
