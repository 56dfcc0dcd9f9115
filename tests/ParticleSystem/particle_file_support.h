#pragma once
// Helpers of the particle-file tests: log lines split into source, line,
// level and message, and a scan of a text as one line of token names.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleScanner.h"
#include "tests/graphics/log_capture.h"

namespace velko_test
{

struct LoggedLine
{
    std::string source;  // empty when the line names none
    int line;            // 0 when the line names none
    int level;
    std::string message;
};

// The log's "source(line) : [time] LEVEL: message" lines taken apart.
inline std::vector<LoggedLine> Logged(const LogCapture& log)
{
    std::vector<LoggedLine> out;
    const std::vector<std::string> messages = log.Messages();
    for (size_t i = 0; i < log.lines.size(); ++i)
    {
        const std::string& text = log.lines[i].first;
        LoggedLine entry{"", 0, (int)log.lines[i].second, messages[i]};
        const size_t stamp = text.find(" : [");
        if (stamp != std::string::npos)
        {
            std::string source = text.substr(0, stamp);
            const size_t open = source.rfind('(');
            if (!source.empty() && source.back() == ')' && open != std::string::npos)
            {
                entry.line = atoi(source.c_str() + open + 1);
                source = source.substr(0, open);
            }
            entry.source = source;
        }
        out.push_back(entry);
    }
    return out;
}

inline const char* TokenName(int code)
{
    static const char* const names[] = {
        "T_HEADER", "T_TEXTURE_PATH", "T_OBJECT_PATH", "T_CLEAR_COLOR", "T_NEAR_CLIP_PLANE", "T_FAR_CLIP_PLANE",
        "T_GRID_UNIT_SIZE", "T_GRID_SIZE", "T_CAMERA_POS", "T_COORDINATE_FRAME_SIZE", "T_PARTICLE_SYSTEM",
        "T_END_PARTICLE_SYSTEM", "T_PARTICLE_OBJECT", "T_TEXTURE_TILE", "T_ACTION", "T_END_ACTION", "T_PARAM",
        "T_END_PARAM", "T_FIXED", "T_RANDOM", "T_NON_UNIFORM_RANDOM", "T_KEYFRAMED",
        "T_KEYFRAMED_NON_UNIFORM_RANDOM", "T_KEYFRAME_CHANNEL", "T_END_KEYFRAME_CHANNEL", "T_KEYFRAME_TEX_SIZE",
        "T_EMITTER", "T_END_EMITTER", "T_SHAPE", "T_END_SHAPE", "T_TRANSFORM", "T_ROTATION", "T_TRANSLATION",
        "T_SCALE", "T_SHEAR", "T_ANIMATION", "T_END_TRANSFORM", "T_WORLD", "T_WORLD_ROT_CAM_POS", "T_CAMERA",
        "T_SHADER", "T_TEXTURE", "T_EFFECT_PARAM", "T_ID", "T_FLOAT", "T_STRING", "T_BOOL", "T_INTEGER"};
    static_assert(sizeof(names) / sizeof(names[0]) == 48, "48 named tokens");
    if (code >= VeParticleTokens::T_HEADER && code <= VeParticleTokens::T_INTEGER)
        return names[code - VeParticleTokens::T_HEADER];
    return nullptr;
}

// The tokens of the text, each "NAME", "NAME value" or the quoted character,
// with "@line" when the line changed, up to the end of input.
inline std::string Scan(const std::string& text)
{
    VeParticleBuilderBase* none = nullptr;
    BeginParticleFileScan("scan.zip", VeString(text.c_str()), none);
    std::string out;
    int line = 1;
    for (int guard = 0; guard < 1000; ++guard)
    {
        VeParticleTokens::Value value = {};
        const int code = NextParticleToken(value);
        if (!out.empty())
            out += ' ';
        if (GetParticleFileLine() != line)
        {
            line = GetParticleFileLine();
            out += "@" + std::to_string(line) + " ";
        }
        if (code == 0)
        {
            out += "END";
            break;
        }
        const char* name = TokenName(code);
        if (!name)
        {
            out += '\'';
            out += (char)code;
            out += '\'';
            continue;
        }
        out += name;
        char number[32];
        switch (code)
        {
        case VeParticleTokens::T_ID:
        case VeParticleTokens::T_STRING:
            out += " " + std::string(value.text->GetText(), value.text->GetLength());
            delete value.text;
            break;
        case VeParticleTokens::T_INTEGER: out += " " + std::to_string(value.integer); break;
        case VeParticleTokens::T_FLOAT:
            snprintf(number, sizeof(number), " %.9g", value.number);
            out += number;
            break;
        case VeParticleTokens::T_BOOL: out += value.boolean ? " true" : " false"; break;
        default: break;
        }
    }
    // After the end only the end again.
    VeParticleTokens::Value value = {};
    EXPECT_EQ(NextParticleToken(value), 0);
    EndParticleFileScan();
    return out;
}

}  // namespace velko_test
