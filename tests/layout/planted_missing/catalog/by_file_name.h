// Named on the planted map by its file name.
