'''BlueZ with one voice remote, for the road tests (a python3-dbusmock template).

Start it with: python3 -m dbusmock --system --template voice_remote.py
It serves BlueZ's own template with the adapter hci0 and the remote "MI RC" (AA:BB:CC:DD:EE:01),
connected, its services resolved, with the voice service (ATVV), battery and device information.
The remote answers the host as a real one does: GET_CAPS with its capabilities (version 1.0,
16 kHz ADPCM, 120-byte frames), MIC_OPEN with AUDIO_START and then its queued audio, one frame
per 15 ms as notifications, then AUDIO_STOP; MIC_CLOSE stops the audio.

The test drives it through org.farvox.RoadRemote on /:
  Speak(ay adpcm, u vanish_after_frames): the user presses the voice key (START_SEARCH) and
      speaks `adpcm` (whole frames); with vanish_after_frames > 0 the remote disappears from
      BlueZ after that many frames, mid-phrase.
  Press(): the voice key alone, with nothing queued (the remote streams silence until Release).
  Release(): the voice key goes up: the audio stops (AUDIO_STOP).
  Sent() -> (u frames, as events): how many audio frames went out, and the remote's journal.
Once the remote is there it says "ready @<time>". Every notification is logged on standard output
with its monotonic time in microseconds ("audio <n> @<time>", "control <hex> @<time>"), for the
latency benchmark.
'''

import sys
import time

import dbus
from gi.repository import GLib

from dbusmock import mockobject
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 (BlueZ's own methods and objects)
from dbusmock.templates import bluez5

ROAD_IFACE = 'org.farvox.RoadRemote'
GATT_SERVICE = 'org.bluez.GattService1'
GATT_CHARACTERISTIC = 'org.bluez.GattCharacteristic1'
DEVICE_ADDRESS = 'AA:BB:CC:DD:EE:01'
DEVICE = '/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01'
TX = DEVICE + '/service0010/char0011'
AUDIO = DEVICE + '/service0010/char0013'
CONTROL = DEVICE + '/service0010/char0015'

FRAME_BYTES = 120
FRAME_SECONDS = 0.015
CAPABILITIES = [0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00]
SILENT_FRAME = [0x08, 0x80] * (FRAME_BYTES // 2)  # alternating +/- smallest steps


class Remote:
    def __init__(self):
        self.queue = []
        self.streaming = False
        self.started_at = 0.0
        self.sent = 0
        self.vanish_after = 0
        self.until_release = False
        self.session = 0
        self.journal = []
        self.timer = None

    def note(self, text):
        self.journal.append(text)
        print(f'{text} @{time.monotonic_ns() // 1000}', flush=True)


remote = Remote()


def notify(path, values):
    mockobject.objects[path].UpdateProperties(
        GATT_CHARACTERISTIC, {'Value': dbus.Array([dbus.Byte(v) for v in values], signature='y')})


def control(values):
    remote.note('control ' + bytes(values).hex())
    notify(CONTROL, values)


def stop_stream(send_stop):
    if remote.timer is not None:
        GLib.source_remove(remote.timer)
        remote.timer = None
    if remote.streaming and send_stop:
        control([0x00])
    remote.streaming = False
    remote.queue = []


def vanish():
    remote.note('vanished')
    stop_stream(False)
    adapter = mockobject.objects['/org/bluez/hci0']
    adapter.RemoveDevice(dbus.ObjectPath(DEVICE))


def tick():
    '''Sends every frame that is due by now, keeping real time from the stream's start.'''
    if not remote.streaming:
        return False
    due = int((time.monotonic() - remote.started_at) / FRAME_SECONDS) + 1
    while remote.sent < due:
        if remote.queue:
            frame = remote.queue.pop(0)
        elif remote.until_release:
            frame = SILENT_FRAME
        else:
            remote.timer = None
            stop_stream(True)
            return False
        remote.sent += 1
        remote.note(f'audio {remote.sent}')
        notify(AUDIO, frame)
        if remote.vanish_after and remote.sent >= remote.vanish_after:
            remote.timer = None
            vanish()
            return False
    return True


def start_stream():
    remote.session = (remote.session % 255) + 1
    control([0x04, 0x03, 0x02, remote.session])
    remote.streaming = True
    remote.started_at = time.monotonic()
    remote.sent = 0
    remote.timer = GLib.timeout_add(3, tick)


def write_value(characteristic, value, _options):
    command = [int(b) for b in value]
    remote.note('written ' + bytes(command).hex())
    if not command:
        return
    if command[0] == 0x0A:  # GET_CAPS
        GLib.idle_add(lambda: control(CAPABILITIES) and False)
    elif command[0] == 0x0C and not remote.streaming:  # MIC_OPEN
        GLib.idle_add(lambda: start_stream() and False)
    elif command[0] == 0x0D:  # MIC_CLOSE
        GLib.idle_add(lambda: stop_stream(True) and False)


def start_notify(characteristic):
    characteristic.props[GATT_CHARACTERISTIC]['Notifying'] = True


def stop_notify(characteristic):
    characteristic.props[GATT_CHARACTERISTIC]['Notifying'] = False


def read_value(characteristic, _options):
    return characteristic.props[GATT_CHARACTERISTIC]['Value']


def connect(device):
    device.connected = True
    device.UpdateProperties(bluez5.DEVICE_IFACE, {'Connected': dbus.Boolean(True),
                                                  'ServicesResolved': dbus.Boolean(True)})


def add_service(mock, name, uuid):
    mock.AddObject(DEVICE + '/' + name, GATT_SERVICE,
                   {'UUID': uuid, 'Device': dbus.ObjectPath(DEVICE), 'Primary': True}, [])


def add_characteristic(mock, service, name, uuid, flags, value):
    mock.AddObject(DEVICE + '/' + service + '/' + name, GATT_CHARACTERISTIC, {
        'UUID': uuid,
        'Service': dbus.ObjectPath(DEVICE + '/' + service),
        'Flags': dbus.Array(flags, signature='s'),
        'Notifying': False,
        'Value': dbus.Array([dbus.Byte(v) for v in value], signature='y'),
    }, [
        ('StartNotify', '', '', start_notify),
        ('StopNotify', '', '', stop_notify),
        ('ReadValue', 'a{sv}', 'ay', read_value),
        ('WriteValue', 'aya{sv}', '', write_value),
    ])


def load(mock, parameters):
    bluez5.load(mock, parameters)
    mock.AddMethods(ROAD_IFACE, [
        ('Speak', 'ayu', '', speak),
        ('Press', '', '', press),
        ('Release', '', '', release),
        ('Sent', '', 'uas', sent),
    ])
    # The adapter and the remote join once the mock's root object is on the bus.
    GLib.idle_add(lambda: add_remote(mock) and False)


def add_remote(mock):
    mock.AddAdapter('hci0', 'farvox-road')
    mock.AddDevice('hci0', DEVICE_ADDRESS, 'MI RC')
    device = mockobject.objects[DEVICE]
    device.AddMethods(bluez5.DEVICE_IFACE, [('Connect', '', '', connect)])
    device.UpdateProperties(bluez5.DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True)})

    add_service(mock, 'service0010', 'ab5e0001-5a21-4f05-bc7d-af01f617b664')
    add_characteristic(mock, 'service0010', 'char0011', 'ab5e0002-5a21-4f05-bc7d-af01f617b664',
                       ['write', 'write-without-response'], [])
    add_characteristic(mock, 'service0010', 'char0013', 'ab5e0003-5a21-4f05-bc7d-af01f617b664',
                       ['notify'], [])
    add_characteristic(mock, 'service0010', 'char0015', 'ab5e0004-5a21-4f05-bc7d-af01f617b664',
                       ['notify'], [])
    add_service(mock, 'service0020', '0000180f-0000-1000-8000-00805f9b34fb')
    add_characteristic(mock, 'service0020', 'char0021', '00002a19-0000-1000-8000-00805f9b34fb',
                       ['read', 'notify'], [80])
    add_service(mock, 'service0030', '0000180a-0000-1000-8000-00805f9b34fb')
    add_characteristic(mock, 'service0030', 'char0031', '00002a24-0000-1000-8000-00805f9b34fb',
                       ['read'], list(b'RC003'))
    remote.note('ready')


def speak(_mock, adpcm, vanish_after_frames):
    data = [int(b) for b in adpcm]
    remote.queue = [data[i:i + FRAME_BYTES] for i in range(0, len(data), FRAME_BYTES)]
    remote.vanish_after = int(vanish_after_frames)
    remote.until_release = False
    control([0x08])  # START_SEARCH: the voice key went down


def press(_mock):
    remote.queue = []
    remote.vanish_after = 0
    remote.until_release = True
    control([0x08])


def release(_mock):
    remote.until_release = False
    if remote.streaming and not remote.queue:
        stop_stream(True)


def sent(_mock):
    return (dbus.UInt32(remote.sent), dbus.Array(remote.journal, signature='s'))


if __name__ == '__main__':
    sys.exit('load this file as a python3-dbusmock template')
