/*
 * Implements the simulated platform: adapters, system text and free disk space are parsed from the
 * JSON simulation file on every call, while actions the client asks for are only recorded under
 * one mutex for tests to read back. Power monitors share a registry of callbacks keyed by
 * increasing ids; registering, emitting and destroying all take the registry's mutex, so
 * destroying a monitor waits for an emit in progress. Wi-Fi is handed to the SimWlan member built
 * from the same path.
 */
#include "platform/sim/simplatform.h"

#include <cstdio>

#include "core/credstore.h"
#include "core/inistore.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/sim/simsystem.h"

namespace tarvox {

// Shared between the platform and every monitor through shared_ptr, so a monitor can still
// unregister after the platform is gone.
struct SimPlatform::Monitors {
  std::mutex mutex;  // held while callbacks run, so a monitor never dies mid-call
  // Ids start at 1 and only grow, so an id is never reused within one registry.
  uint64_t nextId = 1;
  std::map<uint64_t, std::function<void(PowerEvent)>> callbacks;
};

namespace {

constexpr char kLogName[] = "SimPlatform";

// A missing member, or one whose String() yields null, reads as an empty string.
std::string Text(JsonNode obj, const char* key) {
  const char* text = obj.ExactMember(key).String();
  return text ? text : "";
}

uint32_t Address(JsonNode obj, const char* key) {
  const std::string text = Text(obj, key);
  const uint32_t a = ParseIpv4(text);
  if (a == 0 && !text.empty() && text != "0.0.0.0")
    WriteLog(0, kLogWarn, "%s: '%s' is not an IPv4 address (%s).", kLogName, text.c_str(), key);
  return a;
}

bool ParseMac(const std::string& text, std::array<uint8_t, kMacLength>& mac) {
  unsigned b[kMacLength];
  char tail = 0;
  // Separators may be ':' or '-'; the trailing %c makes "02:00:00:00:00:01x" convert 7 items and
  // be refused, while "02-00-00-00-00-01" converts exactly 6.
  if (std::sscanf(text.c_str(), "%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%*[:-]%2x%c", &b[0], &b[1],
                  &b[2], &b[3], &b[4], &b[5], &tail) != 6)
    return false;
  // mac is only written once all six bytes parsed, so a bad text leaves it untouched.
  for (size_t i = 0; i < kMacLength; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return true;
}

// Holds one registration; its lifetime is the callback's.
class SimPowerMonitor final : public PowerMonitor {
 public:
  SimPowerMonitor(std::shared_ptr<SimPlatform::Monitors> monitors, uint64_t id)
      : m_monitors(std::move(monitors)), m_id(id) {}
  // Takes the registry mutex, which EmitPowerEvent holds while calling back, so this blocks until
  // a running callback returns; a callback destroying its monitor would lock the same std::mutex
  // twice.
  ~SimPowerMonitor() override {
    std::scoped_lock lock(m_monitors->mutex);
    m_monitors->callbacks.erase(m_id);
  }

 private:
  std::shared_ptr<SimPlatform::Monitors> m_monitors;
  uint64_t m_id;
};

}  // namespace

// Each adapter entry that is not an object is skipped; the others keep their order.
std::optional<SimState> ParseSimState(const std::string& json) {
  const JsonTree root = ParseJson(json);
  if (!root.get().IsObject()) return std::nullopt;
  SimState state;
  const JsonNode adapters = root.get().ExactMember("adapters");
  for (size_t i = 0; i < adapters.Size(); ++i) {
    const JsonNode item = adapters.At(i);
    if (!item.IsObject()) continue;
    SimState::SimAdapter sa;
    Adapter& a = sa.adapter;
    a.interfaceName = Text(item, "interface");
    a.name = Text(item, "name");
    // Same derivation as SimWlan uses, so both find an adapter by the same name.
    if (a.name.empty() && !a.interfaceName.empty()) a.name = AdapterGuidName(a.interfaceName);
    a.description = Text(item, "description");
    const std::string mac = Text(item, "mac");
    if (!mac.empty() && !ParseMac(mac, a.mac))
      WriteLog(0, kLogWarn, "%s: '%s' is not a MAC address.", kLogName, mac.c_str());
    a.dhcp = item.ExactMember("dhcp").IsTrue();
    a.ip = Address(item, "ip");
    a.mask = Address(item, "mask");
    a.gateway = Address(item, "gateway");
    a.dns = Address(item, "dns");
    sa.connection = Text(item, "connection");
    state.adapters.push_back(std::move(sa));
  }
  state.system = Text(root.get(), "system");
  const JsonNode free = root.get().ExactMember("freeDiskBytes");
  // A negative or non-numeric value leaves freeDiskBytes unset; fractions are truncated.
  if (free.IsNumber() && free.Number() >= 0)
    state.freeDiskBytes = static_cast<uint64_t>(free.Number());
  return state;
}

// Returns nullptr both when the variable is unset and when it is set to an empty string.
std::unique_ptr<Platform> SimPlatformFromEnvironment() {
  const std::string sim = EnvironmentText(kSimPlatformEnv);
  if (sim.empty()) return nullptr;
  WriteLog(0, kLogInfo, "%s: simulated platform from %s", "CreatePlatform", sim.c_str());
  // The credential store factory is cleared before the platform exists.
  SetCredentialStoreFactory(nullptr);
  return std::make_unique<SimPlatform>(sim);
}

// m_path is declared before m_wlan, so it is already set when SimWlan is built from it.
SimPlatform::SimPlatform(std::string path)
    : m_path(std::move(path)), m_monitors(std::make_shared<Monitors>()), m_wlan(m_path) {}

SimPlatform::~SimPlatform() = default;

// An unreadable or non-object file yields an empty state: no adapters, empty system text, no
// free-space figure; the error is logged on each call.
SimState SimPlatform::Load() const {
  const auto text = ReadSimFile(m_path);
  if (!text) {
    WriteLog(0, kLogError, "%s: cannot read %s", kLogName, m_path.c_str());
    return {};
  }
  auto state = ParseSimState(*text);
  if (!state) {
    WriteLog(0, kLogError, "%s: %s is not a JSON object.", kLogName, m_path.c_str());
    return {};
  }
  return *state;
}

std::vector<Adapter> SimPlatform::GetAdapters() {
  std::vector<Adapter> out;
  for (auto& sa : Load().adapters) out.push_back(std::move(sa.adapter));
  return out;
}

std::unique_ptr<AddressWatch> SimPlatform::WatchAddresses() {
  auto watch = WatchSimFile(m_path);
  if (!watch) {
    WriteLog(0, kLogError, "%s: cannot watch %s", kLogName, m_path.c_str());
    return nullptr;
  }
  return watch;
}

bool SimPlatform::FlushDnsCache() {
  std::scoped_lock lock(m_mutex);
  ++m_flushes;
  return true;
}

// The part from the first '{' is compared with adapter names, e.g. "x{1}" looks up "{1}"; without
// a brace, or with an empty "connection", there is no answer.
std::optional<std::string> SimPlatform::GetConnectionName(std::string_view adapterName) {
  const size_t brace = adapterName.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  const std::string_view guid = adapterName.substr(brace);
  for (const auto& sa : Load().adapters)
    if (sa.adapter.name == guid && !sa.connection.empty()) return CutText(sa.connection, kConnectionNameMax);
  return std::nullopt;
}

// Callbacks run on whichever thread calls EmitPowerEvent, not one of this platform's own.
std::unique_ptr<PowerMonitor> SimPlatform::WatchPower(std::function<void(PowerEvent)> onEvent) {
  std::scoped_lock lock(m_monitors->mutex);
  const uint64_t id = m_monitors->nextId++;
  m_monitors->callbacks.emplace(id, std::move(onEvent));
  return std::make_unique<SimPowerMonitor>(m_monitors, id);
}

void SimPlatform::EmitPowerEvent(PowerEvent event) {
  std::scoped_lock lock(m_monitors->mutex);
  // A std::map walks ids in ascending order, so callbacks run in the order they were registered.
  for (auto& [id, callback] : m_monitors->callbacks) callback(event);
}

bool SimPlatform::OpenUrl(const std::string& target) {
  if (!IsOpenableTarget(target)) return false;
  std::scoped_lock lock(m_mutex);
  m_opened.push_back(target);
  return true;
}

bool SimPlatform::StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::scoped_lock lock(m_mutex);
  m_started.push_back(argv);
  return true;
}

// The limits are not used, since nothing really runs.
ProgramRun SimPlatform::RunProgram(const std::vector<std::string>& argv, const RunLimits&) {
  ProgramRun run;
  // A missing or non-executable program is neither recorded nor started, whatever setProgramRun
  // gave.
  if (argv.empty() || !IsProgramFile(argv.front())) {
    run.why = argv.empty() ? "no program" : argv.front() + " not found";
    return run;
  }
  std::scoped_lock lock(m_mutex);
  m_started.push_back(argv);
  // A run set by setProgramRun is returned as it stands, including its started and finished flags.
  if (m_programRun) return *m_programRun;
  run.started = run.finished = true;
  run.exitCode = 0;
  return run;
}

void SimPlatform::setProgramRun(const ProgramRun& run) {
  std::scoped_lock lock(m_mutex);
  m_programRun = run;
}

std::vector<std::vector<std::string>> SimPlatform::startedPrograms() const {
  std::scoped_lock lock(m_mutex);
  return m_started;
}

bool SimPlatform::SetAutoRun(bool on) {
  std::scoped_lock lock(m_mutex);
  m_autoRun = on;
  return true;
}

std::optional<bool> SimPlatform::AutoRunEnabled() {
  std::scoped_lock lock(m_mutex);
  // A value never set answers false here, while autoRun() reports it as nullopt.
  return m_autoRun.value_or(false);
}

std::string SimPlatform::SystemDescription() {
  const std::string system = Load().system;
  // Without a "system" text the description is built from a fixed os-release line.
  return system.empty() ? DescribeOsRelease("NAME=\"Simulated Linux\"", true) : system;
}

// The path is not used; every path reports the file's one figure.
std::optional<uint64_t> SimPlatform::FreeDiskBytes(const std::string&) { return Load().freeDiskBytes; }

void SimPlatform::TrimMemory() {
  std::scoped_lock lock(m_mutex);
  ++m_trims;
}

int SimPlatform::flushCount() const {
  std::scoped_lock lock(m_mutex);
  return m_flushes;
}

std::vector<std::string> SimPlatform::openedTargets() const {
  std::scoped_lock lock(m_mutex);
  return m_opened;
}

std::optional<bool> SimPlatform::autoRun() const {
  std::scoped_lock lock(m_mutex);
  return m_autoRun;
}

int SimPlatform::trimCount() const {
  std::scoped_lock lock(m_mutex);
  return m_trims;
}

}  // namespace tarvox
