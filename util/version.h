#pragma once
// The executable's version text for the main window's caption.
#include <string>

// "v." followed by FileVersionText of the running executable; empty until ComputeVersionText.
extern std::string VersionText;
// "1.2.0.8 beta" from the version note of the ELF file at `path`, or "NoVersionInfo".
std::string FileVersionText(const std::string& path);
void ComputeVersionText();
