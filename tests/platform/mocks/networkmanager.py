'''NetworkManager on a test bus: the stock dbusmock template, plus what the
Wi-Fi choice needs and the stock one lacks.

- Wi-Fi devices carry ActiveAccessPoint (and SetActiveAccessPoint sets it).
- AddAndActivateConnection2 keeps what it was given: the settings (with the
  BSSID) and the options are logged and stored on the settings connection;
  a "persist": "volatile" connection carries the volatile flag (Flags 0x4),
  and the access point whose address is the BSSID becomes the active one.
- Every settings connection has a Flags property.
'''

import dbus
import dbusmock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 (the stock methods)
from dbusmock.templates import networkmanager as stock

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

NM_OBJ = stock.MANAGER_OBJ
NM_IFACE = stock.MANAGER_IFACE
WIRELESS_IFACE = stock.WIRELESS_DEVICE_IFACE
DEVICE_IFACE = stock.DEVICE_IFACE
AP_IFACE = stock.ACCESS_POINT_IFACE
CSETTINGS_IFACE = stock.CSETTINGS_IFACE
VOLATILE = 0x4


def _bssid_text(raw):
    return ':'.join('%02X' % int(b) for b in raw)


def add_and_activate2(self, settings, device, specific, options):
    settings_obj = dbusmock.get_object(stock.SETTINGS_OBJ)
    conn_path = settings_obj.AddConnectionUnsaved(settings)
    conn = dbusmock.get_object(conn_path)
    persist = str(options.get('persist', 'disk'))
    flags = VOLATILE if persist == 'volatile' else 0
    conn.AddProperties(CSETTINGS_IFACE, {'Flags': dbus.UInt32(flags)})
    conn.options = dict(options)

    dev = dbusmock.get_object(device)
    ap_path = str(specific)
    wireless = settings.get('802-11-wireless', {})
    if 'bssid' in wireless:
        wanted = _bssid_text(wireless['bssid'])
        for ap in dev.access_points:
            if str(dbusmock.get_object(ap).Get(AP_IFACE, 'HwAddress')).upper() == wanted:
                ap_path = ap
    active = stock.activate_connection(self, conn_path, device, ap_path)
    dev.props[WIRELESS_IFACE]['ActiveAccessPoint'] = dbus.ObjectPath(ap_path if ap_path else '/')
    dev.props[DEVICE_IFACE]['State'] = dbus.UInt32(100)
    return (dbus.ObjectPath(conn_path), dbus.ObjectPath(active), dbus.Dictionary({}, signature='sv'))


def load(mock, parameters):
    stock.load(mock, parameters)
    nm = dbusmock.get_object(NM_OBJ)
    nm.add_and_activate2 = add_and_activate2
    nm.AddMethods(NM_IFACE, [
        ('AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}',
         'ret = self.add_and_activate2(self, args[0], args[1], args[2], args[3])'),
    ])


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='ssu', out_signature='s')
def AddWiFiDeviceWithAp(self, device_name, iface_name, state):
    '''A Wi-Fi device as the stock template makes it, with ActiveAccessPoint.'''
    path = stock.AddWiFiDevice(self, device_name, iface_name, state)
    dbusmock.get_object(path).props[WIRELESS_IFACE]['ActiveAccessPoint'] = dbus.ObjectPath('/')
    return path


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='ss', out_signature='')
def SetActiveAccessPoint(self, device, ap):
    dbusmock.get_object(device).props[WIRELESS_IFACE]['ActiveAccessPoint'] = dbus.ObjectPath(ap)


@dbus.service.method(dbusmock.MOCK_IFACE, in_signature='sa{sa{sv}}u', out_signature='s')
def AddStoredConnection(self, _name, settings, flags):
    '''A stored profile, with its Flags.'''
    path = dbusmock.get_object(stock.SETTINGS_OBJ).AddConnection(settings)
    dbusmock.get_object(path).AddProperties(CSETTINGS_IFACE, {'Flags': dbus.UInt32(flags)})
    return path
