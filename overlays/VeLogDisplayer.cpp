/*
 * Shows the newest log line and fades it out. The log manager calls LogMessage, which stores text
 * and colour and sets the clock to 0; Display, called once a frame, derives the opacity from that
 * clock. The displayer owns its font, and without one it draws nothing.
 */
#include "overlays/VeLogDisplayer.h"

#include "graphics/VeWindowManager.h"
#include "overlays/VeFont.h"

VeLogDisplayer::VeLogDisplayer(VeTimeSubject* source)
    : clock(source), font(nullptr), color(1, 1, 1, 1), displayDuration(5), fadeTime(1)
{
    font = VeFont::CreateCustomFont("defaultfont.vef2", 12, "Global/gCustomFont.vefx");
    if (!font)
    {
        VeLogManager::GetRef()->Log("Unable to load font for log displayer.  Attempting fallback to D3DX fonts.",
                                    VE_LOG_WARNING, __FILE__, __LINE__);
        font = VeFont::CreateSystemFont("Arial", 14, false, false);
    }
    // Registered last, so that lines logged while the fonts load do not reach a displayer still
    // under construction.
    VeLogManager::GetRef()->AddListener(this);
}

VeLogDisplayer::~VeLogDisplayer()
{
    // Listening ends before the members go, so no line arrives at a half-destroyed object.
    VeLogManager::GetRef()->RemoveListener(this);
    delete font;
}

VeVector4 VeLogDisplayer::LevelColor(int level)
{
    switch (level)
    {
    case VE_LOG_DEBUG:
        return VeVector4(0, 1, 0, 1);
    case VE_LOG_WARNING:
        return VeVector4(1, 1, 0, 1);
    case VE_LOG_ERROR:
        return VeVector4(1, 0, 0, 1);
    case VE_LOG_CRITICAL:
        return VeVector4(1, 0, 1, 1);
    default:
        return VeVector4(1, 1, 1, 1);
    }
}

void VeLogDisplayer::LogMessage(const VeString& text, VeLogMessageType level)
{
    message = text;
    clock.SetTime(0);
    color = LevelColor(level);
}

void VeLogDisplayer::Display() const
{
    if (!font || message.GetLength() == 0)
        return;
    const double t = clock.GetTime();
    // A duration of 0 shows no line at all.
    if (t > displayDuration || displayDuration <= 0)
        return;
    // With the starting values 5 and 1, f stays 0 up to second 4 and is 0.5 at 4.5, which draws at
    // half opacity.
    double f = (t - (displayDuration - fadeTime)) / fadeTime;
    if (f < 0)
        f = 0;
    if (f > 1)
        f = 1;
    VeWindowManager* window = VeWindowManager::GetRef();
    // A copy: a draw that fails logs, and that line comes straight back to
    // LogMessage, which replaces the stored message.
    const VeString text = message;
    font->RenderText(0, 0, (int32_t)window->GetWindowWidth(), (int32_t)window->GetWindowHeight(), text,
                     VeVector4(color.x, color.y, color.z, (float)(1.0 - f)));
}

void VeLogDisplayer::SetDisplayDuration(float seconds)
{
    displayDuration = seconds < 0 ? 0 : seconds;
    // A duration of 1.5 gives a fade of 0.5. A duration of 0 gives a fade of 0, and Display
    // returns before dividing by it.
    fadeTime = displayDuration / 3 < 1 ? displayDuration / 3 : 1;
}

void VeLogDisplayer::SetFont(VeFont* replacement)
{
    // The displayer owns the replacement from here on and deletes it later; null makes Display
    // draw nothing.
    delete font;
    font = replacement;
}
