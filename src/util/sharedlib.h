// A shared library opened when it is first needed instead of at the program's
// start. The container libraries of disk images and libcrypto (the digests
// of a save) are loaded this way: the dynamic loader binds each of them whole
// (some 9,000 symbols in all), which a run that lists a raw image or a device
// has no use for.
#pragma once
#include <string>

class SharedLibrary {
public:
    // Once `find` has found what it needs in the library `soname` (loaded
    // first): "", else the message of what is missing.
    static std::string Load(const char *soname, bool (*find)(const SharedLibrary &library, std::string &error));
    // Load, once for the program (the first call, in any thread, loads).
    template <bool (*Find)(const SharedLibrary &, std::string &)>
    static const std::string &LoadOnce(const char *soname)
    {
        static const std::string failure = Load(soname, Find);
        return failure;
    }

    // Opens the library `soname` as the dynamic loader finds it; false with
    // error naming it and why when it cannot be loaded. The library stays
    // loaded for the rest of the program, so the functions found in it stay
    // valid.
    bool Open(const char *soname, std::string &error);

    // Sets fn to the function `name` of the opened library; false with error
    // naming both when the library has no such function.
    template <class F>
    bool Find(const char *name, F &fn, std::string &error) const
    {
        void *address = Symbol(name, error);
        if (!address) return false;
        fn = reinterpret_cast<F>(address);
        return true;
    }

private:
    void *Symbol(const char *name, std::string &error) const;

    void *m_handle = nullptr;
    std::string m_soname;
};

// The functions a backend calls in a library it loads, as an X-macro list
// LIST(X) of their names. QUORVEL_LIBRARY_POINTERS(LIST) declares a pointer
// for each, named as its function and null until found: the backend's code
// reads as calls of the library, and the program is not linked with it.
// QUORVEL_FIND_FUNCTIONS(LIST), in a `find` of SharedLibrary::Load, finds
// them all in `library`, or sets `error` to the first one missing.
#define QUORVEL_LIBRARY_POINTER(f) decltype(&::f) f = nullptr;
#define QUORVEL_LIBRARY_POINTERS(LIST) LIST(QUORVEL_LIBRARY_POINTER)
#define QUORVEL_FIND_FUNCTION(f) &&library.Find(#f, f, error)
#define QUORVEL_FIND_FUNCTIONS(LIST) (true LIST(QUORVEL_FIND_FUNCTION))
