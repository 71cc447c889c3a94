#!/bin/sh
# Turns hardware-address randomisation off for a NetworkManager connection:
# the connection uses the adapter's own address again, so the network knows
# the terminal by it. The connection name is the first argument.
set -u
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "CloseRandomMac: 没有连接名称，未做任何修改。" >&2
  exit 2
fi
if ! command -v nmcli >/dev/null 2>&1; then
  echo "CloseRandomMac: 未找到 NetworkManager（nmcli），无法关闭随机地址。" >&2
  exit 3
fi
type=$(nmcli -g connection.type connection show id "$1") || {
  echo "CloseRandomMac: 无法读取连接“$1”（NetworkManager 未运行或没有此连接）。" >&2
  exit 1
}
case "$type" in
  802-11-wireless)
    set -- "$1" 802-11-wireless.cloned-mac-address permanent 802-11-wireless.mac-address-randomization never ;;
  802-3-ethernet)
    set -- "$1" 802-3-ethernet.cloned-mac-address permanent ;;
  *)
    echo "CloseRandomMac: 连接“$1”的类型 $type 不使用随机地址，未做修改。"
    exit 0 ;;
esac
name=$1
shift
if ! nmcli connection modify id "$name" "$@"; then
  echo "CloseRandomMac: 无法修改连接“$name”。" >&2
  exit 1
fi
echo "CloseRandomMac: 连接“$name”已关闭随机硬件地址。"
if nmcli connection up id "$name"; then
  echo "CloseRandomMac: 连接“$name”已重新启用。"
else
  echo "CloseRandomMac: 连接“$name”重新启用失败，请手动重新连接。" >&2
  exit 1
fi
