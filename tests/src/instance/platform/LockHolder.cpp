// Helper process for the instance lock tests. Takes the lock named by its
// first argument, prints the outcome of GetLastError() on one line, then
// waits until its standard input closes (or it is killed).
// With a second argument "exec", it replaces itself by `sleep 300` after
// taking the lock, to show that the lock does not survive into a new program.

#include "platform/InstanceMutex.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::wstring name = QString::fromLocal8Bit(argv[1]).toStdWString();
    const HANDLE handle = CreateMutexW(nullptr, true, name.c_str());
    std::printf("%lu\n", GetLastError());
    std::fflush(stdout);
    if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("exec")) {
        execlp("sleep", "sleep", "300", static_cast<char *>(nullptr));
        return 3;
    }
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    CloseHandle(handle);
    return 0;
}
