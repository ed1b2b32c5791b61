// The corvex1 dev kit joins the device controller's board types: listed by its
// discoverer through the camera library, opened as a model, served from the store.
// Compiled into the module, where nothing else refers to the registrar objects.
#include "corvex1/Corvex1BoardTypes.hpp" // the codecs of what the board's store helper passes
#include "corvex1/Corvex1Model.hpp"
#include "deviceserver/DeviceRegistrars.hpp"
#include "kestrum/python/Binder.hpp"

OSTREL_REGISTER_BOARD(corvex1, corvex1::CORVEX1_BOARD_NAME, corvex1::Corvex1Discoverer, corvex1::Corvex1Model);

KESTRUM_SUBMODULE_DOC("corvex1",
                      "The corvex1 chip family: its configuration records (chips, cores, neurons, synapses, bias "
                      "parameters), its spikes, and the FPGA spike events of its board (\"Corvex1DevKit\"). help() of "
                      "a class and a record's to_json() show what it offers.");
