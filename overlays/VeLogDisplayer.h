#pragma once
// The latest log line on screen: a log listener that keeps the last line it
// hears, coloured by its level, and draws it for a few seconds, fading it out
// over the last part of that time.

#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"
#include "foundation/VeTimer.h"
#include "foundation/VeVector.h"

class VeFont;

class VeLogDisplayer : public VeLogListener
{
public:
    // The display clock follows source. The font is the custom
    // "defaultfont.vef2" of size 12, else the system font "Arial" of height
    // 14 (with a warning). Registers with the log manager.
    explicit VeLogDisplayer(VeTimeSubject* source);
    // Unregisters, then deletes the font.
    ~VeLogDisplayer() override;

    // Keeps the complete line, restarts the clock and takes the level's
    // colour.
    void LogMessage(const VeString& text, VeLogMessageType level) override;
    // Draws the line over the whole window, fading over the last part of the
    // display duration; nothing once the duration has passed.
    virtual void Display() const;

    // Negative gives 0; the fade is a third of it, at most one second.
    void SetDisplayDuration(float seconds);
    float GetDisplayDuration() const { return displayDuration; }

    // The colour a line of the level is drawn in (its alpha unused).
    static VeVector4 LevelColor(int level);

    const VeString& GetMessage() const { return message; }
    const VeVector4& GetColor() const { return color; }
    float GetFadeTime() const { return fadeTime; }
    VeFont* GetFont() const { return font; }
    // For tests: a font of the caller's in place of the displayer's own.
    void SetFont(VeFont* replacement);

private:
    VeLogDisplayer(const VeLogDisplayer&) = delete;
    VeLogDisplayer& operator=(const VeLogDisplayer&) = delete;

    VeString message;
    VeTimer clock;
    VeFont* font;
    VeVector4 color;
    float displayDuration;
    float fadeTime;
};
