// The help texts by the names of their files.
#include "explorer/help_texts.h"

std::string_view HelpText(std::string_view name)
{
    for (size_t i = 0; i < kHelpFileCount; ++i)
        if (name == kHelpFiles[i].name) return kHelpFiles[i].text;
    return {};
}
