/*
 * Copies an environment variable; an unset one leaves value untouched.
 */
#include "platform/settings.h"

#include <cstdlib>

bool PlatformSetting(const char *name, std::string &value)
{
    const char *v = std::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}
