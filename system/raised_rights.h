// A program started with raised rights (set-user-ID, set-group-ID or file capabilities: what the
// kernel marks as secure execution) was started by someone else than the owner of those rights,
// with an environment and a working directory of their choosing. The monitor programs then take
// from the environment only what a display and the locale need, and give up the raised rights as
// soon as the sensor library has attached: what the library was granted (its I/O ports, the
// BIOS area) stays usable without them.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// True when the kernel started this process with raised rights (AT_SECURE).
bool RaisedRights();

// Whether a program with raised rights keeps the variable NAME=VALUE: the display's and the
// locale's (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, LANG, LANGUAGE, LC_*, TZ, TERM, HOME, USER,
// LOGNAME) and QT_QPA_PLATFORM when it names a built-in platform without options. Everything else
// goes, among it every QT_*, QML_* and XDG_* variable, the desktop session's variables that pick
// a platform theme, and the font, input-method and toolkit module paths: they name plugins,
// modules and files that the toolkit would load into the process.
bool KeptWithRaisedRights(std::string_view name, std::string_view value);

// Removes every variable that KeptWithRaisedRights refuses and sets PATH to the system's
// directories.
void KeepOnlyTrustedEnvironment();

// Gives up the raised rights: the real group and user become the effective and saved ones, every
// capability is dropped, and the process stays undumpable (nobody may attach a debugger to what
// holds a port grant). Returns an empty string, or why it failed; a program must not go on then.
std::string DropRaisedRights();

// Empty when the program's own directory is root's and writable by root alone, else why not.
// The toolkit reads qt.conf beside the program, which may move its plugin directory; with raised
// rights nobody else may be able to put one there (as in a directory holding a hard link).
std::string ProgramDirectoryProblem();

// The checks of DropRaisedRights: empty when no identity or capability is left beyond the real
// user's and group's, else what is.
std::string RightsLeft();

}  // namespace sys
