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

// A fresh directory under /tmp, the working directory while it lives;
// removed with what is in it at the end.
struct ScratchDirectory
{
    // fill, when given, puts the contents into the directory before it
    // becomes the working directory.
    explicit ScratchDirectory(const char* prefix, const std::function<void(const std::string&)>& fill = {})
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        dir = mkdtemp(pattern.data());
        if (fill)
            fill(dir);
        char here[4096];
        ok = getcwd(here, sizeof(here)) && chdir(dir.c_str()) == 0;
        previous = ok ? here : "";
    }
    ~ScratchDirectory()
    {
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            perror("chdir");
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::string previous;
    bool ok = false;
};

struct ScratchDemo : ScratchDirectory
{
    // fill copies the demo into the directory it is given.
    explicit ScratchDemo(const std::function<void(const std::string&)>& fill)
        : ScratchDirectory("velko_demo_bench", [&fill](const std::string& where) {
              setenv("SDL_VIDEODRIVER", "offscreen", 0);
              fill(where);
              std::ofstream(where + "/Velko.ini", std::ios::app)
                  << "\ndisplay.windowWidth = 640\ndisplay.windowHeight = 360\ndisplay.waitForVSync = false\n";
          })
    {
    }
};
