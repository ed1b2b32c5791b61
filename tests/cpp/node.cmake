# Tests of the store, messages, transport and nodes.
