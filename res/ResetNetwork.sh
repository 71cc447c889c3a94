#!/bin/sh
# Restarts networking through NetworkManager: every connection goes down and
# comes up again the way NetworkManager brings it up at start.
set -u
say() { printf '%s\n' "$*"; }
complain() { printf '%s\n' "$*" >&2; }
if ! command -v nmcli >/dev/null 2>&1; then
  complain "ResetNetwork: 未找到 NetworkManager（nmcli），无法修复网络连接。"
  exit 3
fi
if ! nmcli networking off; then
  complain "ResetNetwork: 无法关闭网络（NetworkManager 未运行？）。"
  exit 1
fi
sleep 2
if ! nmcli networking on; then
  complain "ResetNetwork: 网络已关闭但无法重新开启，请执行 nmcli networking on。"
  exit 1
fi
say "ResetNetwork: 网络已通过 NetworkManager 重新启动。"
