#!/bin/sh
# Turns hardware-address randomisation off for one NetworkManager connection:
# the connection uses the adapter's own address again, so the network knows
# the terminal by it. The first argument is the connection's UUID, which
# names exactly one connection where a name may not.
set -u
say() { printf '%s\n' "$*"; }
complain() { printf '%s\n' "$*" >&2; }
if [ $# -lt 1 ] || [ -z "$1" ]; then
  complain "CloseRandomMac: 没有连接标识，未做任何修改。"
  exit 2
fi
uuid=$1
case "$uuid" in
  *[!0-9A-Fa-f-]*)
    complain "CloseRandomMac: “$uuid”不是连接的 UUID，未做任何修改。"
    exit 2 ;;
esac
if ! command -v nmcli >/dev/null 2>&1; then
  complain "CloseRandomMac: 未找到 NetworkManager（nmcli），无法关闭随机地址。"
  exit 3
fi
type=$(nmcli -g connection.type connection show uuid "$uuid") || {
  complain "CloseRandomMac: 无法读取连接 $uuid（NetworkManager 未运行或没有此连接）。"
  exit 1
}
# The name only for the messages, without bytes that would steer a terminal.
name=$(nmcli -g connection.id connection show uuid "$uuid" 2>/dev/null | LC_ALL=C tr -d '\000-\037\177')
[ -n "$name" ] || name=$uuid
case "$type" in
  802-11-wireless)
    set -- 802-11-wireless.cloned-mac-address permanent 802-11-wireless.mac-address-randomization never ;;
  802-3-ethernet)
    set -- 802-3-ethernet.cloned-mac-address permanent ;;
  *)
    say "CloseRandomMac: 连接“$name”的类型 $type 不使用随机地址，未做修改。"
    exit 0 ;;
esac
if ! nmcli connection modify uuid "$uuid" "$@"; then
  complain "CloseRandomMac: 无法修改连接“$name”。"
  exit 1
fi
say "CloseRandomMac: 连接“$name”已关闭随机硬件地址。"
if nmcli connection up uuid "$uuid"; then
  say "CloseRandomMac: 连接“$name”已重新启用。"
else
  complain "CloseRandomMac: 连接“$name”重新启用失败，请手动重新连接。"
  exit 1
fi
