// The program's name and version as it reports them: on the command line, in the About box and
// as the title of its alerts.
#pragma once

namespace monitor {

inline constexpr char kProgramName[] = "vardmon";
// The id of the desktop entry the package installs, which is also the icon theme's name for the
// program's icon.
inline constexpr char kDesktopEntryId[] = "org.vardmon.vardmon";

// The project's version, configured in at build time ("1.6.0").
const char* ProgramVersion();

}  // namespace monitor
