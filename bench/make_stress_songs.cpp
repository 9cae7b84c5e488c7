// Writes the stress songs the driver's speed is measured on as IT modules:
// busy5.it, busy5-speed6.it, busy16.it, busy16-speed6.it and vrc7c.it.
//
//   make_stress_songs DIRECTORY

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchSongs.h"
#include "module/ItWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 1;
    }
    using benchsongs::Stress;
    const std::pair<Stress, int> songs[] = {
        {Stress::Busy5, 1}, {Stress::Busy5, 6}, {Stress::Busy16, 1}, {Stress::Busy16, 6}, {Stress::Vrc7c, 1}};
    for (auto [song, speed] : songs) {
        std::string name = benchsongs::stressName(song);
        if (speed != 1)
            name += "-speed" + std::to_string(speed);
        const std::string path = (std::filesystem::path(argv[1]) / (name + ".it")).string();
        std::string reason;
        if (!writeModule(*benchsongs::stressModule(song, speed), path, &reason)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
