// Inside src/platform on Windows only: the system's text for an error code,
// without its line end (files_windows.cpp), for every concern's messages.
#pragma once

#include <windows.h>

#include <string>

std::string error_text(DWORD code);
