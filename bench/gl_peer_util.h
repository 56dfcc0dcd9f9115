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
