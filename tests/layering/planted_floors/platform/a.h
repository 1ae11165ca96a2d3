// Planted: includes a file on its own floor of the map.
#pragma once

#include "platform/b.h"
#include "platform/low.h"
