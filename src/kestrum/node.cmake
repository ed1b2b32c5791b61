# Store, messages, dispatcher, ZeroMQ transport and nodes.
