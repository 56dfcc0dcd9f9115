#pragma once
// A log listener for tests that records every line while it lives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/VeLogManager.h"

// Records every log line while it lives.
class LogCapture : public VeLogListener
{
public:
    LogCapture() { VeLogManager::GetRef()->AddListener(this); }
    ~LogCapture() override { VeLogManager::GetRef()->RemoveListener(this); }

    void LogMessage(const VeString& text, VeLogMessageType level) override
    {
        lines.emplace_back(text.GetText(), level);
    }

    // Lines holding text (at the given level, when one is given).
    size_t Count(const std::string& text, int level = -1) const
    {
        size_t n = 0;
        for (const auto& line : lines)
            if (line.first.find(text) != std::string::npos && (level < 0 || line.second == level))
                ++n;
        return n;
    }
    bool Has(const std::string& text, int level = -1) const { return Count(text, level) > 0; }
    // Index of the first line holding text, or -1.
    int IndexOf(const std::string& text) const
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].first.find(text) != std::string::npos)
                return (int)i;
        return -1;
    }
    // The message part of every line: what follows the time stamp and level tag.
    std::vector<std::string> Messages() const
    {
        static const char* const tags[] = {"DEBUG: ", "WARNING: ", "ERROR: ", "CRITICAL: "};
        std::vector<std::string> out;
        for (const auto& line : lines)
        {
            std::string text = line.first;
            size_t stamp = text.find("] ");
            if (stamp != std::string::npos)
                text = text.substr(stamp + 2);
            for (const char* tag : tags)
                if (text.compare(0, strlen(tag), tag) == 0)
                    text = text.substr(strlen(tag));
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }
    // Expects one line, an error holding refusal; with a null refusal, no line.
    void ExpectOnlyRefusal(const char* refusal) const
    {
        if (!refusal)
        {
            EXPECT_TRUE(lines.empty());
            return;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(Has(refusal, VE_LOG_ERROR)) << lines[0].first;
    }
    void Clear() { lines.clear(); }

    std::vector<std::pair<std::string, VeLogMessageType>> lines;
};
