// Quembry's own string table: its messages and its title.
#pragma once

#include <string>

std::string quembryString(unsigned id);
