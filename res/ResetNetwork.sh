#!/bin/sh
# Restarts networking through NetworkManager: every connection goes down and
# comes up again the way NetworkManager brings it up at start.
set -u
if ! command -v nmcli >/dev/null 2>&1; then
  echo "ResetNetwork: 未找到 NetworkManager（nmcli），无法修复网络连接。" >&2
  exit 3
fi
if ! nmcli networking off; then
  echo "ResetNetwork: 无法关闭网络（NetworkManager 未运行？）。" >&2
  exit 1
fi
sleep 2
if ! nmcli networking on; then
  echo "ResetNetwork: 网络已关闭但无法重新开启，请执行 nmcli networking on。" >&2
  exit 1
fi
echo "ResetNetwork: 网络已通过 NetworkManager 重新启动。"
