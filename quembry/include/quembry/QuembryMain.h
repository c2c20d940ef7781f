// Quembry's entry point behind either backend.
#pragma once

int runQuembry();
