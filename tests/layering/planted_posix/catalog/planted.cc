// Planted: a catalog file talking to the host itself.
#include <unistd.h>
