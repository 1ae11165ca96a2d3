// Planted: a loop of three headers.
#pragma once

#include "text/file.h"
