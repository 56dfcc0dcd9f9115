// GL context creation. Window contexts are SDL's. The windowless context is
// SDL's too when the window layer runs on a display (a hidden window on the
// same connection and GL library as every other window), so that no second
// GL library ever holds a context on the thread; without a display it is EGL
// on the surfaceless (or device) platform.
#include "context.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include "hooks_impl.h"
#include "velko_win32/native.h"

VeGLContext* VeGLContext::s_current = nullptr;

namespace {

bool g_started = false;
bool g_windowlessTried = false;
VeGLContext* g_windowless = nullptr;

EGLDisplay OpenDisplay() {
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto has = [&](const char* name) { return clientExtensions && std::strstr(clientExtensions, name); };
    EGLint major = 0, minor = 0;
    if (getPlatformDisplay && has("EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
    }
    if (getPlatformDisplay && has("EGL_EXT_platform_device")) {
        auto queryDevices = (PFNEGLQUERYDEVICESEXTPROC)eglGetProcAddress("eglQueryDevicesEXT");
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (queryDevices && queryDevices(8, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
            }
        }
    }
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor)) return display;
    return EGL_NO_DISPLAY;
}

bool HasGL45() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > 4 || (major == 4 && minor >= 5);
}

// The windowless context on the window system: an OpenGL context of a hidden
// 1x1 window.
VeGLContext* CreateOnDisplay() {
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        VeHooks::Log(3, "no hidden window for a windowless GL context (%s)", SDL_GetError());
        return nullptr;
    }
    VeGLContext* context = VeGLContext::CreateForWindow(window);
    if (!context) {
        VeHooks::Log(3, "cannot create a windowless OpenGL 4.5 core context on the display");
        SDL_DestroyWindow(window);
    }
    return context;
}

}  // namespace

bool VeGLContext::Started() { return g_started; }
void VeGLContext::ForgetCurrent() { s_current = nullptr; }

VeGLContext* VeGLContext::GetWindowless() {
    if (g_windowlessTried) return g_windowless;
    g_windowlessTried = true;
    g_started = true;
    // Asking first also lets the window layer load its GL library before any
    // context is current.
    if (!VeWin32IsHeadless()) {
        g_windowless = CreateOnDisplay();
        if (g_windowless) g_windowless->windowless_ = true;
        return g_windowless;
    }
    EGLDisplay display = OpenDisplay();
    if (display == EGL_NO_DISPLAY) {
        VeHooks::Log(3, "no EGL display for a windowless GL context");
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        VeHooks::Log(3, "EGL cannot bind the OpenGL API");
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        VeHooks::Log(3, "cannot create a windowless OpenGL 4.5 core context (EGL error 0x%x)", eglGetError());
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) || !HasGL45()) {
        VeHooks::Log(3, "the windowless GL context does not offer OpenGL 4.5");
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return nullptr;
    }
    VeGLContext* result = new VeGLContext();
    result->display_ = display;
    result->context_ = context;
    result->windowless_ = true;
    s_current = result;
    result->InitState();
    g_windowless = result;
    return result;
}

VeGLContext* VeGLContext::CreateForWindow(SDL_Window* window) {
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return nullptr;
    g_started = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The window system's context cannot become current while an EGL one is.
    if (s_current && !s_current->sdlContext_) {
        eglMakeCurrent(s_current->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        s_current = nullptr;
    }
    // An X error on the way (logged by the window layer) fails the creation.
    const unsigned xErrors = VeWin32XErrorCount();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context && VeWin32XErrorCount() != xErrors) {
        SDL_GL_DeleteContext(context);
        context = nullptr;
        SDL_SetError("the X server refused a request");
    }
    if (!context) {
        VeHooks::Log(2, "no GL context for the window (%s); frames reach it through its surface", SDL_GetError());
        return nullptr;
    }
    if (!HasGL45()) {
        SDL_GL_DeleteContext(context);
        s_current = nullptr;
        return nullptr;
    }
    VeGLContext* result = new VeGLContext();
    result->sdlContext_ = context;
    result->window_ = window;
    s_current = result;
    result->InitState();
    return result;
}

void VeGLContext::Activate() {
    // EGL and SDL's window system may not both hold a current context on one thread.
    if (s_current && (s_current->sdlContext_ != nullptr) != (sdlContext_ != nullptr)) {
        if (s_current->sdlContext_)
            SDL_GL_MakeCurrent(s_current->window_, nullptr);
        else
            eglMakeCurrent(s_current->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (sdlContext_) {
        SDL_GL_MakeCurrent(window_, (SDL_GLContext)sdlContext_);
    } else {
        eglBindAPI(EGL_OPENGL_API);
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    s_current = this;
}

void VeGLContext::InitState() {
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    renderer_ = renderer ? renderer : "";
    VeHooks::SetRendererName(renderer_.c_str());
    // Direct3D conventions: first row on top, depth range 0..1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
}

void VeGLContext::Release() {
    if (windowless_) return;
    if (s_current == this) s_current = nullptr;
    SDL_GL_DeleteContext((SDL_GLContext)sdlContext_);
    delete this;
}

void VeGLContext::SwapWindow(int interval) {
    if (!sdlContext_) return;
    MakeCurrent();
    if (interval != interval_) {
        SDL_GL_SetSwapInterval(interval);
        interval_ = interval;
    }
    SDL_GL_SwapWindow(window_);
}
