// Settings taken from the environment (the only outside settings the
// program reads, besides the shell's $SHELL).
#pragma once
#include <string>

// The value of environment variable name; false when it is not set.
bool PlatformSetting(const char *name, std::string &value);
