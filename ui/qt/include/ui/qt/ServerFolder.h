// The server's folder: both programs work in the folder that holds the
// installation server's templates (client.tpl, server.tpl). Started from
// elsewhere (the desktop menu starts them in the home folder), they go there
// before anything is read:
//
//   1. VELLOX_SERVER_FOLDER, when set, names it (for scripts);
//   2. else the working folder, when it holds the templates;
//   3. else the folder chosen before, remembered per user in
//      $XDG_CONFIG_HOME/vellox/server-folder (~/.config when unset), when it
//      still holds them;
//   4. else a box says which files the folder lacks and offers to choose the
//      server's folder; the folder chosen is remembered.
#pragma once

#include <string>

namespace ui::qt {

// The template files that mark the server's folder.
extern const char* const kServerFolderFiles[2];

// The files of kServerFolderFiles that folder lacks (names matched without
// regard to case, as the programs find them).
std::string missingTemplates(const std::string& folder);

// Where the folder chosen is remembered.
std::string rememberedServerFolderFile();

// Makes the server's folder the working directory as above; the boxes are
// the program's (title programName). Returns the folder worked in.
std::string enterServerFolder(const std::string& programName);

}  // namespace ui::qt
