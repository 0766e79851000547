'''A stand-in for the IBus daemon's main object: the enabled and installed engines and the
global engine, which SetGlobalEngine switches among the enabled ones. Setting PreloadEngines
enables exactly the named engines, as the daemon does by starting them; it refuses the whole
list when one of them is not installed, or when told to refuse (SetRefusingPreload on the mock
interface). Unlike the daemon's, the property can be read back, for the tests.'''

import dbus
import dbusmock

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
        'PreloadEngines': dbus.Array(active, signature='s'),
    }, signature='sv'))
    mock.refusing_preload = False


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def SetGlobalEngine(self, name):
    if name not in [str(desc[2]) for desc in self.props[MAIN_IFACE]['ActiveEngines']]:
        raise dbus.exceptions.DBusException('no such engine', name='org.freedesktop.DBus.Error.Failed')
    self.props[MAIN_IFACE]['GlobalEngine'] = engine(name)


@dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ssv', out_signature='')
def Set(self, interface, name, value):
    if interface != MAIN_IFACE or name != 'PreloadEngines':
        raise dbus.exceptions.DBusException(f'{interface}.{name} is read-only',
                                            name='org.freedesktop.DBus.Error.PropertyReadOnly')
    if self.refusing_preload:
        raise dbus.exceptions.DBusException('preloading refused',
                                            name='org.freedesktop.DBus.Error.Failed')
    names = [str(engine_name) for engine_name in value]
    installed = [str(desc[2]) for desc in self.props[MAIN_IFACE]['Engines']]
    for engine_name in names:
        if engine_name not in installed:
            raise dbus.exceptions.DBusException(f'Cannot find engine {engine_name}.',
                                                name='org.freedesktop.DBus.Error.Failed')
    self.props[MAIN_IFACE]['PreloadEngines'] = dbus.Array(names, signature='s')
    self.props[MAIN_IFACE]['ActiveEngines'] = dbus.Array([engine(n) for n in names],
                                                         signature='v')


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='b', out_signature='')
def SetRefusingPreload(self, refusing):
    self.refusing_preload = bool(refusing)
