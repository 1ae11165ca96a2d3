// Planted: on the same floor as a file that includes it.
#pragma once
