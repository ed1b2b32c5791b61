# The Python binding layer shared by both modules.
