// Planted: a loop of three headers, and a file that includes one of them without being in it.
#pragma once

#include "text/codec.h"
