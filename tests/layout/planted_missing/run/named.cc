// Named on the planted map by its path.
