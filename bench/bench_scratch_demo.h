// A scratch copy of a demo directory at 640 by 360 without vertical sync,
// the working directory while it lives, for the benchmarks that start the
// engine on a demo.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

struct ScratchDemo
{
    // fill copies the demo into the directory it is given.
    explicit ScratchDemo(const std::function<void(const std::string&)>& fill)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        char pattern[] = "/tmp/velko_demo_bench_XXXXXX";
        dir = mkdtemp(pattern);
        fill(dir);
        std::ofstream(dir + "/Velko.ini", std::ios::app)
            << "\ndisplay.windowWidth = 640\ndisplay.windowHeight = 360\ndisplay.waitForVSync = false\n";
        char here[4096];
        ok = getcwd(here, sizeof(here)) && chdir(dir.c_str()) == 0;
        previous = ok ? here : "";
    }
    ~ScratchDemo()
    {
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            perror("chdir");
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::string previous;
    bool ok = false;
};
