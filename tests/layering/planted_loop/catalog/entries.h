// Planted: the header of a file whose source includes a header that includes this one back.
#pragma once
