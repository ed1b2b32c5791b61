"""The udev rules that let an ordinary user's program open the boards: they name every USB id the
package's board and camera types open, and the installing page gives the line that installs them."""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
RULES = ROOT / "scripts" / "60-ostrel-boards.rules"
RULE = re.compile(r'^SUBSYSTEM=="usb", ATTRS\{idVendor\}=="([0-9a-f]{4})"(?:, ATTRS\{idProduct\}=="([0-9a-f]{4})")?, '
                  r'MODE="0660", GROUP="plugdev", TAG\+="uaccess"$')
# A vendor or product id as the sources name one: a constant or a kit's profile (name, vendor, product, ...).
ID_CONSTANT = re.compile(r"\b\w*(VENDOR|Vendor|PRODUCT|Product)\w*\s*=\s*0x([0-9A-Fa-f]{4})\b")
KIT_PROFILE = re.compile(r"KitProfile \w+\{[^,]+, (0x[0-9A-Fa-f]{4}|\w+), (0x[0-9A-Fa-f]{4}|\w+),")


def rules():
    """(vendor, product or None) of each rule; every line is a rule, a comment or empty."""
    found = []
    for line in RULES.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            rule = RULE.match(line)
            assert rule, line
            found.append((rule.group(1), rule.group(2)))
    return found


def ids_the_sources_open():
    """{vendor: {products}} of the USB ids the board and camera types look for, the emulated boards left out."""
    opened = {}
    for header in (ROOT / "src").rglob("*.hpp"):
        if "emulation" in header.parts:
            continue
        text = header.read_text()
        constants = {}
        for name, value in re.findall(r"\b(\w+)\s*=\s*(0x[0-9A-Fa-f]{4})\b", text):
            constants[name] = value.lower()
        vendors = [value.lower() for kind, value in ID_CONSTANT.findall(text) for value in ["0x" + value]
                   if kind.lower() == "vendor"]
        products = [value.lower() for kind, value in ID_CONSTANT.findall(text) for value in ["0x" + value]
                    if kind.lower() == "product"]
        for vendor, product in KIT_PROFILE.findall(text):
            vendors.append(constants.get(vendor, vendor).lower())
            products.append(constants.get(product, product).lower())
        for vendor in vendors:
            opened.setdefault(vendor[2:], set()).update(p[2:] for p in products if p.startswith("0x"))
    return opened


def test_the_rules_name_every_usb_id_the_board_and_camera_types_open():
    opened = ids_the_sources_open()
    assert {"04b4", "151f", "152a"} <= set(opened)
    assert {"5bc1", "5bc2", "00f3"} <= opened["04b4"]
    given = rules()
    for vendor, products in opened.items():
        whole = (vendor, None) in given
        missing = sorted(p for p in products if (vendor, p) not in given)
        assert whole or (any(v == vendor for v, _ in given) and not missing), (vendor, missing)


def test_the_installing_page_gives_the_line_that_installs_them_and_what_a_program_meets_without():
    page = (ROOT / "docs" / "installing.md").read_text()
    line = ("sudo cp scripts/60-ostrel-boards.rules /etc/udev/rules.d/ && sudo udevadm control --reload-rules && "
            "sudo udevadm trigger")
    assert "```sh\n%s\n```" % line in page
    assert line in RULES.read_text()
    # The text a program meets without them is the USB layer's own.
    said = " ".join(page.split())
    text = "libusb_open returned error -3 opening device"
    assert '"%s"' % text in said
    assert '"libusb_open returned error " + std::to_string(opened) + " opening device"' in \
        (ROOT / "src" / "usb" / "LibUsbBackend.cpp").read_text()
