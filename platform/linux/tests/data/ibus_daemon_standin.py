'''A stand-in for the IBus daemon's main object: the enabled and installed engines and the
global engine, which SetGlobalEngine switches among the enabled ones.'''

import dbus

SYSTEM_BUS = False
BUS_NAME = 'org.freedesktop.IBus'
MAIN_OBJ = '/org/freedesktop/IBus'
MAIN_IFACE = 'org.freedesktop.IBus'


def engine(name):
    '''An IBusEngineDesc as IBus serializes it: type name, attachments, then the fields.'''
    return dbus.Struct(('IBusEngineDesc', dbus.Dictionary({}, signature='sv'), name,
                        name.upper(), '', 'zh', 'GPL', '', '', 'us', dbus.UInt32(0), '', '', '',
                        '', '', '', '', ''), variant_level=1)


def load(mock, parameters):
    active = parameters.get('active', ['xkb:us::eng'])
    installed = parameters.get('installed', active)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'ActiveEngines': dbus.Array([engine(name) for name in active], signature='v'),
        'Engines': dbus.Array([engine(name) for name in installed], signature='v'),
        'GlobalEngine': engine(parameters.get('current', active[0])),
    }, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def SetGlobalEngine(self, name):
    if name not in [str(desc[2]) for desc in self.props[MAIN_IFACE]['ActiveEngines']]:
        raise dbus.exceptions.DBusException('no such engine', name='org.freedesktop.DBus.Error.Failed')
    self.props[MAIN_IFACE]['GlobalEngine'] = engine(name)
