// Helpers of the benchmarks whose peers draw with raw OpenGL 4.5, on the
// layer's context or on a surfaceless one of their own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

// A compiled shader; a compile error is printed.
inline GLuint CompileGLShader(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char text[1024];
        glGetShaderInfoLog(shader, sizeof(text), nullptr, text);
        fprintf(stderr, "%s\n", text);
    }
    return shader;
}

// A program of the two shaders, or 0 when it does not link.
inline GLuint LinkGLProgram(const char* vertexSource, const char* fragmentSource)
{
    GLuint program = glCreateProgram();
    GLuint vs = CompileGLShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = CompileGLShader(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The same, the benchmark skipped when it does not link.
inline GLuint LinkGLProgram(benchmark::State& state, const char* vertexSource, const char* fragmentSource)
{
    GLuint program = LinkGLProgram(vertexSource, fragmentSource);
    if (!program)
        state.SkipWithError("program not linked");
    return program;
}

// Float attribute index of vao: size components at offset in the buffer of
// binding.
inline void GLFloatAttribute(GLuint vao, GLuint index, GLint size, GLuint offset, GLuint binding = 0)
{
    glEnableVertexArrayAttrib(vao, index);
    glVertexArrayAttribFormat(vao, index, size, GL_FLOAT, GL_FALSE, offset);
    glVertexArrayAttribBinding(vao, index, binding);
}

// A width x height RGBA8 framebuffer (with a D24S8 depth-stencil buffer when
// asked), bound for drawing and reading, the viewport on all of it.
struct GLTarget
{
    GLTarget(GLsizei width, GLsizei height, bool depthStencil = false)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &color);
        glTextureStorage2D(color, 1, GL_RGBA8, width, height);
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, color, 0);
        if (depthStencil)
        {
            glCreateRenderbuffers(1, &depth);
            glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, width, height);
            glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, width, height);
    }
    ~GLTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        if (depth)
            glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(1, &color);
    }
    GLTarget(const GLTarget&) = delete;
    GLTarget& operator=(const GLTarget&) = delete;
    GLuint color = 0, depth = 0, fbo = 0;
};

// Whether some pixel of row y (width pixels) of the bound read framebuffer
// has red in it: the peer drew where it should on a black clear.
inline bool GLRowDrawn(GLsizei width, GLint y)
{
    std::vector<uint8_t> row((size_t)width * 4);
    glReadPixels(0, y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    for (GLsizei x = 0; x < width; ++x)
        if (row[(size_t)x * 4] != 0)
            return true;
    return false;
}

// A surfaceless OpenGL 4.5 core context made current, for the peers that
// run without the layer; false when there is none.
inline bool MakeSurfacelessGLContext()
{
    auto getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display = getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                    : eglGetDisplay(EGL_DEFAULT_DISPLAY);
    eglInitialize(display, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}
