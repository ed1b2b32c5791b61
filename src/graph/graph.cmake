# Event graph: nodes, channels, the graph and its executor (header-only so far).
