// Vellox's own string table.
#pragma once

#include <string>

std::string velloxString(unsigned id);
