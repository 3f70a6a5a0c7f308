#pragma once

class IPluginManager;

// Safe start may keep off the plugin that shows the launcher's window; the
// launcher would then run with nothing on screen and no way to ask for the
// window again. So the host asks the player itself, right after the plugins
// are loaded: a plain dialog names the plugin, says what happened, and
// offers "Try it again" (the library goes off the list; true: the launcher
// restarts at once to load it) or "Start without it" (false: the start goes
// on as it would). The technical cause is in the dialog's details and in
// the log.
//
// Nothing is asked, and false returned, when no window plugin is kept off,
// when another library holds the window's role, or on a platform that no
// one sees (offscreen, minimal): the log then says how to load it again. A
// termination signal while asking closes the dialog as "Start without it".
bool playerTriesTheWindowAgain(IPluginManager *plugins);
