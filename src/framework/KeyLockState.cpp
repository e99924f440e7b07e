/*
 * Asks the X server for the state of the three lock indicators through two libX11 functions looked
 * up at run time. QueryKeyLocks takes the display from Qt, and Load resolves the functions and
 * indicator atoms once and caches them. Any missing piece gives nullopt, not a set of false
 * values.
 */
#include "KeyLockState.h"

#include <QGuiApplication>
#include <dlfcn.h>

// libX11 is loaded when first needed, so the program runs (and builds) without X11.
namespace {
using XDisplay = void;
using Atom = unsigned long;
using XInternAtomFn = Atom (*)(XDisplay*, const char*, int);
using XkbGetNamedIndicatorFn = int (*)(XDisplay*, Atom, int*, int*, void*, int*);

struct X11 {
    XInternAtomFn internAtom = nullptr;
    XkbGetNamedIndicatorFn getNamedIndicator = nullptr;
    Atom caps = 0, num = 0, scroll = 0;
    bool ready = false;
};

// Only the first call does the work, and its failure is final: later calls return null without
// trying again. The atoms belong to the display of that first call. The library handle is never
// closed, because the cached function pointers need it loaded.
X11* Load(XDisplay* display)
{
    static X11 x11;
    static bool tried = false;
    if (tried)
        return x11.ready ? &x11 : nullptr;
    tried = true;
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    x11.internAtom = reinterpret_cast<XInternAtomFn>(dlsym(lib, "XInternAtom"));
    x11.getNamedIndicator = reinterpret_cast<XkbGetNamedIndicatorFn>(dlsym(lib, "XkbGetNamedIndicator"));
    if (!x11.internAtom || !x11.getNamedIndicator)
        return nullptr;
    x11.caps = x11.internAtom(display, "Caps Lock", 0);
    x11.num = x11.internAtom(display, "Num Lock", 0);
    x11.scroll = x11.internAtom(display, "Scroll Lock", 0);
    x11.ready = true;
    return &x11;
}
}

std::optional<KeyLocks> QueryKeyLocks()
{
#if QT_CONFIG(xcb)
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->display())
        return std::nullopt;
    XDisplay* display = native->display();
    X11* x11 = Load(display);
    if (!x11)
        return std::nullopt;
    auto on = [&](Atom atom) {
        // The call's result says whether the indicator exists and state says whether it is lit;
        // both must hold.
        int state = 0;
        return atom && x11->getNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr) && state;
    };
    return KeyLocks{on(x11->caps), on(x11->num), on(x11->scroll)};
#else
    return std::nullopt;
#endif
}
