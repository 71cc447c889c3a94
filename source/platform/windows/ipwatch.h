#pragma once

// The address watch on IP Helper's change notifications. The system calls
// the two callbacks below on a thread of its own; they are the whole
// reaction, so tests drive a watch through them with recorded rows where the
// system never calls them (Wine registers but never notifies).

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>

#include "platform/addresswatch.h"
#include "platform/changesignal.h"

namespace tarvox {

class IpHelperWatch final : public AddressWatch {
 public:
  // Registers for address and interface changes; valid() tells whether the
  // system took at least one of the registrations.
  IpHelperWatch();
  // Only the reaction, no registration: what tests use.
  struct Unregistered {};
  explicit IpHelperWatch(Unregistered) {}
  ~IpHelperWatch() override;

  bool valid() const { return m_addressRegistered || m_interfaceRegistered; }

  WatchResult WaitForChange() override { return m_signal.Wait(); }
  void Cancel() override { m_signal.Cancel(); }

  // What the system calls; context is the watch.
  static void CALLBACK OnAddressChange(PVOID context, PMIB_UNICASTIPADDRESS_ROW row,
                                       MIB_NOTIFICATION_TYPE type);
  static void CALLBACK OnInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW row,
                                         MIB_NOTIFICATION_TYPE type);

 private:
  void React(MIB_NOTIFICATION_TYPE type, bool loopback);

  ChangeSignal m_signal;
  // The system may hand out a null handle for a registration it took (Wine
  // does), so success is kept apart from the handle.
  HANDLE m_addressHandle = nullptr;
  HANDLE m_interfaceHandle = nullptr;
  bool m_addressRegistered = false;
  bool m_interfaceRegistered = false;
};

}  // namespace tarvox
