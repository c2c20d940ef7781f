/*
 * Holds the program's message texts and finds one by its number with a linear search; a number
 * that is not in the table gives an empty string.
 */
#include "quembry/QuembryStrings.h"

namespace {

struct Entry {
    unsigned id;
    const char* text;
};

// %1 marks the place of the caller's argument: the directory name in 106, the tested path in 108,
// the head of the command in 110. Text 57345 starts with two blanks because it is joined directly
// to the end of 108.
constexpr Entry kStrings[] = {
    {103, "Select a category for the application."},
    {104, "Provide the name of the application."},
    {105, "Provide the path to the application's setup program."},
    {106, "The image directory named \"%1\" is used by another application.  Specify a different path."},
    {107, "Specify whether this application is available on clients, servers, or both."},
    {108,
     "The setup command %1 does not exist.\n\nIf you have copied the installation files to the IMAGES "
     "directory, make sure the correct path and file name are specified."},
    {109, "The name is used by another application.  Specify a different name."},
    {110,
     "%1 is an absolute file name.  Enter it again, using the path name relative to the image directory.\n\n"
     "For example, myapp\\setup\\setup.exe -v."},
    {57344, "Ostrel"},
    {57345,
     "  If you have not copied the installation files, you must do that before you can create installation "
     "diskettes.\n\nDo you really want to add this application to the list before its files are available?"},
};

}  // namespace

std::string quembryString(unsigned id) {
    for (const Entry& e : kStrings)
        if (e.id == id) return e.text;
    return {};
}
