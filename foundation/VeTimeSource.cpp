/*
 * Turns the Windows performance counter into seconds, with the frequency and first-call flag
 * shared by all VeRealTimeSource objects.
 */
#include "foundation/VeTimeSource.h"
#include "foundation/VeLogManager.h"

#include <windows.h>

#include <cstdint>

namespace
{

bool g_firstCall = true;
int64_t g_frequency = 1;

} // namespace

double VeRealTimeSource::GetTime()
{
    if (g_firstCall)
    {
        g_firstCall = false;
        LARGE_INTEGER frequency;
        frequency.QuadPart = 0;
        QueryPerformanceFrequency(&frequency);
        g_frequency = frequency.QuadPart;
        if (g_frequency == 0)
        {
            VeLogManager::GetRef()->Log("High-resolution performance counter unavailable!\n", VE_LOG_ERROR, __FILE__,
                                        __LINE__);
            // A divisor of 1 keeps the division below defined on later calls.
            g_frequency = 1;
            return 0.0;
        }
    }
    LARGE_INTEGER count;
    count.QuadPart = 0;
    QueryPerformanceCounter(&count);
    // Floating-point division keeps the fraction: 25 counts at 10 per second give 2.5.
    return (double)((long double)count.QuadPart / (long double)g_frequency);
}
