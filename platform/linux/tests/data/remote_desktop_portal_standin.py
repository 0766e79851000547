'''A stand-in for the desktop portal's RemoteDesktop interface on the bus named by
DBUS_SESSION_BUS_ADDRESS: sessions with a keyboard, answered through Request objects and their
Response signals as the portal answers, a restore token handed out by each Start, and keys that
are only recorded. The test interface com.quobel.Farvox.PortalStandIn reads the calls back,
refuses a step ("CreateSession", "SelectDevices", "Start" or, as a session that went away
unannounced, "NotifyKeyboardKeycode") and closes the sessions. Its AvailableDeviceTypes property
says keyboard and pointer; started with "--devices=N" it says N, and with "--without-remote-desktop"
it answers as a portal whose desktop has no remote-desktop backend: no such interface.'''

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
OBJECT = '/org/freedesktop/portal/desktop'
REMOTE_DESKTOP = 'org.freedesktop.portal.RemoteDesktop'
REQUEST = 'org.freedesktop.portal.Request'
SESSION = 'org.freedesktop.portal.Session'
TEST = 'com.quobel.Farvox.PortalStandIn'
PROPERTIES = 'org.freedesktop.DBus.Properties'


def sender_part(sender):
    return sender[1:].replace('.', '_')


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal
        self.started = False

    @dbus.service.method(SESSION, in_signature='', out_signature='')
    def Close(self):
        self.portal.calls.append('Close')
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature='a{sv}')
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT)
        self.bus = bus
        self.calls = []
        self.sessions = {}
        self.refused = ''
        self.tokens = 0
        self.requests = []
        self.device_types = 3
        self.remote_desktop = True

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface != REMOTE_DESKTOP or not self.remote_desktop:
            raise dbus.exceptions.DBusException(
                f'No such interface {interface}', name='org.freedesktop.DBus.Error.UnknownInterface')
        if name == 'AvailableDeviceTypes':
            return dbus.UInt32(self.device_types)
        if name == 'version':
            return dbus.UInt32(2)
        raise dbus.exceptions.DBusException(
            f'No such property {name}', name='org.freedesktop.DBus.Error.UnknownProperty')

    def answer(self, sender, options, step, results):
        path = f'{OBJECT}/request/{sender_part(sender)}/{options["handle_token"]}'
        request = Request(self.bus, path)
        self.requests.append(request)
        code = 1 if self.refused == step else 0

        def respond():
            request.Response(dbus.UInt32(code), dbus.Dictionary(results if code == 0 else {},
                                                                signature='sv'))
            request.remove_from_connection()
            return False
        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(REMOTE_DESKTOP, in_signature='a{sv}', out_signature='o',
                         sender_keyword='sender')
    def CreateSession(self, options, sender=None):
        self.calls.append('CreateSession')
        path = f'{OBJECT}/session/{sender_part(sender)}/{options["session_handle_token"]}'
        if self.refused != 'CreateSession':
            self.sessions[path] = Session(self.bus, path, self)
        return self.answer(sender, options, 'CreateSession', {'session_handle': path})

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}', out_signature='o',
                         sender_keyword='sender')
    def SelectDevices(self, session, options, sender=None):
        token = str(options.get('restore_token', '-'))
        self.calls.append(f'SelectDevices types={int(options.get("types", 0))} '
                          f'persist_mode={int(options.get("persist_mode", 0))} '
                          f'restore_token={token}')
        return self.answer(sender, options, 'SelectDevices', {})

    @dbus.service.method(REMOTE_DESKTOP, in_signature='osa{sv}', out_signature='o',
                         sender_keyword='sender')
    def Start(self, session, parent_window, options, sender=None):
        self.calls.append('Start')
        self.tokens += 1
        if str(session) in self.sessions and self.refused != 'Start':
            self.sessions[str(session)].started = True
        return self.answer(sender, options, 'Start', {
            'devices': dbus.UInt32(1),
            'restore_token': f'granted-{self.tokens}',
        })

    @dbus.service.method(REMOTE_DESKTOP, in_signature='oa{sv}iu', out_signature='')
    def NotifyKeyboardKeycode(self, session, options, keycode, state):
        found = self.sessions.get(str(session))
        if not found or not found.started or self.refused == 'NotifyKeyboardKeycode':
            raise dbus.exceptions.DBusException(
                'Session is not started', name='org.freedesktop.portal.Error.InvalidArgument')
        self.calls.append(f'NotifyKeyboardKeycode {int(keycode)} {int(state)}')

    @dbus.service.method(TEST, in_signature='', out_signature='as')
    def Calls(self):
        return dbus.Array(self.calls, signature='s')

    @dbus.service.method(TEST, in_signature='', out_signature='u')
    def KeyCount(self):
        return dbus.UInt32(sum(1 for call in self.calls if call.startswith('Notify')))

    @dbus.service.method(TEST, in_signature='', out_signature='')
    def ClearCalls(self):
        self.calls = []

    @dbus.service.method(TEST, in_signature='s', out_signature='')
    def Refuse(self, step):
        self.refused = str(step)

    @dbus.service.method(TEST, in_signature='', out_signature='')
    def CloseSessions(self):
        for path, session in list(self.sessions.items()):
            session.Closed(dbus.Dictionary({}, signature='sv'))
            session.remove_from_connection()
        self.sessions = {}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    for argument in sys.argv[1:]:
        if argument == '--without-remote-desktop':
            portal.remote_desktop = False
        elif argument.startswith('--devices='):
            portal.device_types = int(argument.split('=', 1)[1])
        else:
            portal.refused = argument
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name


if __name__ == '__main__':
    main()
