'''systemd-resolved on a test bus: FlushCaches and the DNS servers per link.

Parameters: {"DNS": [[ifindex, family, [address bytes]], ...]}
'''

import dbus

BUS_NAME = 'org.freedesktop.resolve1'
MAIN_OBJ = '/org/freedesktop/resolve1'
MAIN_IFACE = 'org.freedesktop.resolve1.Manager'
SYSTEM_BUS = True


def load(mock, parameters):
    servers = [dbus.Struct((dbus.Int32(i), dbus.Int32(f),
                            dbus.Array([dbus.Byte(b) for b in a], signature='y')),
                           signature='iiay')
               for i, f, a in parameters.get('DNS', [])]
    mock.AddMethods(MAIN_IFACE, [('FlushCaches', '', '', '')])
    mock.AddProperties(MAIN_IFACE, {'DNS': dbus.Array(servers, signature='(iiay)')})
