// GL contexts of the layer: one process-wide windowless context (EGL without
// a surface) for devices made before or without a window, and one context per
// swap-chain window that can take GL.
#pragma once
#include <string>
#include "gl.h"

struct SDL_Window;

class VeGLContext {
public:
    // The windowless context, made on first use; null when EGL or GL 4.5 is missing.
    static VeGLContext* GetWindowless();
    // A context drawing into the window; null when the window cannot take one.
    static VeGLContext* CreateForWindow(SDL_Window* window);
    // Whether any GL context has been made in this process.
    static bool Started();
    // Called whenever a context other than the layer's may have been made current.
    static void ForgetCurrent();

    void MakeCurrent() {
        if (s_current != this) Activate();
    }
    // Windowless: nothing. Window contexts are destroyed.
    void Release();

    // The window drawn into; null for the windowless context.
    SDL_Window* Window() const { return windowless_ ? nullptr : window_; }
    const std::string& Renderer() const { return renderer_; }
    void SwapWindow(int interval);

private:
    VeGLContext() = default;
    void Activate();
    void InitState();

    static VeGLContext* s_current;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    void* sdlContext_ = nullptr;
    SDL_Window* window_ = nullptr;
    int interval_ = -1;
    bool windowless_ = false;
    std::string renderer_;
};
