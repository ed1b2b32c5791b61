// The private submodule _emulation: plugs emulated boards and cameras in and out. From
// there on a program reaches them the normal way, through the USB device list.
#include "emulation/EmulationTypes.hpp"
#include "kestrum/python/BindingUnit.hpp"

KESTRUM_BIND_TYPES(EMULATION_TYPES);
// The quoted names at the end become the Python keywords and follow the parameter order of
// plugFx3Board; two of them swapped would still compile but pass the ids crosswise. The chip-set
// id picks the kit: 5, for example, is the one ChipHandle.cpp files as ArbelDevKit.
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3Board, &emulation::plugFx3Board,
                           KESTRUM_FUNCTION_DOC("Plugs an emulated FX3 board into the emulated USB bus: vendor and "
                                                "product id, serial number, and the chip-set id that says which kit "
                                                "it is (each family's page gives its own); answers its handle."),
                           "vendor_id", "product_id", "serial_number", "chip_set_id");
// Takes no arguments, so no keyword names follow the text. It works on the whole process, so it
// also removes devices plugged by other code in the same program.
KESTRUM_BIND_FREE_FUNCTION(_emulation::unplugAll, &emulation::unplugAll,
                           KESTRUM_FUNCTION_DOC("Unplugs every emulated device of this process."));
// The FX3 boot loader of a board without firmware.
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugFx3BootLoader, &emulation::plugFx3BootLoader,
                           KESTRUM_FUNCTION_DOC("Plugs an emulated FX3 boot loader (a board whose FX3 has no firmware "
                                                "yet, 0x04B4:0x00F3) into the emulated USB bus; answers its handle."),
                           "serial_number");
// iniVation cameras behind the camera library.
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugCamera, &emulation::plugCamera,
                           KESTRUM_FUNCTION_DOC("Plugs an emulated iniVation camera of this CameraModel into the "
                                                "emulated USB bus; answers its handle."),
                           "model", "serial_number");
// Unlike plugFx3Board it takes no chip-set id: the caller describes the module by its vendor id,
// product id and serial number alone.
KESTRUM_BIND_FREE_FUNCTION(_emulation::plugOpalKellyModule, &emulation::plugOpalKellyModule,
                           KESTRUM_FUNCTION_DOC("Plugs an emulated Opal Kelly module (vendor 0x151F) into the emulated "
                                                "USB bus; answers its handle."),
                           "vendor_id", "product_id", "serial_number");

// The functions appear here under their Python names, plug_fx3_board for plugFx3Board. The text is
// written by hand, so a renamed or added function has to be changed here too.
KESTRUM_SUBMODULE_DOC("_emulation",
                      "Emulated boards and cameras, stand-ins inside the package for trying the SDK and testing "
                      "programs without hardware: plug one in (plug_fx3_board, plug_opal_kelly_module, plug_camera, "
                      "plug_fx3_boot_loader, and a family's own) and the device controller finds it on USB like a "
                      "real one; its handle scripts it and tells what it was sent. They exist in this process only, "
                      "until unplug_all() or the program's end.");
