# Tests of the shared value types.
