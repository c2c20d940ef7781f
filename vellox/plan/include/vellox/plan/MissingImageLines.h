// The lines of the missing-images report.
#pragma once

#include <string>
#include <vector>

class CImagePlan;

// The report's lines in the order they are listed. mode 0: the whole
// profile; mode 1: the applications of server serverNumber (from 1).
std::vector<std::string> missingImageLines(CImagePlan& plan, const char* profilePath, int mode, int serverNumber);
