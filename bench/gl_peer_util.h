// Helpers of the benchmarks whose peers draw with raw OpenGL 4.5 on the
// layer's context.
#pragma once
#include <cstdio>

#include "gl.h"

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
