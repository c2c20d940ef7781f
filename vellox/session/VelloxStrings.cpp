// Vellox's string table: messages and titles by number.
#include "vellox/session/VelloxStrings.h"

#include <map>

namespace {
// Maps each number to its text; code refers to texts by number, so renumbering an entry changes
// what its callers get. The markers %1 and %2 are stored as they stand and have to be filled in
// after the lookup. In 1137 and 1139 the colon after the drive marker is part of the text, so the
// drive argument is a bare letter: with D, 1139 reads "drive D:". Entries 102 and 103 are not
// messages but relative file paths, which InitInstance hands to the two CInfo templates. Trailing
// blanks and newlines, as in 1107, belong to the text too.
const std::map<unsigned, const char*> kStrings = {
    {101, "&About Vellox..."},
    {102, ".\\client.tpl"},
    {103, ".\\server.tpl"},
    {1100, "You do not have enough disk space in %1 to build all the images this profile needed.\n\n"},
    {1101, "Cannot create dakQXImg.ini file."},
    {1102, "Remove the application or operating system CD, diskette, or both."},
    {1103,
     "Some images for this profile are not available.  Before you can install your clients or servers, return to this "
     "program and redo step 1."},
    {1104, "The supported image set is completely built for this profile."},
    {1105, "Do you really want to quit without building any images?"},
    {1106, "The image set is not completely built.\nDo you really want to stop now?"},
    {1107, "You need %1 MB; you have only %2 MB.\n"},
    {1108,
     "All supported application and operating system images required for this profile have been built.  But you still "
     "have some locally added application images to build manually before you can proceed."},
    {1109,
     "All supported and/or locally added application and operating system images required for this profile have been "
     "built."},
    {1110, "There are no client or server installation diskettes to create for this profile."},
    {1111, "The diskette is not blank! Use a blank, formatted diskette."},
    {1112, "Server diskette creation failed.  Remove the diskette from the drive."},
    {1113, "Copy Failed! Try using a different diskette."},
    {1114, "Server diskette creation is complete.  Remove the diskette from the drive."},
    {1115, "Cancel creating the remaining server application installation diskettes."},
    {1116, "This server application installation diskette is not created."},
    {1117, "Client diskette creation failed!  This diskette is not usable.  Remove the diskette from the drive.  "},
    {1118, "Client diskette creation is complete.  Remove the diskette from the drive."},
    {1119, "This client boot diskette is not created."},
    {1120, "This client boot diskette is not complete.  You cannot use it.  Do you really want to stop now?"},
    {1121, "Cancel creating the remaining client boot diskettes."},
    {1122, "The file bootdsk.img (image base file) not found. "},
    {1123, "Cannot open A: drive.  Make sure there is a diskette in the drive."},
    {1124, "Not enough memory space to process \"Create diskette.\""},
    {1125, "bootdsk.img READ ERROR."},
    {1126, "bootdsk.img WRITE ERROR."},
    {1127, "Error locating the device driver file.  This diskette is not usable."},
    {1128, "The computer name of this server is not the same one used for this profile."},
    {1129, "The applications selected for this server in this profile have been installed."},
    {1130, "No applications have been selected to install on the current server."},
    {1131,
     "This profile is not complete.  Return to the Ostrel, complete all the dialog boxes for this profile, and click "
     "\"Finish\" on the last dialog box to complete it."},
    {1132,
     "This profile database is not complete.  You cannot use it now.  You need to redo the Ostrel program to finish "
     "this profile."},
    {1133, "File \"%1\" is not a valid profile.  Profile names use extension \".zpf\"."},
    {1134, "Are you sure you want to exit the Vellox program?"},
    {1135, "The diskette is not 1.44 MB.  Use the correct diskette."},
    {1136, "No valid CD_ROM drive."},
    {1137, "Insert the CD titled \"%1\" into drive %2: and click OK. "},
    {1138, "The image in CD titled \"%1\" will not be built at this time."},
    {1139, "The CD inserted into drive %1: is not valid.\n"},
    {1140, "Insert the diskette titled \"%1\" into drive A: and click OK."},
    {1141, "The image for diskette titled \"%1\" will not be built at this time."},
    {1142,
     "The diskette inserted in drive A: is not valid.\nInsert the diskette titled \"%1\" into drive A: and click OK."},
    {1143, "The image for this application is not built at this time"},
    {1144, "Building images"},
    {1145, "Create the boot diskette for client %1"},
    {1146, "Create server application installation diskette for %1"},
    {1147, "Copying, please wait ..."},
    {1148, "Install applications on this server (%1)"},
    {1149,
     "The image \"%1\" is not built: its files could not all be written to %2.\n\n"
     "Make room in the image directory or check its disk, then redo this step."},
    {1150, "The image \"%1\" is built, but its name could not be written to the image registry %2."},
    {1151,
     "The image \"%1\" is not built: %2.\n\n"
     "Nothing of it was kept. Check the medium, or use another copy of it, then redo this step."},
    // Network only: the boot diskette goes to the network-boot folder alone,
    // so the boxes that end a client say so instead of asking for the
    // diskette to be removed.
    {1152, "Client boot diskette creation is complete.  It is in the network-boot folder %1; no diskette was written."},
    {1153,
     "Client boot diskette creation failed!  This client cannot start from the network-boot folder %1.  No "
     "diskette was written."},
    {57344, "Vellox"},
    {57345,
     "Cannot access the server installation startup file.  You could have used invalid profile name that is not "
     "detected by the Ostrel.  Please call support for help."},
    {57346, "No applications have been selected to install for server %1."},
};
}  // namespace

// Returns the text for id as a string of the caller's own, so changing the result leaves the table
// as it was. Markers are still in it: 1148 comes back with "(%1)" at its end. A number with no
// entry, such as 1099, gives an empty string and no error, so a caller that must tell the
// difference tests for empty, as the missing-images dialog does with 101. The table is built
// during static initialisation, so an initialiser of a global in another source file must not rely
// on this lookup.
std::string velloxString(unsigned id) {
    // find leaves the map unchanged when the number is absent. The [] operator would not compile
    // on this const map, and on a non-const one it would insert a null pointer for each unknown
    // number. Since lookups only read, concurrent calls need no lock once the table is built.
    auto it = kStrings.find(id);
    // The end test has to come before it->second, because the end iterator refers to no entry.
    // Both branches make a std::string, so the caller never handles a raw pointer and has no null
    // to check for.
    return it == kStrings.end() ? std::string() : std::string(it->second);
}
