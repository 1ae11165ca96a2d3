// Planted: includes a loop without being in it.
#pragma once

#include "text/codec.h"
