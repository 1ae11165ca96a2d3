// A room a folder down, which the planted map leaves out.
