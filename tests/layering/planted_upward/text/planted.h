// Planted: a text header reaching up into run control.
#pragma once

#include "run/run_state.h"
