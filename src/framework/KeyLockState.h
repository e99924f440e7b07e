#pragma once

#include <optional>

struct KeyLocks {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// The keyboard's lock indicators, where the platform reports them (X11); nullopt elsewhere.
std::optional<KeyLocks> QueryKeyLocks();
