#pragma once

// An X server made ready for windows without a window manager (Xvfb), for every executable that
// opens real windows: the test executables through WindowTestEnvironment.h, and tools.
#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <cstdio>
#include <dlfcn.h>

namespace olvenmark::test
{
// The tests put real windows on a bare X server (Xvfb) that has no window manager. JUCE looks up
// the window manager's protocol atoms without creating them and then writes window properties
// with atom 0, which the server rejects. A window manager would have created them; so does this,
// once per executable, before JUCE opens its display connection. The connection stays open: a bare
// server resets itself, forgetting its atoms, when its last client leaves.
inline const bool windowManagerAtomsExist = []
{
    auto* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    void* display = openDisplay != nullptr ? openDisplay(nullptr) : nullptr;

    // A host installs its own X error handler around a plug-in's windows; without one, Xlib's
    // default ends the process on the first error, before the test can say where it was. Errors
    // are reported and survived, as in a host.
    using ErrorHandler = int (*)(void*, void*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

    if (const auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
        setErrorHandler(
            [](void*, void*)
            {
                std::fputs("X error ignored, as a host would\n", stderr);
                return 0;
            });

    if (display != nullptr && internAtom != nullptr)
    {
        for (const auto* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                 "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                 "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS",
                                 "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_ICON", "_NET_FRAME_EXTENTS"})
            internAtom(display, name, 0);
    }

    return display != nullptr;
}();
} // namespace olvenmark::test
#endif
