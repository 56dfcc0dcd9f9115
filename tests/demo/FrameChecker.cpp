// Checks the frames a headless run of the sample demo left in its run
// directory against the scene's formulas:
//   - as many frames as the fly-path's length and the step give, each of the
//     window's size, and a log without ERROR, CRITICAL or WARNING lines;
//   - the sun's colour at its centre wherever nothing stands in front of it;
//   - each planet's colour at its centre in frames spread over the demo, the
//     moon's only in the second shot;
//   - the base brighter under the spot light at full intensity than at a
//     quarter;
//   - the sun wider on the middle row at full breath than at none, by about
//     what the formula gives;
//   - the logo's texels in its corner;
//   - the title's colour in its band near the top, centred, and nowhere
//     else.
// Colours are compared by class (which channels dominate) and positions
// with a few pixels to spare, so software rasterisation does not disturb
// them.
//
// Usage: orrery_frame_checker <run directory> [step in seconds, default 0.1]
#include "OrreryScene.h"
#include "scene/VeCamera.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace orrery;

namespace
{

int g_failures = 0;

void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printf("FAIL: ");
    vprintf(format, args);
    printf("\n");
    va_end(args);
    ++g_failures;
}

struct Image
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

bool ReadPng(const std::string& path, Image& image)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGBA;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
    {
        png_image_free(&png);
        return false;
    }
    return true;
}

// Colour classes.
// The sun is orange without blue; lit brass keeps a quarter of its red in
// blue.
bool IsSun(const uint8_t* p) { return p[0] > 130 && p[1] * 10 > p[0] * 4 && p[1] * 10 < p[0] * 8 && p[2] * 10 < p[0]; }
bool Dominates(const uint8_t* p, int c)
{
    const int a = p[(c + 1) % 3], b = p[(c + 2) % 3];
    return p[c] > 30 && p[c] * 10 > a * 16 && p[c] * 10 > b * 16;
}
bool IsGrey(const uint8_t* p)
{
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi > 45 && (hi - lo) * 100 < hi * 35;
}
// The moon's lit side: its grey under the sun's warm light, bright, with
// no channel far from the others.
bool IsLitMoon(const uint8_t* p)
{
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi > 120 && (hi - lo) * 100 < hi * 45;
}
// The title's rose: red and blue near its own, green far below both.
bool IsTitle(const uint8_t* p)
{
    return std::abs(p[0] - kTitleColor[0]) <= 30 && std::abs(p[2] - kTitleColor[2]) <= 30 &&
           p[1] * 10 < std::min(p[0], p[2]) * 5;
}
bool IsPlanet(const uint8_t* p, int i)
{
    // The planets' colours: red, green and blue.
    return Dominates(p, i);
}

// What the camera sees at demo time t: the fly-path camera and the parts
// of the orrery as projected disks, each with its distance from the eye.
struct Disk
{
    float x, y, radius, depth;
    int part; // 0 sun, 1-3 planets, 4 moon, 5-7 arms
};

struct View
{
    VeCamera camera;
    VePoint3 eye;
    float focal = 0; // pixels per unit at distance 1

    explicit View(float t)
    {
        eye = CameraPosition(t);
        camera.SetPosition(eye);
        camera.SetOrientation(CameraOrientation(t));
        camera.SetFrustum(kCameraFieldOfView, float(kWindowWidth) / kWindowHeight, kCameraNear, kCameraFar);
        focal = (kWindowWidth / 2.0f) / std::tan(kCameraFieldOfView * kPi / 360.0f);
    }
    float Distance(const VePoint3& p) const
    {
        const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The pixel of p; false behind the eye.
    bool Project(const VePoint3& p, float& x, float& y) const
    {
        const VeVector4 clip = camera.GetViewProjectionMatrix() * VeVector4(p.x, p.y, p.z, 1);
        if (clip.w <= 0.0001f)
            return false;
        x = (clip.x / clip.w + 1) * 0.5f * kWindowWidth;
        y = (1 - clip.y / clip.w) * 0.5f * kWindowHeight;
        return true;
    }
    // The apparent radius in pixels of a sphere at distance d.
    float Radius(float radius, float d) const { return focal * std::tan(std::asin(std::min(0.999f, radius / d))); }
};

std::vector<Disk> Disks(const View& view, float t)
{
    std::vector<Disk> disks;
    const auto sphere = [&](const VePoint3& c, float radius, int part) {
        Disk d;
        const float distance = view.Distance(c);
        if (view.Project(c, d.x, d.y))
        {
            d.radius = view.Radius(radius, distance);
            d.depth = distance - radius;
            d.part = part;
            disks.push_back(d);
        }
    };
    sphere(VePoint3(0, 0, 0), SunRadiusAt(t), 0);
    for (int i = 0; i < kNumPlanets; ++i)
        sphere(PlanetCentre(i, t), kPlanets[i].radius, 1 + i);
    if (MoonVisible(t))
        sphere(MoonCentre(t), kMoonRadius, 4);
    // The arms as chains of small disks, from the hub to the planet.
    for (int i = 0; i < kNumPlanets; ++i)
        for (int s = 0; s <= 24; ++s)
        {
            const float x = kArmStart + (kPlanets[i].orbit - kArmStart) * s / 24.0f;
            sphere(ArmEnd(i, t, x), kArmRadius * 1.5f, 5 + i);
        }
    return disks;
}

// True when a disk nearer than depth (other than the parts skipped) comes
// within margin pixels of (x, y).
bool Covered(const std::vector<Disk>& disks, float x, float y, float depth, int skipA, int skipB = -1,
             float margin = 3)
{
    for (const Disk& d : disks)
    {
        if (d.part == skipA || d.part == skipB || d.depth >= depth)
            continue;
        const float dx = d.x - x, dy = d.y - y;
        if (std::sqrt(dx * dx + dy * dy) <= d.radius + margin)
            return true;
    }
    return false;
}

bool InLogo(float x, float y)
{
    return x >= LogoLeft() - 3 && x <= LogoLeft() + kLogoWidth * kLogoScale + 3 && y >= LogoTop() - 3 &&
           y <= LogoTop() + kLogoHeight * kLogoScale + 3;
}

// The title's band with a few pixels to spare.
constexpr int kTitleMargin = 4;
bool InTitle(float y)
{
    return y >= TitleBandTop() - kTitleMargin && y <= TitleBandBottom() + kTitleMargin;
}

// The title's pixels: inside the band, across the middle of the window, and
// none outside the band.
void CheckTitle(const Image& image, int k)
{
    int inside = 0, outside = 0, left = image.width, right = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            if (!IsTitle(image.At(x, y)))
                continue;
            if (InTitle(float(y)))
            {
                ++inside;
                left = std::min(left, x);
                right = std::max(right, x);
            }
            else if (++outside == 1)
                Fail("frame %d: the title's colour at (%d, %d), outside its band (rows %d to %d)", k, x, y,
                     TitleBandTop() - kTitleMargin, TitleBandBottom() + kTitleMargin);
        }
    // A word of a few letters at a line of 32 pixels covers a few hundred.
    if (inside < 150)
        Fail("frame %d: %d pixels of the title's colour in its band", k, inside);
    else if (std::abs((left + right + 1) - image.width) > 8)
        Fail("frame %d: the title spans columns %d to %d, not centred in %d", k, left, right, image.width);
}

// The median brightness (sum of channels) of the 3 x 3 patch around (x, y):
// the patch may touch the edge of the base where it lies far away.
float PatchBrightness(const Image& image, int x, int y)
{
    std::vector<int> sums;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.Inside(x + dx, y + dy))
            {
                const uint8_t* p = image.At(x + dx, y + dy);
                sums.push_back(p[0] + p[1] + p[2]);
            }
    std::sort(sums.begin(), sums.end());
    return sums.empty() ? 0 : float(sums[sums.size() / 2]);
}

void CheckLog(const std::string& dir)
{
    std::ifstream log(dir + "/VelkoLog.txt");
    if (!log)
    {
        Fail("no VelkoLog.txt in %s", dir.c_str());
        return;
    }
    std::string line;
    int bad = 0;
    while (std::getline(log, line))
        if (line.find("ERROR") != std::string::npos || line.find("CRITICAL") != std::string::npos ||
            line.find("WARNING") != std::string::npos)
        {
            if (++bad <= 10)
                Fail("log: %s", line.c_str());
        }
    if (bad > 10)
        Fail("log: %d more such lines", bad - 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        fprintf(stderr, "usage: orrery_frame_checker <run directory> [step]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const float step = argc == 3 ? float(std::atof(argv[2])) : 0.1f;
    if (!(step > 0))
    {
        fprintf(stderr, "orrery_frame_checker: the step must be above 0\n");
        return 2;
    }
    CheckLog(dir);

    // Frame k shows demo time k x step; the demo restarts (and "-once" ends
    // the run) on the first frame past the fly-path's length, so the frames
    // cover [0, length].
    const int expected = int(std::floor(kDemoLength / step + 0.001f)) + 1;
    int count = 0;
    while (true)
    {
        char name[32];
        snprintf(name, sizeof(name), "/Frame%04d.png", count);
        if (!std::ifstream(dir + name))
            break;
        ++count;
    }
    if (count != expected)
        Fail("%d frames, expected %d (%.1f s at %.3f s a frame)", count, expected, kDemoLength, step);

    int sunChecked = 0, planetChecked[kNumPlanets] = {0, 0, 0}, moonChecked = 0;
    std::vector<float> fullSpot, quarterSpot, wideSun, narrowSun;
    const int spread = std::max(1, count / 12);
    for (int k = 0; k < count; ++k)
    {
        char name[32];
        snprintf(name, sizeof(name), "/Frame%04d.png", k);
        Image image;
        if (!ReadPng(dir + name, image))
        {
            Fail("frame %d: cannot read %s", k, name + 1);
            continue;
        }
        if (image.width != kWindowWidth || image.height != kWindowHeight)
        {
            Fail("frame %d: %d x %d, expected %d x %d", k, image.width, image.height, kWindowWidth, kWindowHeight);
            continue;
        }
        // Everything loops: at the end of the fly-path the scene is back at
        // its start.
        const float t = std::fmod(k * step, kDemoLength);
        const View view(t);
        const std::vector<Disk> disks = Disks(view, t);
        const Disk& sun = disks[0];

        // The logo: a texel of the frame, of the blue inside and of the bar.
        static const int kLogoTexels[3][2] = {{1, 8}, {4, 4}, {15, 7}};
        for (const int* texel : kLogoTexels)
        {
            uint8_t want[4];
            LogoTexel(texel[0], texel[1], want);
            const int x = LogoLeft() + texel[0] * kLogoScale + kLogoScale / 2;
            const int y = LogoTop() + texel[1] * kLogoScale + kLogoScale / 2;
            const uint8_t* got = image.At(x, y);
            if (std::abs(got[0] - want[0]) > 12 || std::abs(got[1] - want[1]) > 12 || std::abs(got[2] - want[2]) > 12)
                Fail("frame %d: logo texel (%d, %d) at pixel (%d, %d) is %d %d %d, expected %d %d %d", k, texel[0],
                     texel[1], x, y, got[0], got[1], got[2], want[0], want[1], want[2]);
        }

        CheckTitle(image, k);

        // The sun at its centre.
        const int sx = int(std::lround(sun.x)), sy = int(std::lround(sun.y));
        if (!Covered(disks, sun.x, sun.y, sun.depth, 0) && image.Inside(sx, sy))
        {
            ++sunChecked;
            const uint8_t* p = image.At(sx, sy);
            if (!IsSun(p))
                Fail("frame %d (t %.2f): the sun's centre (%d, %d) is %d %d %d", k, t, sx, sy, p[0], p[1], p[2]);
        }

        // The sun's width on its middle row, where nothing nearer crosses
        // the row near it.
        bool rowClear = image.Inside(sx, sy);
        for (const Disk& d : disks)
            if (d.part != 0 && d.depth < sun.depth + 2 * SunRadiusAt(t) && std::fabs(d.y - sun.y) <= d.radius + 3 &&
                std::fabs(d.x - sun.x) <= sun.radius + d.radius + 4)
                rowClear = false;
        const float breath = SunBreathWeight(t);
        if (rowClear && (breath > 0.97f || breath < 0.03f))
        {
            int left = sx, right = sx;
            while (left > 0 && IsSun(image.At(left - 1, sy)))
                --left;
            while (right < image.width - 1 && IsSun(image.At(right + 1, sy)))
                ++right;
            (breath > 0.5f ? wideSun : narrowSun).push_back(float(right - left + 1));
        }

        // The spot light's patch of the base.
        float px, py;
        const VePoint3 patch = SpotTarget();
        const float u = std::fmod(t, 10.0f);
        const bool full = u > 0.5f && u < 4.5f, quarter = u > 5.5f && u < 9.5f;
        if ((full || quarter) && view.Project(patch, px, py) && image.Inside(int(px), int(py)) &&
            !Covered(disks, px, py, view.Distance(patch), -1, -1, 5) && !InLogo(px, py) && !InTitle(py))
            (full ? fullSpot : quarterSpot).push_back(PatchBrightness(image, int(px), int(py)));

        // Planets and the moon at their centres, in frames spread over the
        // demo.
        if (k % spread != 0)
            continue;
        for (int i = 0; i < kNumPlanets; ++i)
        {
            const VePoint3 c = PlanetCentre(i, t);
            if (!view.Project(c, px, py) || !image.Inside(int(px), int(py)) || InLogo(px, py) || InTitle(py))
                continue;
            if (Covered(disks, px, py, view.Distance(c) - kPlanets[i].radius, 1 + i, 5 + i))
                continue;
            ++planetChecked[i];
            const uint8_t* p = image.At(int(std::lround(px)), int(std::lround(py)));
            if (!IsPlanet(p, i))
                Fail("frame %d (t %.2f): planet %d's centre (%.0f, %.0f) is %d %d %d", k, t, i + 1, px, py, p[0], p[1],
                     p[2]);
        }
        const VePoint3 moon = MoonCentre(t);
        if (view.Project(moon, px, py) && image.Inside(int(px), int(py)) && !InLogo(px, py) && !InTitle(py) &&
            !Covered(disks, px, py, view.Distance(moon) - kMoonRadius, 4))
        {
            const uint8_t* p = image.At(int(std::lround(px)), int(std::lround(py)));
            if (MoonVisible(t))
            {
                ++moonChecked;
                if (!IsGrey(p) && !IsLitMoon(p))
                    Fail("frame %d (t %.2f): the moon's centre (%.0f, %.0f) is %d %d %d", k, t, px, py, p[0], p[1],
                         p[2]);
            }
            else if (IsGrey(p))
                Fail("frame %d (t %.2f): the moon shows at (%.0f, %.0f) before the second shot", k, t, px, py);
        }
    }

    // Enough of each check ran for it to mean something.
    if (count > 0)
    {
        if (sunChecked < count / 2)
            Fail("the sun's centre was clear in only %d of %d frames", sunChecked, count);
        for (int i = 0; i < kNumPlanets; ++i)
            if (planetChecked[i] < 3)
                Fail("planet %d was checked in only %d frames", i + 1, planetChecked[i]);
        if (moonChecked < 2)
            Fail("the moon was checked in only %d frames", moonChecked);
        const auto mean = [](const std::vector<float>& v) {
            float s = 0;
            for (float x : v)
                s += x;
            return v.empty() ? 0.0f : s / v.size();
        };
        if (fullSpot.size() < 3 || quarterSpot.size() < 3)
            Fail("the spot light's patch was clear in %zu full and %zu quarter frames", fullSpot.size(),
                 quarterSpot.size());
        else if (mean(fullSpot) < 1.4f * mean(quarterSpot))
            Fail("the spot light's patch: brightness %.1f at full intensity, %.1f at a quarter", mean(fullSpot),
                 mean(quarterSpot));
        if (wideSun.empty() || narrowSun.empty())
            Fail("the sun's width was measured in %zu breathing-in and %zu breathing-out frames", wideSun.size(),
                 narrowSun.size());
        else
        {
            // The sun stays about the same distance from the eye: the change
            // of its diameter in pixels at the mean distance.
            const float d = View(kDemoLength / 2).Distance(VePoint3(0, 0, 0));
            const View middle(kDemoLength / 2);
            const float want = 2 * (middle.Radius(kSunRadius + kSunBreath, d) - middle.Radius(kSunRadius, d));
            const float got = mean(wideSun) - mean(narrowSun);
            if (std::fabs(got - want) > 0.35f * want)
                Fail("the sun's width grows by %.1f pixels at full breath, the formula gives %.1f", got, want);
            printf("sun width: %.1f pixels breathing out, %.1f breathing in (formula: +%.1f)\n", mean(narrowSun),
                   mean(wideSun), want);
        }
        printf("spot patch: %.1f at full intensity, %.1f at a quarter\n", mean(fullSpot), mean(quarterSpot));
    }
    printf("%d frames; sun checked in %d, planets in %d, %d and %d, the moon in %d; %d failures\n", count, sunChecked,
           planetChecked[0], planetChecked[1], planetChecked[2], moonChecked, g_failures);
    return g_failures ? 1 : 0;
}
