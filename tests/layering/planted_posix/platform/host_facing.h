// Planted: a platform header over the host.
#pragma once

#include <sys/stat.h>
