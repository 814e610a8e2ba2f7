#!/usr/bin/python3
"""A status-notifier watcher and host of the tests' own, on the session bus.

`watch`: owns the watcher's name and prints each registered item as "item <bus name> <object path>".
`menu BUS PATH`: prints the item's menu as "<id> <label>" lines.
`click BUS PATH LABEL`: sends a click on the menu entry with that label.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

WATCHER = "org.kde.StatusNotifierWatcher"
MENU = "com.canonical.dbusmenu"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []
        super().__init__(dbus.service.BusName(WATCHER, bus), "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append(f"{name}{path}")
        print(f"item {name} {path}", flush=True)
        self.StatusNotifierItemRegistered(f"{name}{path}")

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }


def menu_entries(bus, name, path):
    item = bus.get_object(name, path)
    menu_path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = dbus.Interface(bus.get_object(name, menu_path), MENU)
    _, layout = menu.GetLayout(0, -1, ["label"])
    entries = [(int(child[0]), str(child[1].get("label", ""))) for child in layout[2]]
    return menu, entries


def main():
    command = sys.argv[1]
    if command == "watch":
        from gi.repository import GLib

        DBusGMainLoop(set_as_default=True)
        watcher = Watcher(dbus.SessionBus())
        watcher.StatusNotifierHostRegistered()
        print("ready", flush=True)
        GLib.MainLoop().run()
        return
    bus = dbus.SessionBus()
    menu, entries = menu_entries(bus, sys.argv[2], sys.argv[3])
    if command == "menu":
        for entry_id, label in entries:
            print(entry_id, label)
    elif command == "click":
        entry_id = next(entry_id for entry_id, label in entries if label == sys.argv[4])
        menu.Event(entry_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))


if __name__ == "__main__":
    main()
