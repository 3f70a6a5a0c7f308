// Stands for a game: writes the descriptors it was started with, one
// "<number> <what it is>" line each, to the file named by its argument.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return 1;
    std::string listed;
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder))
            continue;
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        listed += std::string(entry->d_name) + ' ' + (size > 0 ? target : "?") + '\n';
    }
    closedir(folder);
    // Whole or not at all: the test waits for the file to appear.
    const std::string part = std::string(argv[1]) + ".part";
    FILE *out = std::fopen(part.c_str(), "w");
    if (!out || std::fputs(listed.c_str(), out) < 0 || std::fclose(out) != 0)
        return 1;
    return std::rename(part.c_str(), argv[1]) == 0 ? 0 : 1;
}
