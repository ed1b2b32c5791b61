"""A tour of what ostrel offers so far."""
import ostrel
import ostrelgui


def main():
    print(ostrel.__doc__)
    print(ostrelgui.__doc__)
    public = [name for name in dir(ostrel) if not name.startswith("_")]
    print("ostrel exposes:", ", ".join(public) if public else "(no bindings yet)")


if __name__ == "__main__":
    main()
