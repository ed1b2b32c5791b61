#include <pybind11/pybind11.h>

PYBIND11_MODULE(ostrelgui, m)
{
    m.doc() = "ostrelgui: the event visualiser";
}
