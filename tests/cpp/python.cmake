# Tests and fixtures of the Python binding layer.
