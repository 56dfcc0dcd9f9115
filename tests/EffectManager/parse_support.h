#pragma once
// Whole parses of effect texts for the grammar and builder tests.
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectScanner.h"
#include "graphics/log_capture.h"

#include <string>
#include <vector>

class VeEffect;
class VeEffectBuilder;

// Parses text as "fx.vefx" with builder and gives Parse's result. The
// messages logged go to errors as "<line>: <message>"; the line is "?" for
// messages logged at the engine's own source.
inline VeEffect* ParseEffectText(const std::string& text, VeEffectBuilder& builder,
                                 std::vector<std::string>* errors = nullptr)
{
    LogCapture log;
    VeEffectScanner::Start("fx.vefx", VeString(text.c_str()), &builder);
    VeEffect* effect = VeEffectParser::Parse();
    VeEffectScanner::Reset();
    for (size_t i = 0; errors && i < log.lines.size(); ++i)
    {
        const std::string& line = log.lines[i].first;
        const size_t open = line.find('('), close = line.find(") : ");
        const bool inFile = line.compare(0, 8, "fx.vefx(") == 0 || line[0] == '/';
        errors->push_back((inFile ? line.substr(open + 1, close - open - 1) : "?") + ": " + log.Messages()[i]);
    }
    return effect;
}

inline std::string JoinLines(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : "\n") + item;
    return out;
}
