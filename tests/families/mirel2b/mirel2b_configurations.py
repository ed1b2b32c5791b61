"""Mirel2b configurations built from Python for the tests and the benchmark."""
from ostrel.mirel2b import configuration as cfg


def reshape(flat, dims):
    if len(dims) == 1:
        return list(flat)
    step = len(flat) // dims[0]
    return [reshape(flat[i * step:(i + 1) * step], dims[1:]) for i in range(dims[0])]


def populated():
    """Every layer in use with filled tensors, and every part away from its defaults."""
    configuration = cfg.MirelConfiguration()
    configuration.dvs_layer = {"destinations": [cfg.DvsLayerDestination(), cfg.DvsLayerDestination()],
                               "pooling": {"x": 2, "y": 2}}
    configuration.dvs_layer.destinations[0].enable = True
    shapes = [(2, 64, 8), (8, 32, 16), (16, 32, 16), (16, 32, 8), (8, 32, 8), (8, 32, 8), (8, 32, 8), (8, 32, 8),
              (8, 32, 4)]
    for i, (inputs, size, outputs) in enumerate(shapes):
        layer = configuration.cnn_layers[i]
        d = layer.dimensions
        d.kernel_size, d.padding = 3, {"x": 1, "y": 1}
        d.input_shape = {"featureCount": inputs, "size": {"x": size, "y": size}}
        d.output_shape = {"featureCount": outputs, "size": {"x": size, "y": size}}
        if i < 8:
            layer.destinations[0].layer, layer.destinations[0].enable = i + 1, True
            layer.destinations[0].pooling = 2 if i == 0 else 1
        layer.threshold_high, layer.threshold_low, layer.leak_enable = 10 + i, -10 - i, i % 2 == 1
        w = d.get_weights_array_dimensions()
        count = w[0] * w[1] * w[2] * w[3]
        layer.weights = reshape([(k * 7 + i) % 255 - 127 for k in range(count)], w)
        layer.weights_kill_bit = reshape([k % 3 == 0 for k in range(count)], w)
        layer.biases = [k * 97 - 500 for k in range(outputs)]
        layer.biases_kill_bit = [k % 2 == 0 for k in range(outputs)]
        n = d.get_neuron_states_array_dimensions()
        count = n[0] * n[1] * n[2]
        layer.neurons_initial_value = reshape([k % 1000 - 500 for k in range(count)], n)
        layer.neurons_value_kill_bit = reshape([k % 5 == 0 for k in range(count)], n)
    configuration.dvs_filter = {"filterBypass": False, "threashold": 900, "filterSize": {"x": 4, "y": 3}}
    configuration.readout.p2s_input_selection = 2
    configuration.factory_config.neurons[5].reset_delay = 1
    configuration.factory_config.cnn_layers[7].neuron.clock_pulse = 33
    configuration.debug_config.dvs.dig_sensor_test = 11
    return configuration


# Per layer: input features, input size, output features, kernel. Every layer alone, its weights
# (in x out x kernel^2) and neuron states (out x 64 x 64) filling its memories exactly.
LARGEST = [(1024, 64, 16, 1)] * 3 + [(1024, 65, 8, 2)] * 2 + [(1024, 67, 4, 4)] * 2 + [(1024, 65, 4, 2)] * 2


def largest():
    """The largest configuration the memory tables allow: about 607,000 write events."""
    configuration = cfg.MirelConfiguration()
    for i, (inputs, size, outputs, kernel) in enumerate(LARGEST):
        layer = configuration.cnn_layers[i]
        d = layer.dimensions
        d.kernel_size = kernel
        d.input_shape = {"featureCount": inputs, "size": {"x": size, "y": size}}
        d.output_shape = {"featureCount": outputs, "size": {"x": 64, "y": 64}}
        w = d.get_weights_array_dimensions()
        count = w[0] * w[1] * w[2] * w[3]
        layer.weights = reshape([(k * 31 + i) % 255 - 127 for k in range(count)], w)
        layer.weights_kill_bit = reshape([k % 5 == 2 for k in range(count)], w)
        layer.biases = [k - 8 for k in range(outputs)]
        layer.biases_kill_bit = [False] * outputs
        n = d.get_neuron_states_array_dimensions()
        count = n[0] * n[1] * n[2]
        layer.neurons_initial_value = reshape([k % 6000 - 3000 for k in range(count)], n)
        layer.neurons_value_kill_bit = reshape([k % 13 == 0 for k in range(count)], n)
    return configuration
