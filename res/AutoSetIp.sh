#!/bin/sh
# Switches one NetworkManager connection to automatic (DHCP) addressing and
# brings it up again. The first argument is the connection's UUID: a name may
# be shared by several connections (the user's saved one and ours, named
# after the same SSID), a UUID names exactly one.
set -u
say() { printf '%s\n' "$*"; }
complain() { printf '%s\n' "$*" >&2; }
if [ $# -lt 1 ] || [ -z "$1" ]; then
  complain "AutoSetIp: 没有连接标识，未做任何修改。"
  exit 2
fi
uuid=$1
case "$uuid" in
  *[!0-9A-Fa-f-]*)
    complain "AutoSetIp: “$uuid”不是连接的 UUID，未做任何修改。"
    exit 2 ;;
esac
if ! command -v nmcli >/dev/null 2>&1; then
  complain "AutoSetIp: 未找到 NetworkManager（nmcli），无法自动设置网络。"
  exit 3
fi
# The name only for the messages, without bytes that would steer a terminal.
name=$(nmcli -g connection.id connection show uuid "$uuid" 2>/dev/null | LC_ALL=C tr -d '\000-\037\177')
[ -n "$name" ] || name=$uuid
if ! nmcli connection modify uuid "$uuid" ipv4.method auto ipv4.addresses "" ipv4.gateway "" ipv4.dns ""; then
  complain "AutoSetIp: 无法修改连接“$name”（NetworkManager 未运行或没有此连接）。"
  exit 1
fi
say "AutoSetIp: 连接“$name”已改为自动获取地址（DHCP）。"
if nmcli connection up uuid "$uuid"; then
  say "AutoSetIp: 连接“$name”已重新启用。"
else
  complain "AutoSetIp: 连接“$name”重新启用失败，请手动重新连接。"
  exit 1
fi
