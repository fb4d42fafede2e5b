/*
 * Opens a shared library at run time and looks up its functions, turning each failure into a
 * message that names the library and, where the loader was asked, its reason.
 */
#include "util/sharedlib.h"

#include <dlfcn.h>

namespace {

std::string LoaderReason()
{
    const char *why = dlerror();
    return why ? why : "the dynamic loader gives no reason";
}

}  // namespace

std::string SharedLibrary::Load(const char *soname, bool (*find)(const SharedLibrary &library, std::string &error))
{
    SharedLibrary library;
    std::string error;
    // The lookup runs only after a successful open. A find that returns false must fill error,
    // because an empty string means success.
    if (!library.Open(soname, error) || !find(library, error)) return error;
    return "";
}

bool SharedLibrary::Open(const char *soname, std::string &error)
{
    m_soname = soname;
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        error = std::string(soname) + " cannot be loaded (" + LoaderReason() + ")";
        return false;
    }
    return true;
}

void *SharedLibrary::Symbol(const char *name, std::string &error) const
{
    if (!m_handle) {
        error = m_soname + " is not loaded";
        return nullptr;
    }
    // Clears any older loader error, so that a null address is not explained by a stale message.
    dlerror();
    void *address = dlsym(m_handle, name);
    if (!address) {
        error = m_soname + " has no function " + name + " (" + LoaderReason() + ")";
        return nullptr;
    }
    return address;
}
