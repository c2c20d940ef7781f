// Why the medium of a drive cannot be used, told in a sentence for the
// operator: the detail text of a box whose designed text says only that the
// drive or medium is not usable. Empty when nothing known is wrong (the
// medium may still be the wrong one).
#pragma once

#include <string>

namespace platform {

// Read: files read; Write: files written (through mtools); RawWrite: the
// whole 1.44 MB medium written from its first byte.
enum class MediumUse { Read, Write, RawWrite };

std::string mediumProblem(char letter, MediumUse use = MediumUse::Read);

// What a diskette or CD-ROM drive holds, for the operator: "no medium", an
// image file or disc with its volume label ("/srv/w95.iso (volume label
// \"WIN95\")"), or "the folder /srv/cd-w95" standing for a CD; empty for
// other drives.
std::string mediumDescription(char letter);

}  // namespace platform
