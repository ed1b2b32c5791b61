"""A tour of what ostrel offers so far."""
import ostrel
import ostrelgui


def main():
    print("modules:", ostrel.__name__, ostrelgui.__name__)

    # Reflected records are Python classes with snake_case properties.
    info = ostrel.device.DeviceInfo("FX3-0001", 2, 5, 7, "Mirel2DevKit")
    info.daughter_board_num = 1
    print("a board description:", info)
    print("its JSON state:")
    print(info.to_json())

    copy = ostrel.device.DeviceInfo()
    copy.from_json(info.to_json())
    print("read back:", copy, "serial", copy.serial_number)

    try:
        info.daughter_board_num = 300  # an 8-bit member refuses values that do not fit
    except TypeError as error:
        print("refused:", error)


if __name__ == "__main__":
    main()
