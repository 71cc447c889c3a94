#!/bin/sh
# Switches a NetworkManager connection to automatic (DHCP) addressing and
# brings it up again. The connection name is the first argument, as one
# argument whatever blanks it holds.
set -u
if [ $# -lt 1 ] || [ -z "$1" ]; then
  echo "AutoSetIp: 没有连接名称，未做任何修改。" >&2
  exit 2
fi
if ! command -v nmcli >/dev/null 2>&1; then
  echo "AutoSetIp: 未找到 NetworkManager（nmcli），无法自动设置网络。" >&2
  exit 3
fi
if ! nmcli connection modify id "$1" ipv4.method auto ipv4.addresses "" ipv4.gateway "" ipv4.dns ""; then
  echo "AutoSetIp: 无法修改连接“$1”（NetworkManager 未运行或没有此连接）。" >&2
  exit 1
fi
echo "AutoSetIp: 连接“$1”已改为自动获取地址（DHCP）。"
if nmcli connection up id "$1"; then
  echo "AutoSetIp: 连接“$1”已重新启用。"
else
  echo "AutoSetIp: 连接“$1”重新启用失败，请手动重新连接。" >&2
  exit 1
fi
