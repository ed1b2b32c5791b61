# Filter nodes, converters and sinks of the event graph, and the event records they work on.
# The nodes so far are header templates.
