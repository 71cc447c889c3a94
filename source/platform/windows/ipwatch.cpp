/*
 * Turns IP Helper notifications about unicast addresses and interfaces into the address watch's
 * change signal. Both callbacks cast their context back to the watch and pass the event to React.
 * React drops the initial notification and loopback rows and notifies m_signal for everything
 * else. A failed registration is logged, as an error for addresses and as a warning for
 * interfaces, and the watch goes on with the other. The destructor cancels only the registrations
 * that succeeded.
 */
#include "platform/windows/ipwatch.h"

#include "core/log.h"

namespace tarvox {
namespace {

constexpr char kLogName[] = "IpHelperWatch";

bool IsLoopback(const NET_LUID& luid) { return luid.Info.IfType == IF_TYPE_SOFTWARE_LOOPBACK; }

}  // namespace

IpHelperWatch::IpHelperWatch() {
  // No initial call: the watch reports changes after it was made, like the
  // other systems' watches.
  DWORD rc = ::NotifyUnicastIpAddressChange(AF_UNSPEC, &IpHelperWatch::OnAddressChange, this, FALSE,
                                            &m_addressHandle);
  m_addressRegistered = rc == NO_ERROR;
  if (!m_addressRegistered) {
    WriteLog(0, kLogError, "%s: NotifyUnicastIpAddressChange failed: %lu", kLogName, rc);
    // Clearing the handle keeps the destructor from cancelling a registration that never happened.
    m_addressHandle = nullptr;
  }
  rc = ::NotifyIpInterfaceChange(AF_UNSPEC, &IpHelperWatch::OnInterfaceChange, this, FALSE,
                                 &m_interfaceHandle);
  m_interfaceRegistered = rc == NO_ERROR;
  if (!m_interfaceRegistered) {
    WriteLog(0, kLogWarn, "%s: NotifyIpInterfaceChange failed: %lu", kLogName, rc);
    m_interfaceHandle = nullptr;
  }
}

IpHelperWatch::~IpHelperWatch() {
  // Waits for a callback in progress, so none runs on a dead watch.
  if (m_addressHandle != nullptr) ::CancelMibChangeNotify2(m_addressHandle);
  if (m_interfaceHandle != nullptr) ::CancelMibChangeNotify2(m_interfaceHandle);
}

void IpHelperWatch::React(MIB_NOTIFICATION_TYPE type, bool loopback) {
  // Filtering the initial notification keeps a registration from ever counting as a change.
  if (type == MibInitialNotification || loopback) return;
  m_signal.Notify();
}

void CALLBACK IpHelperWatch::OnAddressChange(PVOID context, PMIB_UNICASTIPADDRESS_ROW row,
                                             MIB_NOTIFICATION_TYPE type) {
  if (context == nullptr) return;
  // A row that is null is not treated as loopback, so it still signals a change.
  static_cast<IpHelperWatch*>(context)->React(type, row != nullptr && IsLoopback(row->InterfaceLuid));
}

void CALLBACK IpHelperWatch::OnInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW row,
                                               MIB_NOTIFICATION_TYPE type) {
  if (context == nullptr) return;
  static_cast<IpHelperWatch*>(context)->React(type, row != nullptr && IsLoopback(row->InterfaceLuid));
}

}  // namespace tarvox
