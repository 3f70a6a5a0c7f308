#include "InformationRequest.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

const char HelpOption[] = "--help";
const char VersionOption[] = "--version";

const char UsageText[] =
    "Usage: orvane [ARGUMENT...]\n"
    "\n"
    "Starts the Orvane launcher with the given arguments, or hands them to the\n"
    "launcher that already runs for this user and exits.\n"
    "\n"
    "Arguments:\n"
    "  orvane://<action>/<target>?<query>   a link, e.g. orvane://library or\n"
    "                                       orvane://play/<game>\n"
    "  --launched-by-engine                 started by the game engine\n"
    "  --help                               show this text and exit\n"
    "  --version                            show the versions and exit\n"
    "\n"
    "Each argument is percent-decoded once. --help and --version are answered\n"
    "only as the only argument; anything else goes to the launcher.\n"
    "\n"
    "Exit codes: 0 started and ended normally, or handed over; 1 the command\n"
    "line could not be handed over; 3 no display to show the launcher on.\n";

} // namespace

bool isInformationRequest(int argc, char **argv)
{
    return argc == 2 &&
           (std::strcmp(argv[1], HelpOption) == 0 || std::strcmp(argv[1], VersionOption) == 0);
}

int answerInformationRequest(char **argv)
{
    if (std::strcmp(argv[1], VersionOption) == 0)
        std::printf("Orvane %s\nQt %s\n", ORVANE_VERSION, qVersion());
    else
        std::fputs(UsageText, stdout);
    std::fflush(stdout);
    return 0;
}
