#pragma once

// "--help", "--version" or "--try-plugins-again" as the only argument:
// answered on stdout (an error on stderr) before anything else of the
// launcher exists (no application object, no display, no lock, no log), and
// never handed to a running launcher.
bool isInformationRequest(int argc, char **argv);

// Answers the request in argv[1]; the exit code: 0, or 1 when the list of
// plugins kept off could not be cleared.
int answerInformationRequest(char **argv);
