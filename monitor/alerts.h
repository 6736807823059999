// The alert texts of the monitor program: the sentences run together without a space after each
// full stop, and the voltage alert has two spaces after its closing bracket. Users and support
// scripts quote them as they stand, so they are kept byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace monitor {

// Caption of every alert box.
inline constexpr char kAlertCaption[] = "Message";

// %s: the drive's root path.
inline constexpr char kDiskAlertFormat[] =
    "The <%s> hard drive is out of space."
    "Delete files in temporary directories (e.g., TEMP, TMP, etc.)."
    "Compress the hard drive."
    "Uninstall or remove unused software."
    "Defragment the hard drive."
    "Decrease the amount of disk space Windows uses for virtual memory."
    "  To do this, double-click the System icon in the Windows Control Panel."
    "Install an additional hard drive or replace the current drive with a larger one.";

// Virtual or physical memory low; no placeholder.
inline constexpr char kMemoryAlertText[] =
    "The computer has run out of memory to run applications."
    "Close unnecessary applications."
    "Increase the amount of disk space Windows uses for virtual memory."
    "  To do this, double-click the System icon in the Windows Control Panel."
    "Reboot the computer."
    "Install more memory."
    "  To get information on memory upgrade options, "
    "click Memory|Physical Memory from within Dirura Voveroz."
    "If the problem continues, call a support representative.";

// %s: the voltage row's label.
inline constexpr char kVoltageAlertFormat[] =
    "The <%s Voltage>  supplied by your computer's power supply "
    "is not within manufacturer's specifications."
    "Determine if the outlet the computer is plugged into is providing a consistent supply of power."
    "Turn off the computer, install a surge protector or a UPS with surge protection, "
    "and turn the computer back on."
    "If the problem continues, call a support representative.";

// %s: "CPU A Temp." or "CPU B Temp.".
inline constexpr char kTemperatureAlertFormat[] =
    "The <%s> has exceeded manufacturer's specifications."
    "Turn the computer off and let it cool down."
    "Lower the room temperature or relocate the computer to a cooler location."
    "Provide adequate ventilation around the computer."
    "If the problem continues, call a support representative.";

// %s: "CPU A Fan" or "CPU B Fan".
inline constexpr char kFanAlertFormat[] =
    "A <%s> that is used to cool your computer has stopped functioning."
    "Save Your current work and then turn the computer off and back on."
    "If the problem continues, call a support representative.";

// `format` with its one "%s" replaced by `value` taken as plain text (a mount point may itself
// contain a percent sign, so it never becomes part of a format).
std::string FormatAlert(std::string_view format, std::string_view value);

}  // namespace monitor
