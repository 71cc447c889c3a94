// tarvox-cli: the authentication engine without a window, for headless
// machines, scripts and systemd.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/credstore.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/passwordsource.h"
#include "core/printable.h"
#include "core/paths.h"
#include "core/profile.h"
#include "core/secureerase.h"
#include "core/stringtable.h"
#include "engine/diagnosis/diagnosis.h"
#include "engine/gameline/gameline.h"
#include "engine/login/netglue.h"
#include "engine/login/platformglue.h"
#include "engine/login/process.h"
#include "engine/session/authlog.h"
#include "engine/session/logincontroller.h"
#include "engine/session/session.h"
#include "engine/wifi/besthotspot.h"
#include "frontend/cli/console.h"
#include "platform/platform.h"
#include "platform/processguard.h"

namespace tarvox {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Exit codes scripts can rely on.
enum ExitCode : int {
  // Logout reports a completed logout with 0, and game reports 0 when the terminal ends up on the
  // line it asked for. Diagnose returns plain 0 or 1 rather than these names, and so does Run when
  // Setup fails for diagnose.
  kExitOnline = 0,
  kExitRefused = 1,
  kExitNoTarvox = 2,
  kExitNoAddress = 3,
  kExitFailed = 4,
  // main returns this when ParseOptions rejects the command line or when the password file cannot
  // be read.
  kExitUsage = 64,
};

// -h and --help print this text to stdout and exit 0. Any line that ParseOptions rejects prints it
// to stderr with kExitUsage.
constexpr char kUsage[] =
    "usage: tarvox-cli COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  login    log in and return when the result is known\n"
    "  logout   log out\n"
    "  status   show the network kind, state, gateway, online time and access\n"
    "  watch    log in and stay online: check every minute and after address\n"
    "           changes, log in again after being put offline\n"
    "  diagnose find out why the terminal cannot get online and print the\n"
    "           conclusion with advice (exit 0 when all is well, else 1)\n"
    "  hotspots list the Tarvox hotspots in range of a wireless adapter, the\n"
    "           current one and the one the best-hotspot choice picks\n"
    "  game [enter|leave] [--exit ID]\n"
    "           enter or leave the game line (without a word: switch to the\n"
    "           other line), as the window's game button does; --exit picks\n"
    "           the exit the next login asks for\n"
    "\n"
    "options:\n"
    "  --config-dir DIR      folder of Config.ini, deploy.ini, logs (or TARVOX_CONFIG_DIR)\n"
    "  --user NAME           account (default: LatestUsername of Config.ini)\n"
    "  --password-file FILE  first line is the password (else TARVOX_PASSWORD,\n"
    "                        else the remembered password)\n"
    "  --adapter NAME        adapter name {GUID} or interface name (default:\n"
    "                        DefaultAdapter, else the first usable adapter)\n"
    "  --timeout SECONDS     how long login, logout and status wait (default 60)\n"
    "  --relogin yes|no      watch: log in again when put offline (default yes)\n"
    "  --interval SECONDS    watch: period of the state check (default 60)\n"
    "  --backoff SECONDS     watch: first wait before logging in again (default 5)\n"
    "  --yes                 diagnose: answer yes to the move to the best hotspot\n"
    "  --connect             hotspots: move to the hotspot the choice picks\n"
    "  --exit ID             game: the exit (egress) of the game line\n"
    "  -h, --help            show this text\n"
    "  --version             show the version\n"
    "\n"
    "exit codes: 0 online (logout: logged out; game: on the line asked for), 1\n"
    "refused by the server (status: not logged in; game: the network offers no\n"
    "game line or no such exit), 2 no Tarvox network, 3 no usable address, 4\n"
    "time-out or transport failure, 64 usage.\n";

// ParseOptions fills this in. The three numeric fields keep their defaults unless the command line
// gives a whole number from 1 to 86400.
struct Options {
  std::string command;
  std::optional<std::string> configDir;
  std::optional<std::string> user;
  std::optional<std::string> passwordFile;
  std::optional<std::string> adapter;
  // Besides login, logout and status, this bounds the game wait. Diagnose uses five times this
  // value as its hang guard, so the default gives 300 s, and it also waits up to this long for the
  // wireless steps.
  int timeoutSec = 60;
  bool relogin = true;
  int intervalSec = 60;
  int backoffSec = 5;
  bool yes = false;
  bool connect = false;
  std::string line;  // game: "enter", "leave" or empty (switch)
  // Accepted only with the game command. Game looks the id up among the network's exits.
  std::optional<std::string> exit;
};

// Returns nullopt for a help flag, an unknown option, an option with no value, a bad number or
// yes/no, a second bare word, a missing or unknown command, or an option paired with the wrong
// command. main then prints the usage text and exits with 64.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Accepts only a decimal string that strtol consumes in full, in the range 1 to 86400. For
  // example "30" gives 30, while "30s" fails at *end, and "0" and "90000" fail the range check.
  auto number = [](const std::string& s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v <= 0 || v > 86400) return false;
    out = static_cast<int>(v);
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes whatever argument follows as the option's value, even one that begins with "--", and
    // advances i so the loop does not read it again. Returns nullopt when the option is the last
    // word.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "-h" || a == "--help") return std::nullopt;
    if (a == "--yes") {
      o.yes = true;
      continue;
    }
    if (a == "--connect") {
      o.connect = true;
      continue;
    }
    // A bare word becomes the command. After "game", the first "enter" or "leave" becomes the line
    // instead. Any further bare word is rejected, so "enter game" fails because "game" arrives as
    // a second command.
    if (a.rfind("--", 0) != 0) {
      if (o.command == "game" && o.line.empty() && (a == "enter" || a == "leave")) {
        o.line = a;
        continue;
      }
      if (!o.command.empty()) return std::nullopt;
      o.command = a;
      continue;
    }
    // Every remaining "--" word needs a value. An unknown option is therefore rejected only after
    // its value has been consumed.
    const auto v = value();
    if (!v) return std::nullopt;
    if (a == "--config-dir") o.configDir = *v;
    else if (a == "--user") o.user = *v;
    else if (a == "--password-file") o.passwordFile = *v;
    else if (a == "--adapter") o.adapter = *v;
    else if (a == "--exit") o.exit = *v;
    else if (a == "--timeout") { if (!number(*v, o.timeoutSec)) return std::nullopt; }
    else if (a == "--interval") { if (!number(*v, o.intervalSec)) return std::nullopt; }
    else if (a == "--backoff") { if (!number(*v, o.backoffSec)) return std::nullopt; }
    else if (a == "--relogin") {
      // Only the exact words "yes" and "no" are valid.
      if (*v != "yes" && *v != "no") return std::nullopt;
      o.relogin = *v == "yes";
    } else {
      return std::nullopt;
    }
  }
  // An empty command, meaning only options were given, also fails here.
  if (o.command != "login" && o.command != "logout" && o.command != "status" &&
      o.command != "watch" && o.command != "diagnose" && o.command != "hotspots" &&
      o.command != "game")
    return std::nullopt;
  // Each of these command-specific options is rejected on any other command, so a mistyped command
  // line cannot pass silently.
  if (o.exit && o.command != "game") return std::nullopt;
  if (o.connect && o.command != "hotspots") return std::nullopt;
  if (o.yes && o.command != "diagnose") return std::nullopt;
  return o;
}

// Everything the engine and the signal and address threads hand to the main
// loop, in order.
struct Event {
  // Settled: the engine has nothing more queued or running (EngineSink).
  enum Kind { Result, Settled, AddressChanged, Quit } kind = Result;
  // For Result events, this is the engine's message code. Session::Handle interprets it, and Login
  // and Game compare it with specific message codes.
  uint32_t code = 0;
  // This is the argument that travels with code to Session::Handle.
  intptr_t lParam = 0;
};

// This is a first-in, first-out hand-off. The engine (through EngineSink), the quit handler and
// the address watcher all push into it, and Cli's wait loops pop from it one event at a time.
class EventQueue final : public EngineSink {
 public:
  void Post(uint32_t code, intptr_t lParam) override { Push({Event::Result, code, lParam}); }
  void Settled() override { Push({Event::Settled}); }
  void Push(Event e) {
    std::scoped_lock lock(m_mutex);
    m_events.push_back(e);
    // notify_one is enough because the shown callers are Cli's wait loops, which pop from one
    // thread.
    m_cv.notify_one();
  }
  std::optional<Event> Pop(Clock::time_point until) {
    std::unique_lock lock(m_mutex);
    // The predicate absorbs spurious wake-ups. nullopt means the deadline passed with the queue
    // still empty. Events already queued are returned at once, even after the deadline.
    if (!m_cv.wait_until(lock, until, [this] { return !m_events.empty(); })) return std::nullopt;
    Event e = m_events.front();
    m_events.pop_front();
    return e;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Event> m_events;
};

// Every line tarvox-cli prints goes out through here. Much of what it shows
// comes from outside (server messages, SSIDs, the device id, an access
// point's location): such text is shown, never obeyed by the terminal. Our
// own line breaks ("\n", or "\r\n" between conclusion items) start a new
// line; every other control is shown as an escape.
void Print(std::string_view text) {
  // Splits the text at each "\n" and drops one "\r" directly before it. Each piece goes through
  // TerminalText and is rejoined with "\n", and the whole text is written in one call. For
  // example, "a\r\nb" becomes TerminalText("a") + "\n" + TerminalText("b") + "\n". A trailing "\n"
  // in the input yields an extra empty line.
  std::string out;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    // When no newline remains, the length is npos, so the line takes the rest of the text.
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += TerminalText(line);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  WriteTerminal(stdout, out);
}

// A label and a value of outside origin on one line: a line break inside the
// value is shown, so it cannot pass for a line of ours.
void PrintField(std::string_view label, std::string_view value) {
  // Only the value is escaped before Print splits lines. A "\n" inside the value therefore becomes
  // a visible escape rather than a new line, while the label passes through Print unchanged.
  Print(std::string(label) + TerminalText(value));
}

// Questions the engine would ask in the window, answered without a person.
class CliUi final : public EngineUi {
 public:
  // Receives the account chosen in Setup. relogin answers the offline and rebind prompts, and
  // rechargeUrl is the deploy home page.
  CliUi(std::string user, std::string password, bool relogin, std::string rechargeUrl)
      : m_user(std::move(user)),
        m_password(std::move(password)),
        m_relogin(relogin),
        m_rechargeUrl(std::move(rechargeUrl)) {}
  // Wipes the password copy when the engine's UI object is destroyed.
  ~CliUi() override { SecureErase(m_password); }

  bool GetAccount(std::string& userName, std::string& password) override {
    userName = m_user;
    password = m_password;
    // Returns false when either the user or the password is empty, so the engine has no account to
    // use. This covers a run with no remembered password and no outside password.
    return !userName.empty() && !password.empty();
  }
  // The prompt text is always printed first. The answer callback is called before Ask returns.
  void Ask(PromptKind kind, const std::string& text, std::function<void(bool)> answer) override {
    Print(text);
    switch (kind) {
      case PromptKind::Offline:
      case PromptKind::Rebind:
        // --relogin decides whether the engine logs in again after being put offline or asked to
        // rebind.
        answer(m_relogin);
        break;
      default:
        // Pages to open: the answer makes the engine hand over the address,
        // which OpenUrl prints.
        answer(true);
        break;
    }
  }
  void OpenUrl(const std::string& url) override {
    Print(CatalogText("tarvox-cli", "请在浏览器中打开: ") + url);
  }
  std::string RechargeUrl() override { return m_rechargeUrl; }
  // There is no home link in a terminal, so the value is dropped.
  void SetHomeLink(const std::string&) override {}

 private:
  const std::string m_user;
  // Not const, unlike the other fields, so that the destructor can erase it.
  std::string m_password;
  const bool m_relogin;
  const std::string m_rechargeUrl;
};

// The form of the command line: the account and adapter are handed to the
// engine once at start-up, so a login has nothing more to take.
class CliFrontEnd final : public LoginFrontEnd {
 public:
  // Returning true tells the login not to ask the front end for an account or adapter. Setup has
  // already passed both to the engine.
  bool HandSelectionsToEngine() override { return true; }
  // The engine's adapter kind, the one the login uses.
  int AdapterType() override { return process ? process->AdapterType() : 0; }
  // Setup sets this once the CProcess exists. Until then, AdapterType reports 0.
  CProcess* process = nullptr;
};

// Adapters whose description contains the virtual or Bluetooth kind marker are never picked
// automatically. An explicit --adapter or DefaultAdapter still reaches them.
bool Usable(const Adapter& a) {
  return a.description.find(kKindVirtual) == std::string::npos &&
         a.description.find(kKindBluetooth) == std::string::npos;
}

// Picks an adapter in order of preference. An explicit wanted name must match an adapter's name or
// interfaceName exactly, for example "eth0", or the result is empty with no fallback. Next comes
// the saved default, matched on its GUID part. Then comes the first usable adapter with both an IP
// address and a gateway, and finally the first usable adapter of any kind.
std::optional<Adapter> ChooseAdapter(const std::vector<Adapter>& adapters,
                                     const std::optional<std::string>& wanted,
                                     const std::string& defaultAdapter) {
  if (wanted) {
    for (const auto& a : adapters)
      if (a.name == *wanted || a.interfaceName == *wanted) return a;
    return std::nullopt;
  }
  if (!defaultAdapter.empty()) {
    // The stored DefaultAdapter value is reduced to its GUID part before it is compared with
    // adapter names.
    const std::string_view key = AdapterGuidPart(defaultAdapter);
    for (const auto& a : adapters)
      if (a.name == key) return a;
  }
  for (const auto& a : adapters)
    if (Usable(a) && a.ip != 0 && a.gateway != 0) return a;
  // None is configured yet (DHCP has not answered): the first one, as the
  // window's adapter list selects it, so the address error says why.
  for (const auto& a : adapters)
    if (Usable(a)) return a;
  return std::nullopt;
}

// Formats a duration as hours, minutes and seconds with spaces around the colons. For example,
// 3725 gives "01 : 02 : 05". Hours do not wrap, so 360000 gives "100 : 00 : 00".
std::string Clock3(int seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d : %02d : %02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

// Runs one command from start to end. Members are destroyed in reverse order of declaration. The
// controller, session and process therefore go before the queue, transport, addresses and UI whose
// pointers the process was given.
class Cli {
 public:
  // outsidePassword: from --password-file or TARVOX_PASSWORD; used, never
  // remembered.
  Cli(Options o, std::optional<std::string> outsidePassword)
      : m_options(std::move(o)), m_outsidePassword(std::move(outsidePassword)) {}
  // Wipes the password the user supplied from outside. Setup's copy is wiped separately by
  // ErasedOnExit.
  ~Cli() {
    if (m_outsidePassword) SecureErase(*m_outsidePassword);
  }
  int Run();

 private:
  // Returns false only when no adapter was found and the command is not watch.
  bool Setup();
  // Sets up paths, logging, deploy settings, Config.ini and the platform. Hotspots needs nothing
  // more, so it skips the engine entirely.
  void SetupBase();
  // Chooses the adapter as the window does (--adapter, DefaultAdapter, the
  // first configured one, the first one) and hands it to the engine.
  void ChooseAndAdoptAdapter();
  int Hotspots();
  int Login();
  int Logout();
  int Status();
  int Watch();
  int Diagnose();
  int Game();
  // Learns the network and its game configuration: the gateway's answer and
  // the configuration reply, applied as the window applies them. False when
  // no game line can be offered here.
  bool LoadGameLine(Clock::time_point deadline);
  // Applies one result; a game-controls answer is remembered.
  Outcome HandleGame(const Event& e);
  // Shows the result and applies it; returns its outcome.
  Outcome Handle(const Event& e);
  // Waits for results until `decide` returns an exit code, the engine has
  // settled and `settled` returns one, the deadline passes (nullopt), or a
  // quit arrives (kExitFailed).
  template <class Decide, class OnSettled>
  std::optional<int> WaitFor(Clock::time_point deadline, Decide decide, OnSettled settled);
  void Shutdown();

  Options m_options;
  std::optional<std::string> m_outsidePassword;
  AppPaths m_paths;
  DeploySettings m_deploy;
  // Config.ini, kept open so that game can write DefaultGameFilter and WiredAuthMode back to it.
  std::unique_ptr<IniFile> m_config;
  Settings m_settings;
  std::unique_ptr<Platform> m_platform;
  // Empty when no adapter was found. Only watch continues in that state, and it retries on each
  // address change.
  std::optional<Adapter> m_adapter;
  EventQueue m_events;
  std::unique_ptr<NetTransport> m_http;
  std::unique_ptr<PlatformAddresses> m_addresses;
  NetProbes m_probes;
  std::unique_ptr<CliUi> m_ui;
  std::unique_ptr<CProcess> m_process;
  std::unique_ptr<Session> m_session;
  CliFrontEnd m_frontEnd;
  std::unique_ptr<LoginController> m_controller;
  std::unique_ptr<WlanGameLineWifi> m_gameWifi;
  std::unique_ptr<GameLine> m_gameLine;
  // HandleGame updates this from each answer. LoadGameLine returns it as its verdict on whether a
  // game line can be offered.
  bool m_gameControlsShown = false;
  QuitRequests m_quitRequests;
  // Set once a Quit event has been read. Every wait loop checks it, so later waits return at once.
  bool m_quit = false;
};

// The steps run in this order because each one reads what the previous one set. The paths locate
// the logs and deploy.ini, the deploy settings supply the CA file and are passed to ReadConfig,
// and Config.ini supplies the platform settings.
void Cli::SetupBase() {
  m_paths = ResolveAppPaths(m_options.configDir);
  SetAppPaths(m_paths);
  SetLogDirectory(m_paths.logDir);
  NoteUnusableFolders(m_paths);
  m_deploy = LoadDeploySettings(FindDeployIni(m_paths.configDir, m_paths.programDir));
  SetDeploySettings(m_deploy);
  HttpService::instance().setCaFile(m_deploy.caFile);
  m_config = std::make_unique<IniFile>(ConfigIniPath());
  m_settings = ReadConfig(*m_config, m_deploy);
  // Records which command this run executes.
  WriteLog(0, kLogInfo, "tarvox-cli %s", m_options.command.c_str());
  m_platform = CreatePlatform(LoadPlatformSettings(*m_config));
}

bool Cli::Setup() {
  SetupBase();
  Platform* platform = m_platform.get();
  RouteDnsFlushTo(platform);

  // --user takes precedence. Otherwise the name comes from Config.ini, and it may be empty.
  std::string user = m_options.user.value_or(ReadLatestUsername(*m_config));
  std::string password;
  // Wipes this local copy when Setup returns. CliUi receives its own copy, because its constructor
  // takes the string by value.
  const ErasedOnExit wipePassword(password);
  // An outside password is used as given. The credential store is opened only when there is no
  // outside password and a user name is known.
  if (m_outsidePassword) {
    password = *m_outsidePassword;
  } else if (!user.empty()) {
    auto store = OpenCredentialStore(m_paths.configDir);
    if (auto pw = LoadRememberedPassword(*store, user)) {
      password = *pw;
      // Wipes the optional's copy once it has been copied into password.
      SecureErase(*pw);
    }
  }

  IniFile profile(ProfileIniPath());
  CProcess::Options po;
  po.deploy = m_deploy;
  po.cloudMode = m_settings.cloudMode;
  po.wiredAuthMode = m_settings.wiredAuthMode;
  po.appUuid = LoadAppUuid(profile);
  m_http = std::make_unique<NetTransport>();
  m_addresses = std::make_unique<PlatformAddresses>(*m_platform);
  m_ui = std::make_unique<CliUi>(user, password, m_options.relogin, m_deploy.homePage);
  // The engine holds pointers to services that Cli owns. Their declaration order keeps them alive
  // until after m_process is destroyed.
  m_process = std::make_unique<CProcess>(
      CProcess::Services{m_http.get(), m_addresses.get(), &m_probes, &m_events, m_ui.get()}, po);
  m_session = std::make_unique<Session>(*m_process, m_deploy);
  m_frontEnd.process = m_process.get();
  // The controller posts to the same queue that the wait loops read.
  m_controller = std::make_unique<LoginController>(*m_process, m_events, m_frontEnd);
  m_controller->SetWlan(&m_platform->Wlan());
  m_process->SetStaModel("'" + m_platform->SystemDescription() + "'");
  m_process->SetAccount(user, password);
  m_process->SetGameFilter(m_config->GetString(kParameters, "DefaultGameFilter", "", 128));
  // Chooses the adapter only after SetAccount and SetGameFilter, so the engine has every setting
  // before any command starts it.
  ChooseAndAdoptAdapter();
  // watch is often started before the network is there (at boot, before
  // the adapter shows up or DHCP answers): it waits for it.
  if (!m_adapter && m_options.command != "watch") {
    Print(LoadStringById(StringId::NoAdapter));
    return false;
  }
  return true;
}

// Adopts only a found adapter. When none is found, m_adapter becomes empty, but the engine keeps
// whatever adapter name it was given earlier.
void Cli::ChooseAndAdoptAdapter() {
  m_adapter = ChooseAdapter(m_platform->GetAdapters(), m_options.adapter,
                            m_config->GetString(kParameters, "DefaultAdapter", "", 60));
  if (!m_adapter) return;
  m_process->SetAdapterName(m_adapter->name);
  m_process->SetAdapterTypeFromLocal(AdapterTypeFromDescription(m_adapter->description));
}

// The session turns the engine message into an answer. Each transcript line is printed through
// Print, and the outcome goes to the caller's decision.
Outcome Cli::Handle(const Event& e) {
  const Answer a = m_session->Handle(e.code, e.lParam);
  for (const auto& line : a.Transcript()) Print(line);
  return a.outcome;
}

// Settled asks `settled`; an empty reply keeps waiting. AddressChanged events are skipped. A Quit
// sets m_quit and returns kExitFailed. If m_quit is already set on entry, the loop returns
// kExitFailed without popping anything.
template <class Decide, class OnSettled>
std::optional<int> Cli::WaitFor(Clock::time_point deadline, Decide decide, OnSettled settled) {
  while (!m_quit) {
    const auto e = m_events.Pop(deadline);
    if (!e) return std::nullopt;
    if (e->kind == Event::Quit) {
      m_quit = true;
      return kExitFailed;
    }
    if (e->kind == Event::Settled) {
      if (auto code = settled()) return code;
      continue;
    }
    if (e->kind != Event::Result) continue;
    const Outcome o = Handle(*e);
    if (auto code = decide(e->code, o)) return code;
  }
  return kExitFailed;
}

// Adapter kind 1 counts as wireless here, as it does in Diagnose and Game.
bool Wireless(const Adapter& a) { return AdapterTypeFromDescription(a.description) == 1; }

const char* Band(unsigned frequencyKhz, int channel) {
  return IsFiveGhz(frequencyKhz, channel) ? "5GHz" : "2.4GHz";
}

// Runs without the engine, after SetupBase only. It surveys the Tarvox hotspots, prints them, then
// runs the best-hotspot choice in evaluate or move mode. It returns 3 with no adapter, 4 when the
// survey fails, and 2 with no candidates.
int Cli::Hotspots() {
  const std::vector<Adapter> adapters = m_platform->GetAdapters();
  std::optional<Adapter> adapter;
  // An explicit --adapter goes through ChooseAdapter with no default and no wireless check.
  if (m_options.adapter) {
    adapter = ChooseAdapter(adapters, m_options.adapter, "");
  } else {
    // The saved adapter when it is wireless, else the first wireless one.
    const std::string saved = m_config->GetString(kParameters, "DefaultAdapter", "", 60);
    // The saved adapter counts only when it is wireless. Otherwise the second loop takes the first
    // wireless adapter.
    for (const auto& a : adapters)
      if (!saved.empty() && a.name == AdapterGuidPart(saved) && Wireless(a)) adapter = a;
    for (const auto& a : adapters)
      if (!adapter && Wireless(a)) adapter = a;
  }
  if (!adapter) {
    Print(LoadStringById(StringId::NoAdapter));
    return kExitNoAddress;
  }
  WlanAccess& wlan = m_platform->Wlan();
  HotspotSurvey survey;
  std::string error;
  // When the wireless service itself is down, a fixed message replaces the survey's own error
  // text.
  if (!SurveyHotspots(wlan, adapter->name, survey, &error)) {
    Print(WlanServiceUnavailable() ? CatalogText("tarvox-cli", "无线服务不可用，无法选择Wi-Fi热点")
                                   : error);
    return kExitFailed;
  }
  Print(CatalogText("tarvox-cli", "网卡: ") + adapter->interfaceName + " " + adapter->name);
  if (survey.current) {
    const WlanAssociation& a = *survey.current;
    const int channel = ChannelOfFrequency(a.frequencyKhz);
    char line[160];
    std::snprintf(line, sizeof line, "%s %s %u%% %s %d", TerminalText(a.ssid).c_str(),
                  FormatBssid(a.bssid).c_str(), a.quality, Band(a.frequencyKhz, channel), channel);
    Print(CatalogText("tarvox-cli", "当前: ") + std::string(line));
  } else {
    Print(CatalogText("tarvox-cli", "当前: 未关联"));
  }
  if (survey.candidates.empty()) {
    Print("No Tarvox Hotspot");
    return kExitNoTarvox;
  }
  Print(CatalogText("tarvox-cli",
                    "   SSID                             BSSID              质量  频段    信道"));
  for (size_t i = 0; i < survey.candidates.size(); ++i) {
    const HotspotCandidate& c = survey.candidates[i];
    // The current hotspot is matched by BSSID. The best hotspot is the candidate at index
    // survey.best.
    const bool current = survey.current && survey.current->bssid == c.bssid;
    const bool best = survey.best == i;
    char line[200];
    // Each row starts with two markers: '*' for the current hotspot and '>' for the best one. The
    // SSID is padded to 32 columns, and the row ends with the current and best labels.
    std::snprintf(line, sizeof line, "%c%c %-32s %s %3u%%  %-6s  %3d%s%s", current ? '*' : ' ',
                  best ? '>' : ' ', TerminalText(c.network.ssid).c_str(), FormatBssid(c.bssid).c_str(),
                  c.quality, Band(c.frequencyKhz, c.channel), c.channel,
                  current ? CatalogText("tarvox-cli", "  当前") : "",
                  best ? CatalogText("tarvox-cli", "  最佳") : "");
    Print(line);
  }

  // What the choice decides, with the stay rules.
  const HotspotMode mode = m_options.connect ? HotspotMode::MoveToBest : HotspotMode::EvaluateOnly;
  bool result = false;
  WlanStatusRecord record;
  {
    // The choice and the status record it leaves behind are read under the same process-wide Wlan
    // lock.
    ScopedProcessLock lock(LockId::Wlan);
    result = BestHotspot(wlan, adapter->name, mode);
    record = GetWlanStatusRecord();
  }
  const HotspotCandidate& pick = survey.candidates[*survey.best];
  // When the stay rules keep the current hotspot, the result is 0 whatever the mode.
  if (record.stay) {
    Print(CatalogText("tarvox-cli", "决定: 留在当前热点"));
    return kExitOnline;
  }
  // In evaluate mode, the decision is printed with the picked SSID and BSSID, and the result is 0.
  if (!m_options.connect) {
    Print(CatalogText("tarvox-cli", "决定: 切换到 ") + TerminalText(pick.network.ssid) + " " +
          FormatBssid(pick.bssid));
    return kExitOnline;
  }
  if (result) {
    Print(LoadStringById(StringId::SwitchingToTarvox));
    return kExitOnline;
  }
  Print(LoadStringById(StringId::BestHotspotFailed));
  // A move that failed even though a best hotspot was found is a failure (4). Otherwise, no Tarvox
  // hotspot was found (2).
  return record.bestFound ? kExitFailed : kExitNoTarvox;
}

// Starts a login and waits up to --timeout for an outcome. Online gives 0, Refused gives 1,
// NoAddress gives 3 and NoTarvox gives 2. Failures give 4 unless a no-Tarvox report came first.
int Cli::Login() {
  const auto deadline = Clock::now() + std::chrono::seconds(m_options.timeoutSec);
  m_controller->Start();
  m_controller->Login(true);
  bool noTarvox = false;
  const std::optional<int> decided = WaitFor(deadline, [&](uint32_t code, Outcome o) -> std::optional<int> {
    switch (o) {
      case Outcome::Online:
        return kExitOnline;
      case Outcome::Refused:
        return kExitRefused;
      case Outcome::NoAddress:
        return kExitNoAddress;
      // Take the case where the first MSG_CERT_FINISH_NO_TARVOX arrives while the engine is still
      // busy. That report is only noted. A second NoTarvox, or any other NoTarvox code, then gives
      // 2, as does this one when the engine is idle.
      case Outcome::NoTarvox:
        // A probe may follow the first report and still find a login page;
        // when the engine queued none, this is the answer.
        if (code != MSG_CERT_FINISH_NO_TARVOX || noTarvox || !m_controller->EngineBusy())
          return kExitNoTarvox;
        noTarvox = true;
        return std::nullopt;
      case Outcome::Failed:
      case Outcome::Down:
      case Outcome::NeedCert:
        // After a held no-Tarvox report, a later failure still ends as 2.
        return noTarvox ? kExitNoTarvox : kExitFailed;
      default:
        return std::nullopt;
    }
  }, [&]() -> std::optional<int> {
    // Nothing more will come. A gateway that admits the terminal to its
    // intranet only says so without a notification.
    if (noTarvox) return kExitNoTarvox;
    // Once the engine has settled with no deciding message, the snapshot's certOk flag decides
    // between 0 and 4.
    return m_process->Snapshot().certOk ? kExitOnline : kExitFailed;
  });
  // Timing out prints the time-out text. The exit code is then chosen below.
  if (!decided) Print(LoadStringById(StringId::ReplyTimeout));
  // Notices and tips follow their result at once.
  WaitFor(Clock::now() + 300ms, [](uint32_t, Outcome) -> std::optional<int> { return {}; },
          []() -> std::optional<int> { return {}; });
  // After a time-out or quit, the result is 2 if a no-Tarvox report was held, otherwise 4.
  return decided.value_or(noTarvox ? kExitNoTarvox : kExitFailed);
}

// Exits with 3 before starting anything when the engine has no address.
int Cli::Logout() {
  if (!m_process->getAddress()) {
    Print(LoadStringById(StringId::NoAddress));
    return kExitNoAddress;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(m_options.timeoutSec);
  m_controller->Start();
  m_controller->Logout(LogoutReason::User);
  // A logout that cannot be sent reports failure, then success at once; a
  // refusal reports failure only. So a failure ends the wait soon after.
  auto until = deadline;
  std::optional<int> decided;
  while (!decided && !m_quit) {
    const auto e = m_events.Pop(until);
    if (!e) break;
    if (e->kind == Event::Quit) {
      m_quit = true;
      break;
    }
    // Only Result events are handled here. A Settled event does not end a logout wait.
    if (e->kind != Event::Result) continue;
    const Outcome o = Handle(*e);
    if (o == Outcome::LoggedOut) decided = kExitOnline;
    if (o == Outcome::LogoutFailed) until = std::min(deadline, Clock::now() + 500ms);
  }
  return decided.value_or(kExitFailed);
}

// Runs a check and prints five rows: kind, state, gateway, online time and access scope. The rows
// come from the engine snapshot and are printed even after a time-out. NeedCert gives 1 (not
// logged in). A settled engine falls back to certOk.
int Cli::Status() {
  if (!m_process->getAddress()) {
    Print(LoadStringById(StringId::NoAddress));
    return kExitNoAddress;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(m_options.timeoutSec);
  m_controller->Start();
  // The check is started with the cause AddressChange.
  m_controller->CheckNow(CheckCause::AddressChange);
  const std::optional<int> decided =
      WaitFor(deadline, [&](uint32_t, Outcome o) -> std::optional<int> {
        switch (o) {
          case Outcome::Online:
            return kExitOnline;
          case Outcome::NeedCert:
            return kExitRefused;
          case Outcome::NoTarvox:
            return kExitNoTarvox;
          case Outcome::Down:
          case Outcome::Failed:
            return kExitFailed;
          default:
            return std::nullopt;
        }
      },
      [&]() -> std::optional<int> {
        return m_process->Snapshot().certOk ? kExitOnline : kExitFailed;
      });
  const LoginSnapshot s = m_process->Snapshot();
  const char* kind = s.netType == NetKind::Gateway  ? TARVOX_TEXT("tarvox-cli", "网关网络")
                     : s.netType == NetKind::Portal ? TARVOX_TEXT("tarvox-cli", "门户网络")
                                                    : TARVOX_TEXT("tarvox-cli", "未知");
  // The state reads as online only when the wait decided 0. A time-out shows the other label.
  const char* state = decided == kExitOnline ? TARVOX_TEXT("tarvox-cli", "在线")
                                             : TARVOX_TEXT("tarvox-cli", "未认证");
  // Access scope is shown only when online. outerNetOk then picks between the two labels.
  const char* scope = decided != kExitOnline ? "-"
                      : s.outerNetOk         ? TARVOX_TEXT("tarvox-cli", "外网")
                                             : TARVOX_TEXT("tarvox-cli", "内网");
  auto row = [](const char* label, const std::string& value) {
    // Labels and values are passed through CatalogText here, at print time.
    PrintField(CatalogText("tarvox-cli", label), value);
  };
  row(TARVOX_TEXT("tarvox-cli", "网络类型: "), CatalogText("tarvox-cli", kind));
  row(TARVOX_TEXT("tarvox-cli", "状态: "), CatalogText("tarvox-cli", state));
  row(TARVOX_TEXT("tarvox-cli", "网关: "), s.gatewayId);
  // Clock3 formats the snapshot's online time as a count of seconds.
  row(TARVOX_TEXT("tarvox-cli", "在线时长: "), Clock3(s.onlineTime));
  row(TARVOX_TEXT("tarvox-cli", "访问范围: "), CatalogText("tarvox-cli", scope));
  return decided.value_or(kExitFailed);
}

// Runs until a quit, always exiting 0. It logs in once, then sleeps until WatchPlan's next wake or
// the next event. WatchPlan decides when to check and when to log in again. Timer wakes, settled
// events, address changes and results each go to their own plan method.
int Cli::Watch() {
  // The platform's address watcher turns each change into an AddressChanged event in the same
  // queue.
  m_controller->WatchAddresses(m_platform->WatchAddresses(),
                               [this] { m_events.Push({Event::AddressChanged}); });
  WatchPlan::Options options;
  options.interval = std::chrono::seconds(m_options.intervalSec);
  options.firstPause = std::chrono::seconds(m_options.backoffSec);
  options.relogin = m_options.relogin;
  WatchPlan plan(options, Clock::now());
  m_controller->Start();
  m_controller->Login(true);
  // A step can ask for a fresh login, a check, or both. The login comes first.
  auto run = [this](const WatchPlan::Step& step) {
    if (step.login) {
      WriteLog(0, kLogInfo, "tarvox-cli: login again");
      m_controller->Login(true);
    }
    if (step.check) m_controller->CheckNow(*step.check);
  };
  while (!m_quit) {
    const auto e = m_events.Pop(plan.NextWake());
    const auto now = Clock::now();
    if (!e) {
      run(plan.OnWake(now));
      continue;
    }
    if (e->kind == Event::Quit) break;
    if (e->kind == Event::Settled) {
      plan.OnSettled(now);
      continue;
    }
    if (e->kind == Event::AddressChanged) {
      // As the window's re-check reads its adapter list again: while out,
      // an adapter that has just got its address may be the one to log in on.
      if ((!m_options.adapter || !m_adapter) && !plan.Online()) ChooseAndAdoptAdapter();
      run(plan.OnAddressChange(now));
      continue;
    }
    // Only Result events reach this line. The plan also learns whether the engine still has work
    // queued.
    plan.OnOutcome(Handle(*e), now, m_controller->EngineBusy());
  }
  return kExitOnline;
}

// The diagnosis without a window: each step and the result as lines.
class CliDetectFrontEnd final : public DetectFrontEnd {
 public:
  explicit CliDetectFrontEnd(bool yes) : m_yes(yes) {}
  void DetectStarted() override { Print(LoadStringById(352)); }
  void StepStarted(const char* name) override {
    Print(std::string(CatalogText("tarvox-cli", "检测: ")) + name);
  }
  void ShowDetectResult() override { Push(Shown); }
  // Answers yes only under --yes. The question is printed with its answer appended.
  void Ask(const std::string& text, std::function<void(bool)> answer) override {
    // A refresh would start the whole diagnosis again; the user runs it anew.
    const bool yes = m_yes && text != LoadStringById(244);
    Print(text + (yes ? CatalogText("tarvox-cli", " 是") : CatalogText("tarvox-cli", " 否")));
    answer(yes);
  }
  // A warning is printed and counts as the end of the run.
  void Warn(const std::string& text) override {
    Print(text);
    Push(Ended);
  }
  void RecheckAddresses() override { Push(Ended); }
  // Waits for `what` up to `limit`; false on time-out.
  bool Wait(int what, std::chrono::seconds limit) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return (m_seen & what) != 0; });
  }
  // The two values are distinct bits, so both can be recorded in m_seen at the same time.
  static constexpr int Shown = 1;
  static constexpr int Ended = 2;

 private:
  void Push(int what) {
    std::scoped_lock lock(m_mutex);
    m_seen |= what;
    m_cv.notify_all();
  }
  const bool m_yes;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_seen = 0;
};

// Runs the diagnosis and prints its panel. The exit code is 0 only when the panel's online state
// is 2, and 1 otherwise, including a hang past the guard. The diagnosis object lives in an inner
// scope, so it is destroyed before the panel is printed.
int Cli::Diagnose() {
  CliDetectFrontEnd frontEnd(m_options.yes);
  const std::unique_ptr<DetectProbes> probes = MakeNetDetectProbes(*m_process);
  Diagnosis::Services services;
  services.process = m_process.get();
  services.frontEnd = &frontEnd;
  services.probes = probes.get();
  services.wlan = &m_platform->Wlan();
  services.apLocation = QueryApLocation;
  // The window's authentication log, kept in the profile across runs: a
  // terminal that needs a login is shown how its last logins ended.
  AuthLog authLog;
  // The auth log is loaded from the profile and stays in scope until after the diagnosis ends,
  // because the lambda captures it by reference.
  authLog.LoadAuthLog(IniFile(ProfileIniPath()));
  services.authLog = [&authLog] { return authLog.NewestFirst(); };
  DetectPanel panel;
  {
    Diagnosis diagnosis(services);
    diagnosis.Start();
    // Every step is bounded in time; this only guards against a hang.
    if (!frontEnd.Wait(CliDetectFrontEnd::Shown, std::chrono::seconds(m_options.timeoutSec * 5)))
      return 1;
    // The panel is copied out while the diagnosis still exists.
    panel = diagnosis.Panel();
    // When the adapter is wireless by either kind, the run also waits up to --timeout for the
    // wireless part to end. A time-out here is ignored, and the panel as copied is printed.
    if (m_process->AdapterTypeFromLocal() == 1 || m_process->AdapterType() == 1)
      frontEnd.Wait(CliDetectFrontEnd::Ended, std::chrono::seconds(m_options.timeoutSec));
  }
  auto check = [](bool on) {
    return on ? CatalogText("tarvox-cli", "通") : CatalogText("tarvox-cli", "不通");
  };
  PrintField(CatalogText("tarvox-cli", "网关IP地址："), panel.gateway);
  PrintField(CatalogText("tarvox-cli", "DNS地址："), panel.dns);
  PrintField(CatalogText("tarvox-cli", "终端IP地址："), panel.terminalIp);
  PrintField(CatalogText("tarvox-cli", "终端MAC地址："), panel.terminalMac);
  PrintField(CatalogText("tarvox-cli", "认证账号："), panel.account);
  PrintField(CatalogText("tarvox-cli", "设备标识："), panel.deviceId);
  PrintField(CatalogText("tarvox-cli", "设备SN："), panel.deviceSn);
  // The wireless rows are printed only when the panel has an SSID.
  if (!panel.ssid.empty()) {
    PrintField(CatalogText("tarvox-cli", "SSID："), panel.ssid);
    PrintField(CatalogText("tarvox-cli", "BSSID："), panel.bssid);
    PrintField(CatalogText("tarvox-cli", "信号强度："), panel.signal);
    PrintField(CatalogText("tarvox-cli", "最大速率："), panel.rate);
    PrintField(CatalogText("tarvox-cli", "信道："), panel.channel);
    PrintField(CatalogText("tarvox-cli", "安装位置："), panel.installPosition);
  }
  Print(std::string(CatalogText("tarvox-cli", "接入网关：")) + check(panel.pingGateway));
  Print(std::string(CatalogText("tarvox-cli", "认证服务：")) + check(panel.pingAuth));
  Print(std::string(CatalogText("tarvox-cli", "下载服务：")) + check(panel.pingDownload) +
        (panel.downloadLocal ? CatalogText("tarvox-cli", " 是否本地: 是")
                             : CatalogText("tarvox-cli", " 是否本地: 否")));
  Print(std::string(CatalogText("tarvox-cli", "Internet服务：")) + check(panel.pingInternet));
  Print(std::string(CatalogText("tarvox-cli", "认证模式：")) +
        CatalogText("Engine", kAuthModeItems[panel.authMode]));
  Print(std::string(CatalogText("tarvox-cli", "认证状态：")) +
        CatalogText("Engine", kAuthStateItems[panel.authState]));
  Print(std::string(CatalogText("tarvox-cli", "上网状态：")) +
        CatalogText("Engine", kOnlineStateItems[panel.onlineState]));
  std::string conclusion = panel.conclusion;
  // Each "\r\n" becomes "\n". For example, "a\r\nb" gives "a\nb", and each item of the conclusion
  // starts its own line.
  for (size_t at = 0; (at = conclusion.find("\r\n", at)) != std::string::npos;)
    conclusion.erase(at, 1);
  Print(std::string(CatalogText("tarvox-cli", "结论及建议：")) + "\n" + conclusion);
  return panel.onlineState == 2 ? 0 : 1;
}

// ---- game ----

Outcome Cli::HandleGame(const Event& e) {
  const Answer a = m_session->Handle(e.code, e.lParam);
  for (const auto& line : a.Transcript()) Print(line);
  if (a.changes.forgotNetwork) m_gameControlsShown = false;
  if (a.gameControls) m_gameControlsShown = a.gameControls->shown;
  return a.outcome;
}

// Builds the game line and attaches it to the session and controller before Start, so its messages
// are handled from the first check. It then drains results until the engine settles idle, asks for
// the game configuration, and drains for at most 300 ms more.
bool Cli::LoadGameLine(Clock::time_point deadline) {
  GameLine::Services gs;
  gs.process = m_process.get();
  gs.sink = &m_events;
  // The Wi-Fi helper reads the adapter name from a fresh snapshot on each call, so it follows the
  // engine's current address.
  m_gameWifi = std::make_unique<WlanGameLineWifi>(
      m_platform->Wlan(), [this] { return m_process->Snapshot().address.adapterName; });
  gs.wifi = m_gameWifi.get();
  // The game line's wired auth mode is saved to Config.ini.
  gs.storeWiredAuthMode = [this](int mode) {
    m_config->WriteString(kParameters, "WiredAuthMode", std::to_string(mode));
  };
  m_gameLine = std::make_unique<GameLine>(gs);
  m_session->SetGameLine(m_gameLine.get());
  m_controller->SetGameLine(m_gameLine.get());
  m_controller->Start();
  // The gateway's answer names the gateway and the adapter kind.
  m_controller->CheckNow(CheckCause::AddressChange);
  auto drain = [&](Clock::time_point until) {
    while (!m_quit) {
      const auto e = m_events.Pop(until);
      if (!e) return;
      if (e->kind == Event::Quit) m_quit = true;
      // A Settled event while the engine still has work does not end the drain.
      if (e->kind == Event::Settled && !m_controller->EngineBusy()) return;
      if (e->kind == Event::Result) HandleGame(*e);
    }
  };
  drain(deadline);
  // After a quit, the configuration is never requested.
  if (m_quit) return false;
  // The configuration reply posts the codes that show the controls.
  m_gameLine->CheckGameConfig();
  drain(std::min(deadline, Clock::now() + 300ms));
  return m_gameControlsShown;
}

// Needs an address and a game line. It optionally stores the --exit choice, then works out the
// line to reach. It exits with 0 without doing anything when already there. Otherwise it presses
// the game button and waits for the switch (and, when wired and logged in, for the logout that
// follows).
int Cli::Game() {
  if (!m_process->getAddress()) {
    Print(LoadStringById(StringId::NoAddress));
    return kExitNoAddress;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(m_options.timeoutSec);
  if (!LoadGameLine(deadline)) {
    if (!m_quit) Print(LoadStringById(StringId::GameLineUnsupported));
    // A quit during loading gives 4. No game line on this network gives 1.
    return m_quit ? kExitFailed : kExitRefused;
  }
  const GameConfig config = m_gameLine->Config();
  if (m_options.exit) {
    const auto chosen = std::find_if(config.filters.begin(), config.filters.end(),
                                     [&](const GameExit& e) { return e.id == *m_options.exit; });
    // An unknown exit id is refused, and every exit id is listed with its name.
    if (chosen == config.filters.end()) {
      Print(CatalogText("tarvox-cli", "没有这个出口: ") + *m_options.exit);
      for (const GameExit& e : config.filters) Print("  " + e.id + "  " + e.name);
      return kExitRefused;
    }
    // The exit list's selection, as the window keeps it for the next login.
    m_process->SetGameFilter(chosen->id);
    m_config->WriteString(kParameters, "DefaultGameFilter", chosen->id);
    Print(CatalogText("tarvox-cli", "出口: ") + chosen->name);
  }
  const bool wireless = m_process->AdapterType() == 1;
  const int lineMode = wireless ? m_process->WirelessAuthMode() : m_process->WiredAuthMode();
  // "enter" asks for mode 2 and "leave" for mode 1. Without a word the mode toggles: 2 becomes 1,
  // and any other value becomes 2. For example, lineMode 1 gives wanted 2.
  const int wanted = m_options.line == "enter"   ? 2
                     : m_options.line == "leave" ? 1
                                                 : (lineMode == 2 ? 1 : 2);
  // Already on the line asked for, the result is 0 and the button is not pressed.
  if (lineMode == wanted) {
    Print(CatalogText("tarvox-cli", wanted == 2 ? TARVOX_TEXT("tarvox-cli", "已在游戏专线上")
                                                : TARVOX_TEXT("tarvox-cli", "已在普通线路上")));
    return kExitOnline;
  }
  // The state is read before pressing, because pressing can start a logout and change it.
  const EngineState before = m_process->getState();
  // The window's game button, word for word.
  if (const std::optional<StringId> refusal =
          m_controller->PressGameButton(m_process->WirelessAuthMode())) {
    Print(LoadStringById(*refusal));
    return kExitRefused;
  }
  // A wired switch while logged in ends the session (reason 6): the next
  // login uses the new line. Wait for that logout too.
  const bool loggedIn = before != EngineState::Idle && before != EngineState::OtherInternet;
  bool switched = false;
  const std::optional<int> decided = WaitFor(
      deadline,
      [&](uint32_t code, Outcome o) -> std::optional<int> {
        // Wireless results decide at once. A wired success ends the wait only when not logged in.
        // Otherwise the wait continues for the logout.
        switch (code) {
          case MSG_GAME_WIRED_SWITCH_SUCCEED:
            switched = true;
            if (!loggedIn) return kExitOnline;
            return std::nullopt;
          case MSG_GAME_WIRELESS_ACCE_SUCCEED:
          case MSG_GAME_WIRELESS_EXIT_SUCCEED:
            return kExitOnline;
          case MSG_GAME_WIRELESS_ACCE_FAIL:
          case MSG_GAME_WIRELESS_EXIT_FAIL:
            return kExitFailed;
          default:
            break;
        }
        // After a wired switch, either logout outcome means the new line takes effect at the next
        // login.
        if (switched && (o == Outcome::LoggedOut || o == Outcome::LogoutFailed)) return kExitOnline;
        return std::nullopt;
      },
      [&]() -> std::optional<int> {
        // Settling after a switch counts as success. Settling without one keeps waiting until the
        // deadline.
        if (switched) return kExitOnline;
        return std::nullopt;
      });
  if (!decided) Print(LoadStringById(StringId::ReplyTimeout));
  return decided.value_or(kExitFailed);
}

// The controller exists only after Setup, so hotspots skips this step. Stopping QuitRequests comes
// last, after the log is closed. After that, onQuit is no longer called.
void Cli::Shutdown() {
  if (m_controller) m_controller->Shutdown();
  CloseLogFile();
  m_quitRequests.Stop();
}

// Start comes before Setup creates the engine, as QuitRequests must start before any other thread
// exists. The handler only queues a Quit, which the current wait loop reads.
int Cli::Run() {
  // Ctrl+C and the system's requests to end become one quit event.
  m_quitRequests.Start([this] { m_events.Push({Event::Quit, 0, 0}); });

  int code = kExitFailed;
  // Hotspots needs only the base setup.
  if (m_options.command == "hotspots") {
    SetupBase();
    code = Hotspots();
  } else if (!Setup()) {
    // Setup fails only when there is no adapter. Diagnose then exits 1 and the other commands exit
    // 3.
    code = m_options.command == "diagnose" ? 1 : kExitNoAddress;
  } else if (m_options.command == "login") {
    code = Login();
  } else if (m_options.command == "logout") {
    code = Logout();
  } else if (m_options.command == "status") {
    code = Status();
  } else if (m_options.command == "diagnose") {
    code = Diagnose();
  } else if (m_options.command == "game") {
    code = Game();
  } else {
    // Watch is the only command left, since ParseOptions accepts no others.
    code = Watch();
  }
  // Shutdown runs on every path, including a failed Setup.
  Shutdown();
  return code;
}

}  // namespace
}  // namespace tarvox

int main(int argc, char** argv) {
  // Called first, before anything reads a secret.
  tarvox::ProtectProcessMemory();
  // Before any thread exists, and before anything is started that would
  // inherit it.
  std::optional<std::string> password = tarvox::TakePasswordFromEnvironment();
  // The language is set before any text is printed, the usage text included. It drives both the UI
  // strings and the catalogue.
  const tarvox::UiLanguage language = tarvox::UiLanguageFromLocaleEnvironment();
  tarvox::SetUiLanguage(language);
  tarvox::SetCatalogLanguage(language);
  // This pre-scan lets --version and --help succeed on a line that ParseOptions would reject.
  // Whichever appears first wins. The word after each other "--" option is skipped as its value,
  // so "--user --help" names a user instead of asking for help.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--") && a != "--version" && a != "--help") {
      ++i;  // an option's value is never a request for help
      continue;
    }
    if (a == "--version") {
      tarvox::WriteTerminal(stdout, std::string("tarvox-cli ") + tarvox::kClientVersion + "\n");
      return 0;
    }
    if (a == "-h" || a == "--help") {
      tarvox::WriteTerminal(stdout, tarvox::kUsage);
      return 0;
    }
  }
  const auto options = tarvox::ParseOptions(argc, argv);
  if (!options) {
    tarvox::WriteTerminal(stderr, tarvox::kUsage);
    return tarvox::kExitUsage;
  }
  // A password file takes the place of TARVOX_PASSWORD. The environment copy is wiped first.
  if (options->passwordFile) {
    if (password) tarvox::SecureErase(*password);
    std::string why;
    password = tarvox::ReadPasswordFile(*options->passwordFile, &why);
    if (!password) {
      // The reason comes from reading a file, so it is escaped before it is shown.
      tarvox::WriteTerminal(stderr, "tarvox-cli: " + tarvox::TerminalText(why) + "\n");
      return tarvox::kExitUsage;
    }
  }
  // Cli takes its own copy of the options and takes ownership of the outside password, which its
  // destructor wipes.
  tarvox::Cli cli(*options, std::move(password));
  return cli.Run();
}
