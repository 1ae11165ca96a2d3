// Planted: on no floor of the map.
#pragma once
