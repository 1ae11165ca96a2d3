// Planted: the source of b, which includes a file below it.
#include "platform/b.h"

#include "platform/low.h"
