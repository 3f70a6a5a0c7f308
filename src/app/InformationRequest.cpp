/*
 * Recognises a command line made of one known option and answers it with plain stdio and an exit
 * code. The recognition has to come first, because the answer reads argv[1] unchecked and takes
 * whatever is not one of the other two options as a request for help. Help and version only print;
 * the third option also changes the list that KeptOffPlugins keeps.
 */
#include "InformationRequest.h"

#include "olauncher/KeptOffPlugins.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

namespace {

const char HelpOption[] = "--help";
const char VersionOption[] = "--version";
const char TryPluginsAgainOption[] = "--try-plugins-again";

// The options are spelled out again here, so a change to the constants above has to be repeated in
// this text.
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
    "  --try-plugins-again                  clear the list of plugins that safe\n"
    "                                       start keeps off, print the libraries\n"
    "                                       it held and exit; the next start\n"
    "                                       loads them all again\n"
    "  --help                               show this text and exit\n"
    "  --version                            show the versions and exit\n"
    "\n"
    "Each argument is percent-decoded once. --help, --version and\n"
    "--try-plugins-again are answered only as the only argument; anything else\n"
    "goes to the launcher.\n"
    "\n"
    "Exit codes: 0 started and ended normally, or handed over; 1 the command\n"
    "line could not be handed over, or the list of plugins kept off could not\n"
    "be cleared; 3 no display to show the launcher on, or none that answers;\n"
    "4 the command line reached a launcher without a command-line handler;\n"
    "5 the instance lock cannot be used.\n";

// Safe start's list goes whole; the player's way back when the window that
// offers "Try it again" is one of the plugins kept off.
int tryPluginsAgain()
{
    QStringList libraries;
    QString error;
    if (!KeptOffPlugins::tryAllAgain(&libraries, &error)) {
        std::fprintf(stderr, "orvane: the plugins kept off stay off: %s\n",
                     error.toUtf8().constData());
        return 1;
    }
    // An empty list counts as success: the exit code is 0, as after a real clearing.
    if (libraries.isEmpty()) {
        std::fputs("No plugin is kept off; there was nothing to clear.\n", stdout);
        return 0;
    }
    std::fputs("These plugin libraries are no longer kept off; the next start loads them"
               " again:\n",
               stdout);
    for (const QString &library : qAsConst(libraries))
        std::printf("  %s\n", library.toUtf8().constData());
    return 0;
}

} // namespace

bool isInformationRequest(int argc, char **argv)
{
    return argc == 2 &&
           (std::strcmp(argv[1], HelpOption) == 0 || std::strcmp(argv[1], VersionOption) == 0 ||
            std::strcmp(argv[1], TryPluginsAgainOption) == 0);
}

int answerInformationRequest(char **argv)
{
    int exitCode = 0;
    if (std::strcmp(argv[1], VersionOption) == 0)
        std::printf("Orvane %s\nQt %s\n", ORVANE_VERSION, qVersion());
    else if (std::strcmp(argv[1], TryPluginsAgainOption) == 0)
        exitCode = tryPluginsAgain();
    else
        std::fputs(UsageText, stdout);
    // Flushed here so that the answer gets out however the caller then ends the process.
    std::fflush(stdout);
    return exitCode;
}
