// Planted: a catalog file reaching the host through a platform header that includes one.
#include "platform/host_facing.h"
