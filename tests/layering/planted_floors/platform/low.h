// Planted: below every file that includes it.
#pragma once
