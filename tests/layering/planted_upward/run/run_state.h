// Planted: the layer above, which may include text.
#pragma once
