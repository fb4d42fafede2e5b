// The help texts, built into the program from the files of help/ (one file
// per subject, plain ASCII): the build makes a source of them, so the program
// needs no file beside it to show its help.
#pragma once
#include <cstddef>
#include <string_view>

struct HelpFile {
    const char *name;       // the file's name without ".txt"
    std::string_view text;  // its bytes
};

// Every file of help/, in name order.
extern const HelpFile kHelpFiles[];
extern const size_t kHelpFileCount;

// The text of help/<name>.txt; empty when there is no such file.
std::string_view HelpText(std::string_view name);
