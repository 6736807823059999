// The alert texts of the monitor program: what went wrong, then what the user can do about it on
// this system, one sentence after another, each on a line of its own, the advice set apart from
// the statement by an empty line. The watch and the hardware page show them in a box titled with
// the program's name.
#pragma once

#include <string>
#include <string_view>

namespace monitor {

// Caption of every alert box: the program's name, as its About box gives it.
inline constexpr char kAlertCaption[] = "Brovik";

// %s: the drive's root path.
inline constexpr char kDiskAlertFormat[] =
    "The <%s> hard drive is out of space.\n\n"
    "Delete files in temporary directories (e.g., /tmp, /var/tmp, ~/.cache).\n"
    "Compress files you rarely use.\n"
    "Uninstall or remove unused software.\n"
    "Empty the trash and remove old logs and package caches.\n"
    "Decrease the size of a swap file kept on this drive. To see the swap files, run "
    "\"swapon --show\".\n"
    "Install an additional hard drive or replace the current drive with a larger one.";

// Virtual or physical memory low; no placeholder.
inline constexpr char kMemoryAlertText[] =
    "The computer has run out of memory to run applications.\n\n"
    "Close unnecessary applications.\n"
    "Increase the swap space. To do this, add a swap file or partition (see \"man swapon\").\n"
    "Reboot the computer.\n"
    "Install more memory. To get information on the installed memory and its free slots, run "
    "\"sudo dmidecode --type memory\".\n"
    "If the problem continues, call a support representative.";

// %s: the voltage row's label.
inline constexpr char kVoltageAlertFormat[] =
    "The <%s Voltage> supplied by your computer's power supply "
    "is not within manufacturer's specifications.\n\n"
    "Determine if the outlet the computer is plugged into is providing a consistent supply of "
    "power.\n"
    "Turn off the computer, install a surge protector or a UPS with surge protection, "
    "and turn the computer back on.\n"
    "If the problem continues, call a support representative.";

// %s: the temperature row's label.
inline constexpr char kTemperatureAlertFormat[] =
    "The <%s> has exceeded manufacturer's specifications.\n\n"
    "Turn the computer off and let it cool down.\n"
    "Lower the room temperature or relocate the computer to a cooler location.\n"
    "Provide adequate ventilation around the computer.\n"
    "If the problem continues, call a support representative.";

// %s: the fan row's label.
inline constexpr char kFanAlertFormat[] =
    "A <%s> that is used to cool your computer has stopped functioning.\n\n"
    "Save your current work and then turn the computer off and back on.\n"
    "If the problem continues, call a support representative.";

// `format` with its one "%s" replaced by `value` taken as plain text (a mount point may itself
// contain a percent sign, so it never becomes part of a format).
std::string FormatAlert(std::string_view format, std::string_view value);

}  // namespace monitor
