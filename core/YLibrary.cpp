/*
 * Loads a library with dlopen and looks up symbols in it, keeping the dlerror text on failure.
 */
#include "core/YLibrary.h"

#include <dlfcn.h>

bool YLibrary::open(const char* path) {
    handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = ::dlerror();
    return handle != nullptr;
}

void* YLibrary::symbol(const char* name) {
    // Without a loaded library, nothing is looked up.
    if (!handle) return nullptr;
    void* address = ::dlsym(handle, name);
    if (!address) error = ::dlerror();
    return address;
}
