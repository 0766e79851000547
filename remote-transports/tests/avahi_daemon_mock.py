'''A stand-in of avahi-daemon's D-Bus interface for python3-dbusmock: the server object answers
what the Avahi client library asks when it connects, and EntryGroupNew makes an entry group
whose services are recorded in its "Services" property ("name|type|domain|port"). The test drives
the group's state through the group's org.freedesktop.DBus.Mock.SetState.'''

import dbus
import dbus.lowlevel

from dbusmock.mockobject import objects

BUS_NAME = 'org.freedesktop.Avahi'
MAIN_OBJ = '/'
MAIN_IFACE = 'org.freedesktop.Avahi.Server'
SYSTEM_BUS = True

GROUP_IFACE = 'org.freedesktop.Avahi.EntryGroup'


def add_service(group, interface, protocol, flags, name, stype, domain, host, port, txt):
    services = list(group.Get(GROUP_IFACE, 'Services'))
    services.append('%s|%s|%s|%d' % (name, stype, domain, port))
    group.Set(GROUP_IFACE, 'Services', dbus.Array(services, signature='s'))


def reset(group):
    group.Set(GROUP_IFACE, 'Services', dbus.Array([], signature='s'))


def set_state(group, state):
    # The daemon sends a group's state to the client that owns it, not to the whole bus, and the
    # client library listens only for such directed signals: send one to every client.
    bus = group.connection
    for name in bus.list_names():
        if not name.startswith(':') or name == bus.get_unique_name():
            continue
        message = dbus.lowlevel.SignalMessage(group.path, GROUP_IFACE, 'StateChanged')
        message.append(dbus.Int32(state), '', signature='is')
        message.set_destination(name)
        bus.send_message(message)


def entry_group_new(server):
    count = server.Get(MAIN_IFACE, 'Groups') + 1
    server.Set(MAIN_IFACE, 'Groups', dbus.UInt32(count))
    path = '/Client1/EntryGroup%d' % count
    server.AddObject(path, GROUP_IFACE, {
        'Services': dbus.Array([], signature='s'),
    }, [
        ('AddService', 'iiussssqaay', '', add_service),
        ('Commit', '', '', lambda group: None),
        ('Reset', '', '', reset),
        ('Free', '', '', lambda group: None),
        ('GetState', '', 'i', lambda group: dbus.Int32(0)),
        ('IsEmpty', '', 'b', lambda group: len(group.Get(GROUP_IFACE, 'Services')) == 0),
    ])
    objects[path].AddMethods('org.freedesktop.DBus.Mock', [('SetState', 'i', '', set_state)])
    return dbus.ObjectPath(path)


def load(mock, parameters):
    mock.AddProperty(MAIN_IFACE, 'Groups', dbus.UInt32(0))
    mock.AddMethods(MAIN_IFACE, [
        ('GetAPIVersion', '', 'u', lambda server: dbus.UInt32(513)),
        ('GetVersionString', '', 's', lambda server: 'avahi 0.8'),
        ('GetState', '', 'i', lambda server: dbus.Int32(2)),
        ('GetHostName', '', 's', lambda server: 'farvox-test'),
        ('GetDomainName', '', 's', lambda server: 'local'),
        ('GetHostNameFqdn', '', 's', lambda server: 'farvox-test.local'),
        ('GetLocalServiceCookie', '', 'u', lambda server: dbus.UInt32(4242)),
        ('EntryGroupNew', '', 'o', entry_group_new),
    ])
