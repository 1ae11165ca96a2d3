// Planted: one half of a loop that only the pairing of a header with its source shows.
#pragma once

#include "catalog/entries.h"
