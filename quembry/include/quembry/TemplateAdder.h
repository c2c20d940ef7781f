// The template side of Quembry: which categories are offered, where the image
// directory is reached from, the checks of a new application against a
// template, and the entries that adding it writes. No window code: each
// operation reads the template file anew and keeps no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/template/CInfo.h"

// The local share that holds the image directory.
inline constexpr const char* kImageShare = "images$";

// The category names to offer, in category order: every category that holds
// fewer than ten applications, whatever its number, and the default category
// (string 52) last when the template has no category of that name.
std::vector<std::string> ListCategories(const CInfo& info);

// The image directory as reached from this computer, ending with a
// backslash: the local path of the share "images$", else "\\\\S\\H\\" from
// the image server and share of the client template.
std::string ResolveImagePath(const CInfo& clientTemplate);

// The command up to its first backslash (the whole command without one);
// leading blanks stay part of the name.
std::string GetImageDirName(const std::string& command);
// A command whose first non-blank character is a backslash.
bool IsAbsoluteCommand(const std::string& command);
// The command, leading blanks kept, up to the first blank after its first
// non-blank character.
std::string GetCommandHead(const std::string& command);

// False when an application of the template has this title / image
// directory / short name (compared without regard to case).
bool IsTitleFree(const CInfo& info, const std::string& title);
bool IsImageDirFree(const CInfo& info, const std::string& name);
bool IsShortNameFree(const CInfo& info, const std::string& name);

// Whether the setup program exists under the image directory; tested is the
// full path that was tried (the command without its leading blanks, taken
// whole, after the image directory).
bool SetupProgramExists(const CInfo& clientTemplate, const std::string& command, std::string& tested);

// Adds the application to the template's category; nothing is written when
// no category was chosen. The default category is created on its first
// addition. Write results are not checked.
void AddToTemplate(const CInfo& info, const std::optional<std::string>& categoryName, const std::string& title,
                   const std::string& setupCommand, const std::string& setupArguments, bool clientChecked,
                   bool serverChecked);
