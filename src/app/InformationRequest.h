#pragma once

// "--help" or "--version" as the only argument: answered on stdout before
// anything else of the launcher exists (no application object, no display,
// no lock, no log), and never handed to a running launcher.
bool isInformationRequest(int argc, char **argv);

// Prints the answer to the request in argv[1]; the exit code, 0.
int answerInformationRequest(char **argv);
