#pragma once

// Saving, locking and loading files, for callers that use all three.
#include "Load.h"
#include "Lock.h"
#include "Save.h"
