"""Mirel2 configurations built from Python for the tests and the benchmark."""
from ostrel.mirel2 import configuration as cfg

# Per layer: input features, input size, output features, kernel, padding, stride, and the
# pooling towards the next layer. The DVS layer (128 x 128, two features) feeds layer 0.
SHAPES = [(2, 128, 16, 3, 1, 2, 2), (16, 32, 32, 3, 1, 1, 2), (32, 16, 32, 3, 1, 1, 2), (32, 8, 64, 3, 1, 1, 1),
          (64, 8, 32, 3, 1, 1, 1), (32, 8, 128, 3, 1, 1, 2), (128, 4, 32, 3, 1, 1, 1), (32, 4, 16, 3, 1, 1, 1),
          (16, 4, 10, 4, 0, 1, 1)]


def reshape(flat, dims):
    """Row-major nested lists of the given extents."""
    if len(dims) == 1:
        return list(flat)
    step = len(flat) // dims[0]
    return [reshape(flat[i * step:(i + 1) * step], dims[1:]) for i in range(dims[0])]


def pair(cls, x, y):
    value = cls()
    value.x, value.y = x, y
    return value


def populated():
    """The valid configuration with every tensor filled that mirel2-test-server stores as "configuration"."""
    configuration = cfg.MirelConfiguration()
    dvs_destinations = configuration.dvs_layer.destinations
    dvs_destinations[0].enable = True
    dvs_destinations[0].layer = 0
    layers = configuration.cnn_layers
    for i, (inputs, in_size, outputs, kernel, padding, stride, pooling) in enumerate(SHAPES):
        out_size = (in_size - kernel + 2 * padding) // stride + 1
        layer = layers[i]
        d = layer.dimensions
        d.padding = {"x": padding, "y": padding}
        d.stride = {"x": stride, "y": stride}
        d.kernel_size = kernel
        d.input_shape = {"feature_count": inputs, "size": {"x": in_size, "y": in_size}}
        d.output_shape = {"feature_count": outputs, "size": {"x": out_size, "y": out_size}}
        if i + 1 < len(SHAPES):
            layer.destinations[0].layer = i + 1
            layer.destinations[0].enable = True
            layer.destinations[0].pooling = pooling
        layer.threshold_high = 100 + i
        layer.threshold_low = -100 - i
        layer.leak_enable = i % 2 == 0

        w = d.get_weights_array_dimensions()
        count = w[0] * w[1] * w[2] * w[3]
        layer.weights = reshape([(k * 37 + i) % 255 - 127 for k in range(count)], w)
        layer.weights_kill_bit = reshape([k % 7 == 3 for k in range(count)], w)
        layer.biases = [k * 301 % 20000 - 10000 for k in range(outputs)]
        layer.biases_kill_bit = [k % 5 == 1 for k in range(outputs)]
        n = d.get_neuron_states_array_dimensions()
        count = n[0] * n[1] * n[2]
        layer.neurons_initial_value = reshape([k * 13 % 4000 - 2000 for k in range(count)], n)
        layer.neurons_value_kill_bit = reshape([k % 11 == 0 for k in range(count)], n)
    configuration.readout.threshold = 512
    configuration.factory_config.neurons[3].clock_delay = 2
    configuration.debug_config.cnn_layers_config[4].leak_bist_read_timing = 3
    return configuration
