#include <pybind11/pybind11.h>

PYBIND11_MODULE(ostrel, m)
{
    m.doc() = "ostrel: boards, chip configurations, event graphs and remote objects of the neuromorphic chips";
}
