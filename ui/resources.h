// The program's resources by number: dialog templates, icons, bitmaps and the string table.
// The program registers them once at start-up; windows look them up when they are built.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "dialogtemplate.h"

namespace ui {

// Copies the template (its texts and its control table), so the caller's data may be temporary.
// Registering an id again replaces the template. False for a template with a negative size.
bool RegisterDialogTemplate(int id, const DialogTemplate& dialogTemplate);
bool HasDialogTemplate(int id);

// Icons and bitmaps from image data in any format the toolkit reads (PNG, SVG, ICO, BMP, ...) or
// from a file path (a compiled-in resource path such as ":/art/chip.png" works too). False, and
// nothing registered, when the data is not a readable image. A bitmap is checked by its header
// and decoded when it is first shown.
bool RegisterIconData(int id, std::span<const std::byte> data);
bool RegisterIconFile(int id, const std::string& path);
bool RegisterBitmapData(int id, std::span<const std::byte> data);
bool RegisterBitmapFile(int id, const std::string& path);
// An icon drawn beforehand at several sizes, one image file each: a control takes the smallest
// image at least as large as it shows the icon, a window icon all of them. False, and nothing
// registered, when the list is empty or any file is not a readable raster image (PNG, BMP, ...).
bool RegisterIconFiles(int id, std::span<const std::string> paths);
bool HasIcon(int id);
bool HasBitmap(int id);

struct StringResource {
  int id;
  std::string_view text;
};
void RegisterString(int id, std::string_view text);
void RegisterStrings(std::span<const StringResource> table);
// The string with that number; empty when there is none.
std::string LoadString(int id);

// Forgets every resource (tests start from a clean registry).
void ClearResources();

}  // namespace ui
